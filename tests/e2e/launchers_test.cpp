// The real binary started as a launcher may leave it: stop requests blocked,
// or already pending; a file-size limit smaller than the calibration file;
// and a stop request on the way from the library's shut-down to the exec. No
// stop request may leave the device without its menu, and a quit stores
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "../../tools/exit_hold.h"
#include "../trace_lines.h"
#include "sandbox.h"

namespace {

struct StopRow {
    const char* name;
    const char* launcherOptions;  // tools/launcher's
    const char* midRun;           // the signal sent once the first target is pressed; null: none
};
void PrintTo(const StopRow& row, std::ostream* out) {
    *out << row.name;
}

class StartedWithSignalsBlocked : public ::testing::TestWithParam<StopRow> {};

// The stop request ends the run as a quit does: no file, the menu, which
// gets no signal blocked or ignored.
TEST_P(StartedWithSignalsBlocked, AStopRequestQuitsAndTheMenuRuns) {
    const StopRow& row = GetParam();
    SandboxOptions options = OverOldFile(PressScript(kFirstPress));
    options.launcher = std::string("exec '") + LAUNCHER_BINARY + "' " + row.launcherOptions + " \"$@\"";
    options.timeoutSeconds = 20;
    SandboxResult run;
    if (row.midRun) {
        run = RunThenQuit(options, "", row.midRun);
    } else {
        options.driver.clear();  // it ends before any press
        run = RunSandbox(options);
    }
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.status, kMenuStandInStatus) << "137: the request was never seen\n" << run.stderrText;
    EXPECT_EQ(run.menuRecord, kMenuRecord);
    EXPECT_EQ(run.pointercal, kOldBytes);
    EXPECT_EQ(run.leftovers, "");
    EXPECT_EQ(run.stdoutBytes.compare(0, kDraw.size() + kDrawFirst.size(), kDraw + kDrawFirst), 0)
        << "the first target was not drawn";
    EXPECT_EQ(TraceCount(run, kDrawDefault), 0) << "the calibration completed";
}

const StopRow kStopRows[] = {
    {"SIGTERM blocked, sent mid-run", "--block TERM", "TERM"},
    {"SIGINT blocked, sent mid-run", "--block INT", "INT"},
    {"SIGTERM blocked and pending at the start", "--pending TERM", nullptr},
    {"SIGINT blocked and pending at the start", "--pending INT", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Table, StartedWithSignalsBlocked, ::testing::ValuesIn(kStopRows));

// A launcher's file-size limit below the file's 34 bytes: the save fails on
// its own error path, the old file stays and the menu runs. Standard error
// goes through a pipe, past the limit; the trace lines to /dev/null.
TEST(Launchers, AFileSizeLimitFailsTheSaveAndTheMenuStillRuns) {
    SandboxOptions options = OverOldFile(CalibrationScript());
    options.launcher = std::string("'") + LAUNCHER_BINARY +
                       "' --file-size 20 \"$@\" 2>&1 >/dev/null | cat >&2\nexit \"${PIPESTATUS[0]}\"";
    options.collect = "ls -A /etc | grep '^pointercal' > \"$OUT/names\" || true";
    SandboxResult run = RunSandbox(options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.status, kMenuStandInStatus) << "153: killed by SIGXFSZ\n" << run.stderrText;
    EXPECT_EQ(run.stderrText, "Calibration not saved to /etc/pointercal: File too large\n");
    EXPECT_EQ(run.pointercal, kOldBytes);
    EXPECT_EQ(run.File("names"), "pointercal\n") << "a temporary file was left in /etc";
    EXPECT_EQ(run.menuRecord, kMenuRecord);
}

// A run held by the exit-hold library at `point` until SIGTERM and SIGINT
// have both been sent to the program; $OUT/held says they were.
SandboxResult RunHeldAt(const char* point, SandboxOptions options) {
    std::string folder = NewTempFolder("handover");
    for (const std::string& preload : ExitHoldPreload()) options.env.push_back(preload);
    options.env.push_back(std::string(kHandOverFolderVariable) + "=" + folder);
    options.env.push_back(std::string(kHandOverPointVariable) + "=" + point);
    options.setup =
        JobWhen("the program to be held at " + std::string(point), "[ -e '" + folder + "/" + kHandingOverFile + "' ]",
                "kill -TERM $pid; kill -INT $pid; echo sent > \"$OUT/held\"; : > '" + folder + "/" + kGoOnFile + "'");
    return RunSandbox(options);
}

// The exit-hold library stops the program just after the library is down,
// or at the exec, until SIGTERM and SIGINT have both been sent: the program
// must still become the menu, whether the launcher left them at their
// default or ignored (which the menu does not inherit).
TEST(Launchers, StopRequestsAfterTheLibraryIsDownDoNotStrandTheDevice) {
    REQUIRE_EXIT_HOLD();
    for (const char* launcher : {"", "trap '' INT TERM"})
        for (const char* point : {"SDL_Quit", "execl"}) {
            SCOPED_TRACE(std::string(point) + (*launcher ? ", both ignored by the launcher" : ""));
            SandboxOptions options;
            options.driver = CalibrationScript();
            options.launcher = std::string(launcher) + "\nexec \"$@\"";
            SandboxResult run = RunHeldAt(point, options);
            REQUIRE_SANDBOX(run);
            EXPECT_EQ(run.File("held"), "sent\n") << "the program was never held at " << point;
            EXPECT_EQ(run.status, kMenuStandInStatus) << "143: ended by SIGTERM\n" << run.stderrText;
            EXPECT_EQ(run.menuRecord, kMenuRecord);
            EXPECT_EQ(run.pointercal, kWorkedExampleFile);
        }
}

// Before the library starts, nothing has taken stop requests over: they wait
// until it has, and then quit the run as any other does.
TEST(Launchers, StopRequestsBeforeTheLibraryStartsQuitAndTheMenuRuns) {
    REQUIRE_EXIT_HOLD();
    SandboxResult run = RunHeldAt("SDL_Init", OverOldFile(""));
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.File("held"), "sent\n") << "the program was never held before the library started";
    EXPECT_EQ(run.status, kMenuStandInStatus) << "143: ended by SIGTERM before the start\n" << run.stderrText;
    EXPECT_EQ(run.menuRecord, kMenuRecord);
    EXPECT_EQ(run.pointercal, kOldBytes);
    EXPECT_EQ(run.leftovers, "");
    EXPECT_EQ(run.stdoutBytes, kDraw + kDrawFirst) << "not one pass, then the quit";
}

// The environment a launcher gives, with the sound driver named or not: the
// program names SDL's dummy driver for the library's start when none is (no
// sound back end is probed, and none writes on standard error), and takes
// the name away again, so the menu gets exactly that environment (but for
// what the shell sets for each program it starts: "_", the program, and
// SHLVL, one less for an exec). Its entries are compared in sorted order:
// qemu-user hands an emulated program its environment reversed.
std::vector<std::string> EntriesWithoutTheShellsOwn(const std::string& entries) {
    std::istringstream lines(entries);
    std::string line;
    std::vector<std::string> kept;
    while (std::getline(lines, line)) {
        if (line.rfind("_=", 0) != 0 && line.rfind("SHLVL=", 0) != 0) kept.push_back(line);
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

TEST(Launchers, TheMenuGetsTheEnvironmentTheProgramWasGiven) {
    for (const char* named : {"unset SDL_AUDIODRIVER", "export SDL_AUDIODRIVER=dummy"}) {
        SCOPED_TRACE(named);
        SandboxOptions options;
        options.launcher = std::string(named) + "\nenv > \"$MENU_STANDIN_RECORD.launched\"\nexec \"$@\"";
        SandboxResult run = RunThenQuit(options);
        REQUIRE_SANDBOX(run);
        EXPECT_EQ(run.status, kMenuStandInStatus) << run.stderrText;
        EXPECT_EQ(run.stderrText, "") << "a library's own lines: its sound probed (ALSA's, without a sound card)";
        std::vector<std::string> launched = EntriesWithoutTheShellsOwn(run.File("menu.record.launched"));
        ASSERT_FALSE(launched.empty()) << "the launcher wrote no environment";
        EXPECT_EQ(EntriesWithoutTheShellsOwn(run.File("menu.record.environment")), launched);
    }
}

}  // namespace
