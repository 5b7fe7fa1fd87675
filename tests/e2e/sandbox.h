// Runs the real touchtest binary in the sandbox (tools/sandbox-run) and
// gathers what it left behind.
#pragma once

#include <string>
#include <vector>

#include "../worked_example.h"

struct SandboxOptions {
    std::string driver;                 // the simulated driver's script; empty: silent driver
    std::string simdriver;              // the driver program; empty: tools/simdriver
    bool device = true;                 // false: no /dev/touchscreen/wm97xx
    bool menu = true;                   // false: no /usr/zarn/zarnmenu
    bool hasPointercal = false;         // an /etc/pointercal before the run ...
    std::string pointercal;             // ... with these bytes
    std::string imgtouch;               // pictures folder; empty: the repository's imgtouch/
    std::string setup;                  // bash run in the namespace before the binary
    std::string collect;                // bash run in the namespace after it ($OUT)
    std::vector<std::string> env;       // NAME=VALUE for the binary
    std::string launcher;               // bash that starts the binary, given as "$@" (to change
                                        // its standard descriptors, say); empty: started as is
    int timeoutSeconds = 30;
};

struct SandboxResult {
    bool ran = false;           // false: the namespace could not be made here
    std::string outDir;
    std::string stdoutBytes;
    std::string stderrText;
    int status = -1;            // the process's exit status (the stand-in's after a hand-over)
    bool menuRan = false;
    std::string menuRecord;
    std::string pointercalKind; // "file", "missing", "directory", another kind of node, or "link TARGET"
    bool hasPointercal = false;
    std::string pointercal;     // bytes of /etc/pointercal (through a link) after the run
    std::string leftovers;      // temporary files found next to it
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

// The first command of the simulated driver's scripts, but for those that
// queue records before the program opens its device: a press from then on
// began after the program had dropped what was waiting there.
inline const std::string kReady = "ready ";
// The simulated driver's script for a press of 50 records on `at`, then the lift.
std::string PressScript(RawPoint at);
// Both targets of the worked example pressed once the program is ready: a
// completed calibration.
std::string CalibrationScript();
// What TraceSequence makes of the trace of that calibration.
std::vector<std::string> CalibrationTraceSequence();

// Counts non-overlapping occurrences of `needle` in `haystack`.
size_t CountOf(const std::string& haystack, const std::string& needle);

// The loop writes its pen-down traces again in every pass while the pen
// rests, millions of lines in all; the sequence of what happened is the output
// with each run of a repeated line, or of a repeated pair of lines, kept once.
// Each line keeps its line end; a last line without one is kept as
// "<unterminated>...".
std::vector<std::string> TraceSequence(const std::string& bytes);

// Runs the sandbox with the driver's script, and once the script is done
// (the driver then goes quiet) and while the program still runs: notes in
// $OUT/alive that it is running, runs `look` (bash, the binary's pid in
// $pid) and sends it SIGTERM (or `stopSignal`: INT), which the library turns
// into the quit event.
SandboxResult RunThenQuit(SandboxOptions options, const std::string& look = "",
                          const std::string& stopSignal = "TERM");

// Whether the exit-hold library (tools/exit_hold.cpp) can be loaded into the
// binary under test: an emulated binary needs one built for its own machine
// (TOUCHTEST_EXITHOLD).
bool ExitHoldLoadable();
// NAME=VALUE for the binary's environment that preload it.
std::vector<std::string> ExitHoldPreload();

// What a shell command writes on standard output.
std::string CommandOutput(const std::string& command);

// A new folder /tmp/touchtest-KIND.XXXXXX; empty when it cannot be made.
std::string NewTempFolder(const std::string& kind);

// What the machine lacks skips the test, except in CI, where it fails.
#define REQUIRE_OR_SKIP(available, missingInCi, skipped)     \
    do {                                                     \
        if (!(available)) {                                  \
            if (SandboxRequired()) FAIL() << (missingInCi);  \
            GTEST_SKIP() << (skipped);                       \
        }                                                    \
    } while (0)
#define REQUIRE_SANDBOX(result)                                                         \
    REQUIRE_OR_SKIP((result).ran, "the sandbox cannot be made on this CI machine", \
                    "no private mount namespace here: the real binary is not run")
bool SandboxRequired();
