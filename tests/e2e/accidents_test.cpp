// The real binary against the ordinary accidents of a device: a double tap,
// standard output closed or its reader gone, odd things at /etc/pointercal,
// no menu program. None may store a calibration that breaks the touchscreen
// or leave the device without its menu.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../trace_lines.h"
#include "../worked_example.h"
#include "sandbox.h"

namespace {

// The second press lands 10 raw units from the first, as a bouncing stylus
// does: a mapping that steep leaves 32 bits for most of the panel, so it is
// refused, the first square comes back, and the old file stays.
TEST(Accidents, ADoubleTapKeepsTheOldFileAndAsksForTheFirstTargetAgain) {
    SandboxOptions options;
    options.driver = PressScript(kFirstPress) + " " + PressScript({kFirstPress.x + 10, kFirstPress.y + 10});
    options.hasPointercal = true;
    options.pointercal = kOldBytes;
    SandboxResult run = RunThenQuit(options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.File("alive"), "yes\n") << "the program was not running after the double tap";
    EXPECT_EQ(run.status, kMenuStandInStatus) << run.stderrText;
    EXPECT_EQ(run.menuRecord, kMenuRecord);
    EXPECT_EQ(run.stderrText, "");
    EXPECT_EQ(run.pointercal, kOldBytes) << "a calibration was stored over the old one";
    const std::vector<std::string> expected = {
        kDraw, kDrawFirst,  kDown, kDownFirst,  kLift, kLiftFirst, kDraw, kDrawSecond,
        kDown, kDownSecond, kLift, kLiftSecond, kDraw, kDrawFirst,  // refused: the first target again, until the quit
    };
    EXPECT_EQ(TraceSequence(run), expected);
}

// Started in a folder without imgtouch/ (or with its pictures missing), the
// program shows the white squares alone and says nothing about it: the
// calibration is stored all the same.
TEST(Accidents, WithoutThePicturesTheCalibrationIsStoredSilently) {
    SandboxOptions options;
    options.driver = CalibrationScript();
    options.imgtouch = NewTempFolder("no-pictures");
    ASSERT_FALSE(options.imgtouch.empty());
    SandboxResult run = RunSandbox(options);
    system(("rm -rf " + options.imgtouch).c_str());
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.status, kMenuStandInStatus) << run.stderrText;
    EXPECT_EQ(run.stderrText, "");
    EXPECT_EQ(run.pointercal, kWorkedExampleFile);
}

// Standard output as a launcher may leave it. The trace lines may be lost;
// the calibration and the hand-over may not.
TEST(Accidents, StandardOutputClosedOrItsReaderGoneStillStoresAndHandsOver) {
    struct Row {
        const char* name;
        const char* launcher;  // bash, the binary being "$@"
    };
    const Row rows[] = {
        // The device would otherwise be opened as descriptor 1, and the trace
        // lines written into the driver read back as touches.
        {"standard output closed", "exec \"$@\" >&-"},
        // A launcher's log pipe whose reader stops after 100 bytes.
        {"a pipe whose reader leaves", "\"$@\" | head -c 100 >/dev/null; exit \"${PIPESTATUS[0]}\""},
    };
    for (const Row& row : rows) {
        SandboxOptions options;
        options.driver = CalibrationScript();
        options.launcher = row.launcher;
        SandboxResult run = RunSandbox(options);
        REQUIRE_SANDBOX(run);
        EXPECT_EQ(run.status, kMenuStandInStatus) << row.name << " (141: killed by SIGPIPE)\n" << run.stderrText;
        EXPECT_EQ(run.menuRecord, kMenuRecord) << row.name;
        EXPECT_EQ(run.pointercal, kWorkedExampleFile) << row.name;
        EXPECT_EQ(run.stderrText, "") << row.name;
    }
}

// A link at /etc/pointercal to a device node: the node is someone else's and
// is not replaced by a regular file.
TEST(Accidents, ALinkToDevNullIsNotReplaced) {
    SandboxOptions options;
    options.driver = CalibrationScript();
    options.setup = "ln -s /dev/null /etc/pointercal";
    options.collect =
        "stat -c %F /dev/null > \"$OUT/devnull\"\n"
        "ls -A /dev | grep '^null' > \"$OUT/names\" || true";
    SandboxResult run = RunSandbox(options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.File("devnull"), "character special file\n");
    EXPECT_EQ(run.File("names"), "null\n") << "a temporary file was left beside /dev/null";
    EXPECT_EQ(run.pointercalKind, "link /dev/null");
    EXPECT_EQ(run.stderrText, "Calibration not saved to /etc/pointercal: not a regular file\n");
    EXPECT_EQ(run.status, kMenuStandInStatus);
    EXPECT_EQ(run.menuRecord, kMenuRecord);
}

// Without its menu program the device is stranded: that must not read as
// success. The calibration is stored all the same.
TEST(Accidents, NoMenuProgramIsSaidOnStandardError) {
    SandboxOptions options;
    options.driver = CalibrationScript();
    options.menu = false;
    SandboxResult run = RunSandbox(options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.pointercal, kWorkedExampleFile);
    EXPECT_EQ(run.stderrText, "Couldn't start /usr/zarn/zarnmenu: No such file or directory\n");
    EXPECT_EQ(run.status, 0) << "a normal end that could not hand over";
    EXPECT_FALSE(run.menuRan);
}

}  // namespace
