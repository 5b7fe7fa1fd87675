// The real binary, calibrated by touch alone, and its start-up failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../trace_lines.h"
#include "sandbox.h"
#include "touchtest.h"

namespace {

const std::string kMenuRecord = "ran\nargc=1\nargv[0]=/usr/zarn/zarnmenu\ncwd=/usr/zarn\n";

// The loop writes its pen-down traces again in every pass while the pen
// rests, millions of lines in all; the sequence of what happened is the output
// with each run of a repeated line, or of a repeated pair of lines, kept once.
// Each line keeps its line end; a last line without one is kept as
// "<unterminated>...".
std::vector<std::string> Sequence(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back("<unterminated>" + bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end + 1 - start));
        start = end + 1;
        size_t n = lines.size();
        if (n >= 2 && lines[n - 1] == lines[n - 2]) {
            lines.pop_back();
        } else if (n >= 4 && lines[n - 1] == lines[n - 3] && lines[n - 2] == lines[n - 4]) {
            lines.resize(n - 2);
        }
    }
    return lines;
}

bool EndsWith(const std::string& bytes, const std::string& tail) {
    return bytes.size() >= tail.size() && bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Spine, CalibrationByTouchHandsOverToTheMenu) {
    SandboxOptions options;
    options.driver = CalibrationScript();
    SandboxResult run = RunSandbox(options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.status, kMenuStandInStatus) << run.stderrText;
    EXPECT_EQ(run.stderrText, "");
    EXPECT_EQ(run.menuRecord, kMenuRecord);
    EXPECT_EQ(run.pointercal, kWorkedExampleFile);
    const std::vector<std::string> expected = {
        kDraw, kDrawFirst,                   // the first pass restarts
        kDown, kDownFirst,                   // the first target, counted in every pass
        kLift, kLiftFirst, kDraw, kDrawSecond,
        kDown, kDownSecond,                  // the second target
        kLift, kLiftSecond,                  // completed
        kDraw, kDrawDefault,                 // the one more pass, then the hand-over
    };
    EXPECT_EQ(Sequence(run.stdoutBytes), expected);
    // stdout is a file here: only Terminate's flush before the exec saves the
    // buffered tail.
    const std::string tail = kLift + kLiftSecond + kDraw + kDrawDefault;
    EXPECT_TRUE(EndsWith(run.stdoutBytes, tail)) << "the last trace lines were lost at the exec";
}

struct NoDeviceRow {
    const char* name;
    bool menu;
    int status;
};
void PrintTo(const NoDeviceRow& row, std::ostream* out) { *out << row.name; }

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
    EXPECT_EQ(run.stderrText, "open error : No such file or directory\n") << row.name;
    EXPECT_EQ(run.status, row.status) << row.name;
    EXPECT_EQ(run.menuRecord, row.menu ? kMenuRecord : "") << row.name;
    EXPECT_EQ(run.stdoutBytes, "") << row.name << ": no pass ran";
}

const NoDeviceRow kNoDeviceRows[] = {
    {"menu program present", true, kMenuStandInStatus},
    {"no menu program", false, StatusSeenByParent(kStatusNoTouchDevice)},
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
