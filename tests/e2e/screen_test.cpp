// The real binary in a real window on an X server, photographed from the
// server while the simulated pen works through the two targets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "picture.h"
#include "sandbox.h"
#include "xserver.h"

namespace {

const ScreenPoint kFirstTarget = TargetPoint(FirstTarget, kDefaultMargin);
const ScreenPoint kSecondTarget = TargetPoint(SecondTarget, kDefaultMargin);

// Screenshots until `wanted` holds or the run has ended (at its time limit,
// if need be).
template <typename Wanted>
Picture ShotWhen(const std::string& display, const std::atomic<bool>& runEnded, Wanted wanted) {
    Picture shot;
    do {
        shot = PictureOfProgramWindow(display);
        if (wanted(shot)) break;
    } while (!runEnded);
    return shot;
}

// Whether `path` appeared before the run ended.
bool WaitForFile(const std::string& path, const std::atomic<bool>& runEnded) {
    while (access(path.c_str(), F_OK) != 0) {
        if (runEnded) return access(path.c_str(), F_OK) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void Touch(const std::string& path) {
    std::ofstream{path};
}

// With the pictures, each redraw repaints the background, which removes the
// first square; without them (imgtouch/ missing beside the program) nothing
// does, and at the second step both squares show.
TEST(Screen, WhiteSquareInTheWindowMovesToTheSecondTarget) {
    REQUIRE_WINDOWED_BINARY();
    struct Row {
        const char* name;
        bool pictures;
        const char* firstAfterwards;  // at (30, 30) once the second square shows
    };
    const Row rows[] = {{"with the pictures", true, "none"}, {"with no pictures", false, "square"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        XServer server = StartXServer();
        REQUIRE_XSERVER(server);
        std::string folder = NewTempFolder("screen");
        ASSERT_FALSE(folder.empty());
        const std::string firstShown = folder + "/first-shown";
        const std::string firstLifted = folder + "/first-lifted";
        const std::string secondShown = folder + "/second-shown";
        const std::string noPictures = folder + "/no-pictures";
        ASSERT_EQ(mkdir(noPictures.c_str(), 0755), 0);

        // The driver presses each target only once the test has photographed it.
        SandboxOptions options;
        options.driver = "waitfor " + firstShown + " " + PressScript(kFirstPress) + " signal " + firstLifted +
                         " waitfor " + secondShown + " " + PressScript(kSecondPress);
        options.env = {"DISPLAY=" + server.display, "SDL_VIDEODRIVER=x11"};
        options.imgtouch = row.pictures ? "" : noPictures;
        options.timeoutSeconds = 30;
        SandboxResult run;
        std::atomic<bool> runEnded{false};
        std::thread runner([&] {
            run = RunSandbox(options);
            runEnded = true;
        });

        Picture first = ShotWhen(server.display, runEnded,
                                 [](const Picture& s) { return SquareState(s, kFirstTarget) == "square"; });
        Touch(firstShown);
        bool lifted = WaitForFile(firstLifted, runEnded);
        Picture second = ShotWhen(server.display, runEnded, [&](const Picture& s) {
            return SquareState(s, kSecondTarget) == "square" && SquareState(s, kFirstTarget) == row.firstAfterwards;
        });
        Touch(secondShown);
        runner.join();
        const std::string display = server.display;
        StopXServer(server);
        system(("rm -rf " + folder).c_str());

        REQUIRE_SANDBOX(run);
        ASSERT_FALSE(first.rgb.empty()) << "no screenshot of the program's window could be taken from " << display;
        EXPECT_EQ(std::to_string(first.width) + "x" + std::to_string(first.height), "320x240") << "the window's size";
        EXPECT_EQ(SquareState(first, kFirstTarget), "square") << "around (30, 30) in the window at the start";
        EXPECT_EQ(SquareState(first, kSecondTarget), "none")
            << "the second square is shown before the first is pressed";
        EXPECT_TRUE(lifted) << "the driver never got past the first target";
        EXPECT_EQ(SquareState(second, kSecondTarget), "square")
            << "around (289, 209) after the first target was pressed";
        EXPECT_EQ(SquareState(second, kFirstTarget), row.firstAfterwards)
            << "around (30, 30) after the first target was pressed";
        // And the run went on to its normal end.
        EXPECT_EQ(run.status, kMenuStandInStatus) << run.stderrText;
        EXPECT_EQ(run.pointercal, kWorkedExampleFile);
    }
}

}  // namespace
