// The save's calls watched from outside (runs in the virtual handheld's
// guest, for device/powercut.sh): what the preloaded libsavetrace and
// libskipfilesync do, for a static program, into which no library can be
// preloaded. It attaches to the running program with ptrace, says "armed"
// in DIR and follows its system calls until the program ends or becomes
// another (the menu program):
//
//   savewatch trace DIR PID            each call that makes the calibration
//       durable, once it returns, on standard error as libsavetrace says it:
//       "@@ save MS CALL PATH" (the guest's monotonic clock, in ms; CALL
//       mkstemp, fsync or rename; the file made, synced or renamed to)
//   savewatch skip-file-fsync DIR PID  the planted fault: every fsync of a
//       regular file returns 0 at once without the kernel's sync; a
//       directory's still syncs
//   savewatch trace+skip-file-fsync DIR PID  both: the skipped calls traced
//       as the program sees them, as the two libraries preloaded in that
//       order do
//
// Signals reach the program as they would without it.
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "../tools/exit_hold.h"
#include "../tools/tool_support.h"

namespace {

// The ARM EABI's system call numbers, and its register for a call's result.
constexpr uint64_t kOpen = 5, kRename = 38, kFsync = 118, kOpenAt = 322, kRenameAt = 329, kRenameAt2 = 382;
constexpr int kResultRegister = 0;
constexpr int kSyscallStop = SIGTRAP | 0x80;

int Fail(const char* what) {
    fprintf(stderr, "savewatch: %s: %s\n", what, strerror(errno));
    return 1;
}

double NowMs() {
    timespec now = {0, 0};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A string of the program's memory (a path it passed).
std::string StringAt(pid_t pid, uint64_t address) {
    char path[32], text[PATH_MAX] = "";
    snprintf(path, sizeof path, "/proc/%d/mem", pid);
    int memory = open(path, O_RDONLY | O_CLOEXEC);
    ssize_t got = memory < 0 ? -1 : pread(memory, text, sizeof text - 1, static_cast<off_t>(address));
    if (memory >= 0) close(memory);
    text[got < 0 ? 0 : got] = '\0';
    return text;
}

// What the program's descriptor is open on, and whether that is a regular file.
std::string DescriptorPath(pid_t pid, uint64_t fd, bool* regular = nullptr) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/%d/fd/%llu", pid, static_cast<unsigned long long>(fd));
    ssize_t length = readlink(link, path, sizeof path - 1);
    path[length < 0 ? 0 : length] = '\0';
    struct stat status = {};
    if (regular) *regular = stat(link, &status) == 0 && S_ISREG(status.st_mode);
    return path;
}

void Say(const char* call, const std::string& path) {
    fprintf(stderr, "@@ save %.3f %s %s\n", NowMs(), call, path.c_str());
}

struct Call {
    uint64_t number;
    uint64_t arguments[6];
};

// At a call's return: the line for a call of the save.
void TraceReturn(pid_t pid, const Call& call, int64_t result) {
    switch (call.number) {
    case kOpen:
    case kOpenAt: {
        bool at = call.number == kOpenAt;
        uint64_t flags = call.arguments[at ? 2 : 1];
        // mkstemp's: a new file, made here and nowhere else
        if ((flags & O_CREAT) && (flags & O_EXCL) && result >= 0) Say("mkstemp", StringAt(pid, call.arguments[at]));
        break;
    }
    case kFsync:
        Say("fsync", DescriptorPath(pid, call.arguments[0]));
        break;
    case kRename:
        Say("rename", StringAt(pid, call.arguments[1]));
        break;
    case kRenameAt:
    case kRenameAt2:
        Say("rename", StringAt(pid, call.arguments[3]));
        break;
    default:
        break;
    }
}

// At a call's entry: an fsync of a regular file skipped (the kernel then
// runs no call). True when skipped.
bool SkipFileSync(pid_t pid, const Call& call) {
    bool regular = false;
    if (call.number != kFsync) return false;
    DescriptorPath(pid, call.arguments[0], &regular);
    return regular && ptrace(PTRACE_SET_SYSCALL, pid, nullptr, reinterpret_cast<void*>(-1L)) == 0;
}

// The skipped call's result: 0, as if it had synced.
void ReturnSuccess(pid_t pid) {
    user_regs registers;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &registers) == 0) {
        registers.uregs[kResultRegister] = 0;
        ptrace(PTRACE_SETREGS, pid, nullptr, &registers);
    }
}

int Watch(pid_t pid, bool trace, bool skip) {
    int status = 0, deliver = 0;
    Call call = {};
    bool skipped = false;
    while (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver))) == 0 &&
           waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        deliver = 0;
        int event = status >> 16;
        if (event == PTRACE_EVENT_EXEC) break;  // the menu program now: no save of ours any more
        if (event != 0) continue;               // a stop of ptrace's own
        if (WSTOPSIG(status) != kSyscallStop) {
            deliver = WSTOPSIG(status);  // a signal for the program
            continue;
        }
        __ptrace_syscall_info info = {};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) {
            return Fail("reading the call");
        }
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            call.number = info.entry.nr;
            memcpy(call.arguments, info.entry.args, sizeof call.arguments);
            skipped = skip && SkipFileSync(pid, call);
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
            if (skipped) {
                ReturnSuccess(pid);
            }
            if (trace) {
                TraceReturn(pid, call, skipped ? 0 : info.exit.rval);  // a skipped call as the program sees it
            }
            skipped = false;
        }
    }
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return 0;
}

}  // namespace

const char kHelp[] =
    "usage: savewatch trace|skip-file-fsync|trace+skip-file-fsync DIR PID   follow the static program PID's save\n"
    "with ptrace (the virtual handheld's guest runs it): trace says each durable call as \"@@ save MS CALL PATH\"\n"
    "on standard error; skip-file-fsync makes a regular file's fsync return 0 unsynced (traced as the program\n"
    "sees it when both are named). Says \"armed\" in DIR once attached.\n";

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kHelp, stdout);
        return 0;
    }
    long pid = 0;
    std::string what = argc == 4 ? argv[1] : "";
    bool trace = what == "trace" || what == "trace+skip-file-fsync";
    bool skip = what == "skip-file-fsync" || what == "trace+skip-file-fsync";
    if (argc != 4 || !(trace || skip) || !ParseWhole(argv[3], pid)) {
        fprintf(stderr, "savewatch: takes trace, skip-file-fsync or both, DIR and PID (savewatch --help)\n");
        return 2;
    }
    pid_t program = static_cast<pid_t>(pid);
    int status = 0;
    long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC;
    if (ptrace(PTRACE_SEIZE, program, nullptr, reinterpret_cast<void*>(options)) != 0) return Fail("attaching");
    if (ptrace(PTRACE_INTERRUPT, program, nullptr, nullptr) != 0 || waitpid(program, &status, 0) != program) {
        return Fail("stopping the program");
    }
    CreateMarkFile((std::string(argv[2]) + "/" + kArmedFile).c_str());
    return Watch(program, trace, skip);
}
