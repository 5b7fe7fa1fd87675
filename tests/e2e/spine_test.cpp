// The real binary, calibrated by touch alone, and its start-up failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../trace_lines.h"
#include "sandbox.h"
#include "touchtest.h"

namespace {

TEST(Spine, CalibrationByTouchHandsOverToTheMenu) {
    SandboxOptions options;
    options.driver = CalibrationScript();
    SandboxResult run = RunSandbox(options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.status, kMenuStandInStatus) << run.stderrText;
    EXPECT_EQ(run.stderrText, "");
    EXPECT_EQ(run.menuRecord, kMenuRecord);
    EXPECT_EQ(run.pointercal, kWorkedExampleFile);
    EXPECT_EQ(TraceSequence(run), CalibrationTraceSequence());
    // Standard output is a pipe here, fully buffered: only Terminate's flush
    // before the exec saves the tail, the last lines once each.
    ASSERT_GE(run.trace.size(), 4u);
    for (size_t i = run.trace.size() - 4; i < run.trace.size(); i++) {
        EXPECT_EQ(run.trace[i].count, 1) << run.trace[i].line;
    }
}

// The program closes what it opened (the touch device, the library's) and
// passes on what its launcher gave it: a descriptor the launcher left open
// reaches the menu.
TEST(Spine, TheMenuGetsTheLaunchersDescriptorsAndNoneOfTheProgramsOwn) {
    SandboxOptions options;
    options.driver = CalibrationScript();
    options.launcher = "exec 7</dev/null; exec \"$@\"";
    SandboxResult run = RunSandbox(options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.status, kMenuStandInStatus) << run.stderrText;
    EXPECT_NE(run.menuRecord.find("\ndescriptors=0 1 2 7(/dev/null)\n"), std::string::npos) << run.menuRecord;
}

// The driver's device is opened for reading and writing and never blocks the
// loop, as the driver expects; the kernel's record of the open says so.
TEST(Spine, TheDeviceIsOpenedReadWriteAndNonBlocking) {
    SandboxOptions options;
    options.driver = PressScript(kFirstPress);
    SandboxResult run =
        RunThenQuit(options,
                    "for fd in /proc/$pid/fd/*; do\n"
                    "       [ \"$(readlink \"$fd\")\" = /dev/touchscreen/wm97xx ] &&\n"
                    "         sed -n 's/^flags:[[:space:]]*//p' \"/proc/$pid/fdinfo/${fd##*/}\" >> \"$OUT/flags\"\n"
                    "     done");
    REQUIRE_SANDBOX(run);
    std::string flags = run.File("flags");
    ASSERT_FALSE(flags.empty()) << "the device was not open while the program ran";
    long value = strtol(flags.c_str(), nullptr, 8);
    EXPECT_EQ(value & O_ACCMODE, O_RDWR) << "flags " << flags;
    EXPECT_NE(value & O_NONBLOCK, 0) << "flags " << flags;
    EXPECT_EQ(CountOf(flags, "\n"), 1u) << "the device is open more than once: " << flags;
}

struct NoDeviceRow {
    const char* name;
    bool menu;
    int status;
    const char* stderrText;
};
void PrintTo(const NoDeviceRow& row, std::ostream* out) {
    *out << row.name;
}

class NoDevice : public ::testing::TestWithParam<NoDeviceRow> {};

// Without the touch device the program says so, draws only the background
// and still becomes the menu program; without one it ends with -1 (255).
TEST_P(NoDevice, SaysOpenErrorAndHandsOver) {
    const NoDeviceRow& row = GetParam();
    SandboxOptions options;
    options.device = false;
    options.menu = row.menu;
    SandboxResult run = RunSandbox(options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.stderrText, row.stderrText) << row.name;
    EXPECT_EQ(run.status, row.status) << row.name;
    EXPECT_EQ(run.menuRecord, row.menu ? kMenuRecord : "") << row.name;
    EXPECT_EQ(run.stdoutBytes, "") << row.name << ": no pass ran";
}

const NoDeviceRow kNoDeviceRows[] = {
    {"menu program present", true, kMenuStandInStatus, "open error : No such file or directory\n"},
    {"no menu program", false, StatusSeenByParent(kStatusNoTouchDevice),
     "open error : No such file or directory\nCouldn't start /usr/zarn/zarnmenu: No such file or directory\n"},
};
INSTANTIATE_TEST_SUITE_P(Table, NoDevice, ::testing::ValuesIn(kNoDeviceRows));

TEST(Spine, GraphicsLibraryThatCannotStartEndsWithStatusOneAndNoHandOver) {
    SandboxOptions options;
    options.env = {"SDL_VIDEODRIVER=no-such-driver"};
    SandboxResult run = RunSandbox(options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.stderrText.rfind("Couldn't initialize SDL: ", 0), 0u) << run.stderrText;
    EXPECT_EQ(run.status, kStatusGraphicsFailed);
    EXPECT_FALSE(run.menuRan) << run.menuRecord;
    EXPECT_EQ(run.stdoutBytes, "");
}

}  // namespace
