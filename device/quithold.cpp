// Exit hold by breakpoint (runs in the virtual handheld's guest): holds the
// last view of a static program, into which the exit-hold library cannot be
// preloaded, in the same way: when the program calls SDL_Quit, that call
// waits until the picture is taken. It attaches to the running program with
// ptrace, checks that the program's instruction at ADDRESS is WORD (the first
// instruction of SDL_Quit, read from the build by device/firmware.sh), puts a
// breakpoint there, says "armed" in DIR and lets the program run. At the
// breakpoint it says "exiting" in DIR, waits for "released" there (or 10 s),
// puts the instruction back and lets go of the program, which goes on with
// SDL_Quit as if nothing had happened. Signals meanwhile reach the program
// as they would without it. The names are in tools/exit_hold.h.
//
//   quithold DIR PID ADDRESS WORD   (ADDRESS and WORD in hexadecimal, 0x...)
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tools/exit_hold.h"
#include "../tools/tool_support.h"

namespace {

// The undefined instruction the ARM Linux kernel takes for a breakpoint.
constexpr long kBreakpoint = static_cast<long>(0xe7f001f0);
constexpr int kProgramCounter = 15;
constexpr long kStepMs = 5;

// An address or instruction word: all 32 bits, so beyond a long's range.
bool ParseWord(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    unsigned long word = strtoul(text, &end, 0);
    value = static_cast<long>(word);
    return end != text && *end == '\0' && errno == 0;
}

int Fail(const char* what) {
    fprintf(stderr, "quithold: %s: %s\n", what, strerror(errno));
    return 1;
}

bool Poke(pid_t pid, long address, long word) {
    return ptrace(PTRACE_POKETEXT, pid, reinterpret_cast<void*>(address), reinterpret_cast<void*>(word)) == 0;
}

// At the breakpoint: the hold, then the instruction back and the program
// sent on from it.
int HoldThenLetGo(pid_t pid, long address, long word, const std::string& folder) {
    user_regs registers;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &registers) != 0) return Fail("reading the registers");
    if (static_cast<long>(registers.uregs[kProgramCounter]) != address) {
        fprintf(stderr, "quithold: a trap away from the breakpoint, at 0x%lx\n", registers.uregs[kProgramCounter]);
        return 1;
    }
    CreateMarkFile((folder + "/" + kExitingFile).c_str());
    std::string released = folder + "/" + kReleasedFile;
    WaitUntil([&] { return PathExists(released.c_str()); }, kExitHoldLongestMs, kStepMs);
    if (!Poke(pid, address, word)) return Fail("putting the instruction back");
    if (ptrace(PTRACE_DETACH, pid, nullptr, nullptr) != 0) return Fail("letting go");
    return 0;
}

}  // namespace

const char kHelp[] =
    "usage: quithold DIR PID ADDRESS WORD   hold the static program PID at SDL_Quit (ADDRESS, its first\n"
    "instruction WORD, both 0x...) until DIR says \"released\" (the virtual handheld's guest runs it)\n";

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kHelp, stdout);
        return 0;
    }
    long pid = 0, address = 0, word = 0;
    if (argc != 5 || !ParseWhole(argv[2], pid) || !ParseWord(argv[3], address) || !ParseWord(argv[4], word)) {
        fprintf(stderr, "quithold: takes DIR PID ADDRESS WORD (quithold --help)\n");
        return 2;
    }
    std::string folder = argv[1];
    pid_t program = static_cast<pid_t>(pid);
    int status = 0;
    if (ptrace(PTRACE_SEIZE, program, nullptr, nullptr) != 0) return Fail("attaching");
    if (ptrace(PTRACE_INTERRUPT, program, nullptr, nullptr) != 0 || waitpid(program, &status, 0) != program) {
        return Fail("stopping the program");
    }
    errno = 0;
    long found = ptrace(PTRACE_PEEKTEXT, program, reinterpret_cast<void*>(address), nullptr);
    if (errno != 0) return Fail("reading the program");
    if (found != word) {
        fprintf(stderr, "quithold: the instruction at 0x%lx is 0x%lx, not SDL_Quit's 0x%lx\n", address, found, word);
        return 1;
    }
    if (!Poke(program, address, kBreakpoint)) return Fail("setting the breakpoint");
    CreateMarkFile((folder + "/" + kArmedFile).c_str());
    int deliver = 0;
    while (ptrace(PTRACE_CONT, program, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver))) == 0 &&
           waitpid(program, &status, 0) == program && WIFSTOPPED(status)) {
        int event = status >> 16;
        deliver = event == 0 ? WSTOPSIG(status) : 0;  // a signal for the program; 0 for a stop of ptrace's own
        if (deliver == SIGTRAP) return HoldThenLetGo(program, address, word, folder);
    }
    return 0;  // the program ended, or became another, without calling SDL_Quit
}
