// The real binary against touches made before a target was shown: the
// records of the tap that started it, waiting in the driver; a stylus still
// resting on the panel; a device that never runs dry. Only a press that
// begins after its target is shown counts for it.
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

// A run whose driver writes `before` into the device before the program
// opens it (the program starts only once it has), then `after`.
struct QueuedRun {
    SandboxOptions options;
    std::string folder;

    QueuedRun(const std::string& before, const std::string& after) : folder(NewTempFolder("queued")) {
        std::string queued = folder + "/queued";
        options = OverOldFile("queue " + before + " signal " + queued + " " + after);
        options.launcher = "until [ -e '" + queued + "' ]; do sleep 0.01; done\nexec \"$@\"";
    }
    ~QueuedRun() {
        system(("rm -rf '" + folder + "'").c_str());
    }
};

// The tap on the menu's icon that started the program, still in the driver:
// dropped, so the one touch that follows is the first target's, and a quit
// before the second leaves the old file.
TEST(EarlyTouches, RecordsWaitingAtStartAreDropped) {
    QueuedRun queued("record -32768 1500 1200 record -32768 1500 1200 record 0 1500 1200",
                     kReady + PressScript(kSecondPress));
    SandboxResult run = RunThenQuit(queued.options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.File("alive"), "yes\n") << "the program had ended before the quit";
    EXPECT_EQ(run.status, kMenuStandInStatus) << run.stderrText;
    EXPECT_EQ(run.menuRecord, kMenuRecord);
    EXPECT_EQ(run.pointercal, kOldBytes) << "the waiting records made a target";
    const std::vector<std::string> expected = {
        kDraw, kDrawFirst, kDown, kDownFirst, kLift, kLiftFirst, kDraw, kDrawSecond,
    };
    EXPECT_EQ(TraceSequence(run), expected) << "the one touch is the first target's";
}

// The stylus rests on the panel when the program starts and for 1.5 s
// after: no target until it has lifted; then two presses calibrate.
TEST(EarlyTouches, AStylusRestingAtStartCountsOnceItHasLifted) {
    QueuedRun queued("press 2000 2000 50", "waitread press 2000 2000 1500 lift " + CalibrationScript());
    SandboxResult run = RunSandbox(queued.options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.status, kMenuStandInStatus) << run.stderrText;
    EXPECT_EQ(run.menuRecord, kMenuRecord);
    EXPECT_EQ(run.pointercal, kWorkedExampleFile) << "the resting stylus made a target";
    EXPECT_EQ(TraceSequence(run), kCalibrationTraces) << "the resting stylus was evaluated";
}

// A device that always has a record (here /dev/zero, all pen-up) cannot hold
// the start up: the first target is drawn and a quit ends the run.
TEST(EarlyTouches, ADeviceThatNeverRunsDryDoesNotHoldTheStartUp) {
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
