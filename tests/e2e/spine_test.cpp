// The real binary, calibrated by touch alone.
#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

TEST(Spine, CalibrationByTouchHandsOverToTheMenu) {
    SandboxOptions options;
    options.driver = "press 300 200 50 lift press 3800 3700 50 lift";
    SandboxResult run = RunSandbox(options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.status, kMenuStandInStatus) << run.stderrText;
    EXPECT_EQ(run.menuRecord, "ran\nargc=1\nargv[0]=/usr/zarn/zarnmenu\ncwd=/usr/zarn\n");
    EXPECT_EQ(run.pointercal, "4849 0 511380 0 3351 1295880 65536");
}

}  // namespace
