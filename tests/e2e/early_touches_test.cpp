// The real binary against touches nobody made for the target shown: the
// records of the tap that started it, waiting in the driver, whether the
// driver hands them over all at once or one per read; a stylus resting on
// the panel, before the open or from right after it; a bounce of the last
// lift; a device that never runs dry. A press counts for a target only if
// its first record is read kPressWindowMs after the target was drawn; the
// rows keep far from that edge, so that no load can move one across it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../trace_lines.h"
#include "sandbox.h"

namespace {

// The whole calibration as a person sees it: both targets, nothing else.
const std::vector<std::string> kCalibrationTraces = {
    kDraw,       kDrawFirst, kDown,       kDownFirst, kLift,       kLiftFirst, kDraw,
    kDrawSecond, kDown,      kDownSecond, kLift,      kLiftSecond, kDraw,      kDrawDefault,
};
// One touch, the first target's; then the quit.
const std::vector<std::string> kOneTouchTraces = {
    kDraw, kDrawFirst, kDown, kDownFirst, kLift, kLiftFirst, kDraw, kDrawSecond,
};
// Nothing but the first target, until the quit.
const std::vector<std::string> kNoTouchTraces = {kDraw, kDrawFirst};

const std::string kDoubleTap = "record -32768 1500 1200 record 0 1500 1200 record -32768 1500 1200 record 0 1500 1200";

struct EarlyRow {
    const char* name;
    std::string waiting;  // written into the device before the program opens it; empty: nothing waits
    std::string after;    // the driver's script from the program's open on
    bool calibrates;      // exactly the worked example stored; else the old file kept
    std::vector<std::string> traces;
};
void PrintTo(const EarlyRow& row, std::ostream* out) {
    *out << row.name;
}

const EarlyRow kEarlyRows[] = {
    // A driver that hands over one record per read: each record is written
    // once the program has read the one before (a few milliseconds apart).
    {"one record per read: a double tap waiting at the open, then one touch", "singly record -32768 1500 1200",
     "record 0 1500 1200 record -32768 1500 1200 record 0 1500 1200 " + PressScript(kSecondPress), false,
     kOneTouchTraces},
    {"one record per read: a lift then a tap waiting at the open, then one touch", "singly record 0 1500 1200",
     "record -32768 1500 1200 record 0 1500 1200 " + PressScript(kSecondPress), false, kOneTouchTraces},
    // A driver that hands over all it holds in one read.
    {"all at once: a double tap waiting at the open, then one touch", kDoubleTap, PressScript(kSecondPress), false,
     kOneTouchTraces},
    // The driver holds the resting stylus's records at the open, then goes on.
    {"a stylus resting at the open, for 1.5 s, lifted, then both targets", "press 2000 2000 50",
     "waitread press 2000 2000 1500 lift " + CalibrationScript(), true, kCalibrationTraces},
    // The driver holds nothing at the open (it empties its buffer on open, or
    // samples every 10 ms): the records come in the first passes.
    {"nothing waiting, a stylus resting from 10 ms after the open for 0.4 s, lifted, then both targets", "",
     "wait 10 press 2000 2000 400 lift " + CalibrationScript(), true, kCalibrationTraces},
    {"nothing waiting, a stylus resting from 10 ms after the open that never lifts", "", "wait 10 press 2000 2000 1000",
     false, kNoTouchTraces},
    // The stylus bounces 20 ms after the first target's lift, 10 raw units
    // away: counted, it would be refused as a double tap.
    {"a bounce 20 ms after the first lift, then the second target", "",
     PressScript(kFirstPress) + " wait 20 press 310 210 30 lift " + PressScript(kSecondPress), true,
     kCalibrationTraces},
    // A user: each press 400 ms after the program has drawn its target.
    {"a user who presses 400 ms after each square appears", "",
     "record 0 0 0 waitread wait 400 press 300 200 50 lift record 0 0 0 waitread wait 400 press 3800 3700 50 lift",
     true, kCalibrationTraces},
};

class EarlyTouches : public ::testing::TestWithParam<EarlyRow> {};

// Over an old calibration; once the driver is done, SIGTERM (the quit event)
// ends a run that does not calibrate: the worked example exactly, or the old file byte
// for byte, and the menu either way.
TEST_P(EarlyTouches, OnlyAPressMadeForItsTargetCounts) {
    const EarlyRow& row = GetParam();
    SandboxOptions options = OverOldFile(row.after);
    if (!row.waiting.empty()) {
        // The driver opens the device at once and writes what waits there;
        // the program starts only once it has.
        std::string folder = NewTempFolder("queued");
        ASSERT_FALSE(folder.empty());
        std::string queued = folder + "/queued";
        options.driver = "queue " + row.waiting + " signal " + queued + " " + row.after;
        options.launcher = "until [ -e '" + queued + "' ]; do sleep 0.01; done\nexec \"$@\"";
    }
    // A calibration ends the run by itself; else the quit does, once the driver is done.
    SandboxResult run = row.calibrates ? RunSandbox(options) : RunThenQuit(options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.status, kMenuStandInStatus) << row.name << "\n" << run.stderrText;
    EXPECT_EQ(run.menuRecord, kMenuRecord) << row.name;
    if (row.calibrates) {
        EXPECT_EQ(run.pointercal, kWorkedExampleFile) << row.name << ": an early touch made a target";
    } else {
        EXPECT_EQ(run.File("alive"), "yes\n") << row.name << ": the program had ended before the quit";
        EXPECT_EQ(run.pointercal, kOldBytes) << row.name << ": an early touch made a target";
    }
    EXPECT_EQ(TraceSequence(run), row.traces) << row.name << ": an early touch was evaluated";
}

INSTANTIATE_TEST_SUITE_P(Table, EarlyTouches, ::testing::ValuesIn(kEarlyRows));

// A device that always has a record (here /dev/zero, all pen-up) cannot hold
// the start up: the first target is drawn and a quit ends the run.
TEST(EarlyTouchesOfADevice, ThatNeverRunsDryDoNotHoldTheStartUp) {
    SandboxOptions options;
    options.setup = "mount --bind /dev/zero /dev/touchscreen/wm97xx\n" +
                    JobWhen("the program to open its device",
                            "ls -l /proc/$pid/fd 2>/dev/null | grep -q /dev/touchscreen/wm97xx", "kill -TERM $pid");
    options.timeoutSeconds = 20;
    SandboxResult run = RunSandbox(options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.status, kMenuStandInStatus) << "137: still starting at the time limit\n" << run.stderrText;
    EXPECT_EQ(run.menuRecord, kMenuRecord);
    EXPECT_EQ(run.stdoutBytes, kDraw + kDrawFirst);
}

}  // namespace
