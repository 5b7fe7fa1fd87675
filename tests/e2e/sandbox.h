// Runs the real touchtest binary in the sandbox (tools/sandbox-run) and
// gathers what it left behind.
#pragma once

#include <string>
#include <vector>

#include "../worked_example.h"

struct SandboxOptions {
    std::string driver;            // the simulated driver's script; empty: silent driver
    std::string simdriver;         // the driver program; empty: tools/simdriver
    bool device = true;            // false: no /dev/touchscreen/wm97xx
    bool menu = true;              // false: no /usr/zarn/zarnmenu
    bool hasPointercal = false;    // an /etc/pointercal before the run ...
    std::string pointercal;        // ... with these bytes
    std::string imgtouch;          // pictures folder; empty: the repository's imgtouch/
    std::string setup;             // bash run in the namespace before the binary
    std::string collect;           // bash run in the namespace after it ($OUT)
    std::vector<std::string> env;  // NAME=VALUE for the binary
    std::string launcher;          // bash that starts the binary, given as "$@" (to change
                                   // its standard descriptors, say); empty: started as is
    int timeoutSeconds = 30;
};

// A line of standard output (with its line end; "<unterminated>..." for last
// bytes without one) and how many times it came in a row, alone or as one of
// a repeated pair of lines.
struct TraceRun {
    std::string line;
    long count;
};

struct SandboxResult {
    bool ran = false;  // false: the namespace could not be made here
    std::string outDir;
    std::string stdoutBytes;      // the start of standard output (the sandbox keeps 4 MiB)
    long stdoutSize = 0;          // how many bytes the run wrote to it in all
    std::vector<TraceRun> trace;  // all of it, as its runs
    std::string stderrText;
    int status = -1;  // the process's exit status (the stand-in's after a hand-over)
    bool menuRan = false;
    std::string menuRecord;
    std::string pointercalKind;  // "file", "missing", "directory", another kind of node, or "link TARGET"
    bool hasPointercal = false;
    std::string pointercal;                           // bytes of /etc/pointercal (through a link) after the run
    std::string leftovers;                            // temporary files found next to it
    std::string File(const std::string& name) const;  // any other file of outDir
};

SandboxResult RunSandbox(const SandboxOptions& options);

// The stand-in menu program's exit status.
constexpr int kMenuStandInStatus = 42;

// The stand-in's record when started as the menu program is on the device:
// its path alone as argv, in /usr/zarn, with the standard descriptors and no
// other (the device and the library's are closed), and no signal left ignored
// or blocked by the program or the library (the library ignores SIGALRM, the
// program SIGPIPE).
inline const std::string kMenuRecord =
    "ran\nargc=1\nargv[0]=/usr/zarn/zarnmenu\ncwd=/usr/zarn\ndescriptors=0 1 2\n"
    "sigblocked=0000000000000000\nsigignored=0000000000000000\n";

// What a parent sees of a status the program returns or exits with.
constexpr int StatusSeenByParent(int status) {
    return status & 0xFF;
}

// An earlier, good calibration in /etc/pointercal, and a run of the driver's
// script over it.
inline const std::string kOldBytes = "4800 0 500000 0 3300 1200000 65536";
SandboxOptions OverOldFile(const std::string& driver);

// The simulated driver's script for a user's press of 50 records on `at`,
// then the lift: it begins once the program has drawn the target the press
// is for (it has read a record written after the last lift, or at the start
// after its open), and well after, as a user's does (simdriver's ready).
std::string PressScript(RawPoint at);
// Both targets of the worked example pressed so: a completed calibration.
std::string CalibrationScript();
// What TraceSequence makes of the trace of that calibration.
std::vector<std::string> CalibrationTraceSequence();

// Counts non-overlapping occurrences of `needle` in `haystack`.
size_t CountOf(const std::string& haystack, const std::string& needle);

// The loop writes its pen-down traces again in every pass while the pen
// rests, millions of lines in all; the sequence of what happened is the run's
// output with each run of a repeated line, or of a repeated pair of lines,
// kept once.
std::vector<std::string> TraceSequence(const SandboxResult& run);
// How many times `line` (with its line end) came in the run's output.
long TraceCount(const SandboxResult& run, const std::string& line);

// Bash for SandboxOptions::setup: a job beside the binary that waits until
// `ready` (a bash condition) holds, then runs `act`; both find the binary's
// pid in $pid. It waits on that event alone, however slow the machine: it
// gives up only when the program has ended first, and says so. RunSandbox
// fails the test when a job gave up, when `act` failed, or when the job was
// still waiting as the run ended (at its time limit, say); `what` names the
// event in that message.
std::string JobWhen(const std::string& what, const std::string& ready, const std::string& act);

// Runs the sandbox with the driver's script, and once the program has read
// all of it (the driver then goes quiet) and while it still runs: notes in
// $OUT/alive that it is running, runs `look` (bash, the binary's pid in
// $pid) and sends it SIGTERM (or `stopSignal`: INT), which the library turns
// into the quit event.
SandboxResult RunThenQuit(SandboxOptions options, const std::string& look = "", const std::string& stopSignal = "TERM");

// Whether the exit-hold library (tools/exit_hold.cpp) can be loaded into the
// binary under test: an emulated binary needs one built for its own machine
// (TOUCHTEST_EXITHOLD); a static binary loads none (TOUCHTEST_EXITHOLD=none).
bool ExitHoldLoadable();
bool BinaryLoadsNoLibrary();
// NAME=VALUE for the binary's environment that preload it.
std::vector<std::string> ExitHoldPreload();

// What a shell command writes on standard output.
std::string CommandOutput(const std::string& command);

// A new folder touchtest-KIND.XXXXXX in $TMPDIR (default /tmp), removed when
// the test ends (kept after a failure when TOUCHTEST_KEEP_SANDBOX is set);
// empty when it cannot be made.
std::string NewTempFolder(const std::string& kind);

// What the machine lacks skips the test, except in CI, where it fails.
#define REQUIRE_OR_SKIP(available, missingInCi, skipped)    \
    do {                                                    \
        if (!(available)) {                                 \
            if (SandboxRequired()) FAIL() << (missingInCi); \
            GTEST_SKIP() << (skipped);                      \
        }                                                   \
    } while (0)
#define REQUIRE_EXIT_HOLD()                                                                           \
    do {                                                                                              \
        if (BinaryLoadsNoLibrary())                                                                   \
            GTEST_SKIP() << "not applicable: the binary under test is static and loads no "           \
                            "library (TOUCHTEST_EXITHOLD=none)";                                      \
        REQUIRE_OR_SKIP(ExitHoldLoadable(), "CI runs the emulated binary without TOUCHTEST_EXITHOLD", \
                        "an emulated binary needs an exit-hold library of its own machine "           \
                        "(TOUCHTEST_EXITHOLD)");                                                      \
    } while (0)
#define REQUIRE_SANDBOX(result)                                                    \
    REQUIRE_OR_SKIP((result).ran, "the sandbox cannot be made on this CI machine", \
                    "no private mount namespace here: the real binary is not run")
bool SandboxRequired();
