// Starts a program as a device's launcher may leave it: with signals blocked,
// with stop requests already pending, under a file-size limit (kHelp below).
// Signal masks, pending signals and limits all survive the exec.
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tool_support.h"

namespace {

const char* const kHelp =
    "usage: launcher [--block SIGNAL] [--pending SIGNAL] [--file-size BYTES] PROGRAM [ARGUMENT ...]\n"
    "Starts PROGRAM with ARGUMENTs as a launcher may leave it. Each option may be repeated;\n"
    "SIGNAL is a name without SIG (TERM, INT, ...).\n"
    "\n"
    "  --block SIGNAL     SIGNAL blocked\n"
    "  --pending SIGNAL   SIGNAL blocked and sent, so that it is pending when PROGRAM starts\n"
    "  --file-size BYTES  no file may grow past BYTES (the soft limit; the hard one stays)\n";

[[noreturn]] void Usage(const char* problem, const char* word) {
    fprintf(stderr, "launcher: %s%s (launcher --help)\n", problem, word);
    exit(2);
}

int SignalNamed(const char* name) {
    for (int number = 1; number < NSIG; number++) {
        const char* abbreviation = sigabbrev_np(number);
        if (abbreviation && strcmp(abbreviation, name) == 0) {
            return number;
        }
    }
    Usage("no such signal: ", name);
}

void Block(int signalNumber) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

long Bytes(const char* text) {
    long bytes = 0;
    if (!ParseWhole(text, bytes) || bytes < 0) {
        Usage("not a size in bytes: ", text);
    }
    return bytes;
}

void LimitFileSize(long bytes) {
    rlimit limit = {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        perror("launcher: setrlimit");
        exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kHelp, stdout);
        return 0;
    }
    // Checked whole before anything is done.
    int first = 1;
    while (first < argc && argv[first][0] == '-') {
        const char* option = argv[first];
        if (strcmp(option, "--block") != 0 && strcmp(option, "--pending") != 0 && strcmp(option, "--file-size") != 0) {
            Usage("unknown option ", option);
        }
        if (first + 1 >= argc) Usage("a value is missing after ", option);
        if (strcmp(option, "--file-size") == 0) {
            Bytes(argv[first + 1]);
        } else {
            SignalNamed(argv[first + 1]);
        }
        first += 2;
    }
    if (first >= argc) Usage("no program given", "");
    for (int i = 1; i < first; i += 2) {
        const char* option = argv[i];
        const char* value = argv[i + 1];
        if (strcmp(option, "--file-size") == 0) {
            LimitFileSize(Bytes(value));
        } else {
            int signalNumber = SignalNamed(value);
            Block(signalNumber);
            if (strcmp(option, "--pending") == 0)
                kill(getpid(), signalNumber);  // to the process, as a stop request comes
        }
    }
    execvp(argv[first], argv + first);
    perror("launcher: exec");
    return 127;
}
