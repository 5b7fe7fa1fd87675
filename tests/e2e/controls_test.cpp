// The real binary in its real window on an X server, ended early from outside:
// Control+C typed into the window, and SIGTERM to the process.
#include <gtest/gtest.h>

#include "../trace_lines.h"
#include "sandbox.h"
#include "xserver.h"

namespace {

const char* const kOldPointercal = "1 2 3 4 5 6 7\n";
const std::string kFirstDraw = kDraw + kDrawFirst;

// Bash for the sandbox's set-up: a job that waits until the program's window
// is mapped and the driver's touch has been read (the program is in its
// loop, as a person sees the square before typing), then runs `action` with
// $window set. What the action said goes to $OUT/controls.log.
std::string WhenWindowShown(const std::string& display, const std::string& touchRead, const std::string& action) {
    return "export DISPLAY=" + display + "\n" +
           JobWhen("the program's window and the touch read",
                   "[ -e '" + touchRead +
                       "' ] &&\n"
                       " window=$(xdotool search --onlyvisible --class '^touchtest$' 2>/dev/null | head -n 1) &&\n"
                       " [ -n \"$window\" ]",
                   "echo \"window: $window\" > \"$OUT/controls.log\"\n" + action + " >> \"$OUT/controls.log\" 2>&1");
}

// Without a window manager the keyboard focus follows the pointer, so the
// pointer is put into the window (at the root's top-left) before typing.
const char* const kTypeControlC = "xdotool mousemove --window \"$window\" 10 10 key ctrl+c";

const char* const kSendTerm = "kill -TERM \"$pid\"";

class EndedEarly : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOWED_BINARY();
        server = StartXServer();
        REQUIRE_XSERVER(server);
    }
    void TearDown() override {
        StopXServer(server);
    }

    // A calibration that never completes: one touch on the first target, then silence.
    SandboxResult RunUntil(const std::string& action) {
        std::string touchRead = NewTempFolder("controls") + "/touch-read";
        SandboxOptions options;
        options.driver = PressScript(kFirstPress) + " waitread signal " + touchRead + " wait 5000";
        options.hasPointercal = true;
        options.pointercal = kOldPointercal;
        options.env = {"DISPLAY=" + server.display, "SDL_VIDEODRIVER=x11"};
        options.setup = WhenWindowShown(server.display, touchRead, action);
        options.timeoutSeconds = 20;
        return RunSandbox(options);
    }

    // What a person would see: the first target, then the menu; the old
    // calibration still in place.
    static void ExpectEndedWithoutStoring(const SandboxResult& run) {
        std::string log = run.File("controls.log");
        EXPECT_EQ(run.status, kMenuStandInStatus) << "the program was not ended from outside (137: killed at the "
                                                     "time limit)\nhelper: "
                                                  << log << "\nstderr: " << run.stderrText;
        EXPECT_TRUE(run.menuRan);
        EXPECT_EQ(run.stdoutBytes.substr(0, kFirstDraw.size()), kFirstDraw);
        EXPECT_EQ(TraceCount(run, kDrawDefault), 0) << "the calibration completed";
        EXPECT_EQ(run.pointercalKind, "file");
        EXPECT_EQ(run.pointercal, kOldPointercal) << "the old calibration file was touched";
        EXPECT_EQ(run.leftovers, "");
        EXPECT_EQ(run.stderrText, "") << "no joystick here, so start-up says nothing about one";
    }

    XServer server;
};

TEST_F(EndedEarly, ControlCInTheWindowHandsOverWithoutStoring) {
    SandboxResult run = RunUntil(kTypeControlC);
    REQUIRE_SANDBOX(run);
    ExpectEndedWithoutStoring(run);
}

TEST_F(EndedEarly, SigtermHandsOverWithoutStoring) {
    SandboxResult run = RunUntil(kSendTerm);
    REQUIRE_SANDBOX(run);
    ExpectEndedWithoutStoring(run);
}

}  // namespace
