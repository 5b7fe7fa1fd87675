// Starts a program as a device's launcher may leave it: with signals blocked,
// with stop requests already pending, under a file-size limit; or holding a
// record lock on a file, as another program on the device may (kHelp below).
// Signal masks, pending signals, limits and record locks all survive the exec.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "tool_support.h"

namespace {

const char* const kHelp =
    "usage: launcher [--block SIGNAL] [--pending SIGNAL] [--file-size BYTES] [--record-lock FILE]\n"
    "                PROGRAM [ARGUMENT ...]\n"
    "Starts PROGRAM with ARGUMENTs as a launcher may leave it. Each option may be repeated;\n"
    "SIGNAL is a name without SIG (TERM, INT, ...).\n"
    "\n"
    "  --block SIGNAL     SIGNAL blocked\n"
    "  --pending SIGNAL   SIGNAL blocked and sent, so that it is pending when PROGRAM starts\n"
    "  --file-size BYTES  no file may grow past BYTES (the soft limit; the hard one stays)\n"
    "  --record-lock FILE\n"
    "                     a write lock on the whole of FILE (fcntl, as lockf takes one), held\n"
    "                     by PROGRAM from before it starts\n";

[[noreturn]] void Usage(const char* problem, const char* word) {
    fprintf(stderr, "launcher: %s%s (launcher --help)\n", problem, word);
    exit(2);
}

// The match is exact and in upper case: "TERM" is found, while "SIGTERM" and "term" end in Usage,
// which does not return. Numbers without a name give null and are passed over.
int SignalNamed(const char* name) {
    for (int number = 1; number < NSIG; number++) {
        const char* abbreviation = sigabbrev_np(number);
        if (abbreviation && strcmp(abbreviation, name) == 0) {
            return number;
        }
    }
    Usage("no such signal: ", name);
}

// SIG_BLOCK adds to the mask, so repeated options pile up and signals blocked before the start
// stay blocked.
void Block(int signalNumber) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

long Bytes(const char* text) {
    long bytes = 0;
    // Zero is a valid limit. A negative number has to stop here, since the cast to the unsigned
    // rlim_t would make it a huge one.
    if (!ParseWhole(text, bytes) || bytes < 0) {
        Usage("not a size in bytes: ", text);
    }
    return bytes;
}

void LimitFileSize(long bytes) {
    rlimit limit = {};
    // Read first so that the hard limit goes back unchanged; a size above it makes setrlimit fail,
    // and the launcher exits with 1.
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        perror("launcher: setrlimit");
        exit(1);
    }
}

// The descriptor stays open across the exec, and with it the lock.
void HoldRecordLock(const char* path) {
    int fd = open(path, O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) {
        fprintf(stderr, "launcher: no record lock on %s: %s\n", path, strerror(errno));
        exit(1);
    }
}

bool IsOption(const char* word) {
    for (const char* option : {"--block", "--pending", "--file-size", "--record-lock"}) {
        if (strcmp(word, option) == 0) return true;
    }
    return false;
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
        if (!IsOption(option)) {
            Usage("unknown option ", option);
        }
        if (first + 1 >= argc) Usage("a value is missing after ", option);
        if (strcmp(option, "--file-size") == 0) {
            Bytes(argv[first + 1]);
        } else if (strcmp(option, "--record-lock") != 0) {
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
        } else if (strcmp(option, "--record-lock") == 0) {
            HoldRecordLock(value);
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
