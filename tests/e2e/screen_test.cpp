// The real binary in a real window on an X server, photographed from the
// server while the simulated pen works through the two targets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sandbox.h"
#include "xserver.h"

namespace {

constexpr int kRootWidth = 640, kRootHeight = 480;  // StartXServer's screen
constexpr int kSquare = 10;
constexpr auto kPatience = std::chrono::seconds(10);

struct Point {
    int x, y;
};
constexpr Point kFirstSquare = {25, 25};
constexpr Point kSecondSquare = {284, 204};

// The root window as 8-bit RGB triples; empty when it could not be taken.
using Screenshot = std::vector<unsigned char>;

Screenshot TakeScreenshot(const std::string& display) {
    std::string command = "import -display " + display + " -window root -depth 8 rgb:- 2>/dev/null";
    Screenshot shot(static_cast<size_t>(kRootWidth * kRootHeight * 3));
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    size_t got = fread(shot.data(), 1, shot.size(), pipe);
    pclose(pipe);
    if (got != shot.size()) return {};
    return shot;
}

// The 16-bit white reaches a 24-bit server with its low bits zero (F8 FC F8).
bool IsWhite(const Screenshot& shot, int x, int y) {
    const unsigned char* rgb = &shot[static_cast<size_t>((y * kRootWidth + x) * 3)];
    return rgb[0] >= 0xF8 && rgb[1] >= 0xF8 && rgb[2] >= 0xF8;
}

// A white 10x10 square with its top-left corner at `at`, and no white in the
// ring of pixels around it.
bool SquareAt(const Screenshot& shot, Point at) {
    if (shot.empty()) return false;
    for (int y = at.y - 1; y <= at.y + kSquare; y++) {
        for (int x = at.x - 1; x <= at.x + kSquare; x++) {
            bool inside = x >= at.x && x < at.x + kSquare && y >= at.y && y < at.y + kSquare;
            if (IsWhite(shot, x, y) != inside) return false;
        }
    }
    return true;
}

bool NoWhiteAt(const Screenshot& shot, Point at) {
    for (int y = at.y; y < at.y + kSquare; y++) {
        for (int x = at.x; x < at.x + kSquare; x++) {
            if (IsWhite(shot, x, y)) return false;
        }
    }
    return true;
}

// Screenshots until `wanted` holds, the run has ended, or patience runs out.
template <typename Wanted>
Screenshot ShotWhen(const std::string& display, const std::atomic<bool>& runEnded, Wanted wanted) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    Screenshot shot;
    do {
        shot = TakeScreenshot(display);
        if (wanted(shot)) break;
    } while (!runEnded && std::chrono::steady_clock::now() < deadline);
    return shot;
}

bool WaitForFile(const std::string& path) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (access(path.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void Touch(const std::string& path) {
    std::ofstream{path};
}

// The program's window among the root's children, as "WxH+X+Y": without a
// window manager it is a direct child, so this is its place on the root.
std::string WindowGeometry(const std::string& display) {
    std::string command = "xwininfo -display " + display +
                          " -root -children 2>/dev/null | awk '/\"touchtest\"/ {print $(NF-1); exit}'";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[128];
        while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(Screen, WhiteSquareInTheWindowMovesToTheSecondTarget) {
    XServer server = StartXServer();
    if (server.pid < 0) {
        if (SandboxRequired()) FAIL() << "Xvfb cannot be started on this CI machine";
        GTEST_SKIP() << "no Xvfb here: the real window is not made";
    }
    char folder[] = "/tmp/touchtest-screen.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string firstShown = std::string(folder) + "/first-shown";
    const std::string firstLifted = std::string(folder) + "/first-lifted";
    const std::string secondShown = std::string(folder) + "/second-shown";

    // The driver presses each target only once the test has photographed it.
    SandboxOptions options;
    options.driver = "waitfor " + firstShown + " press 300 200 50 lift signal " + firstLifted + " waitfor " +
                     secondShown + " press 3800 3700 50 lift";
    options.env = {"DISPLAY=" + server.display, "SDL_VIDEODRIVER=x11"};
    options.timeoutSeconds = 30;
    SandboxResult run;
    std::atomic<bool> runEnded{false};
    std::thread runner([&] {
        run = RunSandbox(options);
        runEnded = true;
    });

    Screenshot first = ShotWhen(server.display, runEnded, [](const Screenshot& s) { return SquareAt(s, kFirstSquare); });
    std::string geometry = WindowGeometry(server.display);
    Touch(firstShown);
    bool lifted = WaitForFile(firstLifted);
    Screenshot second = ShotWhen(server.display, runEnded, [](const Screenshot& s) {
        return SquareAt(s, kSecondSquare) && NoWhiteAt(s, kFirstSquare);
    });
    Touch(secondShown);
    runner.join();
    StopXServer(server);
    system(("rm -rf " + std::string(folder)).c_str());

    REQUIRE_SANDBOX(run);
    EXPECT_EQ(geometry, "320x240+0+0") << "the window is not at the root's top-left, so the screenshot's "
                                          "coordinates are not the window's";
    ASSERT_FALSE(first.empty()) << "no screenshot could be taken from " << server.display;
    EXPECT_TRUE(SquareAt(first, kFirstSquare)) << "no white 10x10 square at (25, 25) in the window at the start";
    EXPECT_TRUE(NoWhiteAt(first, kSecondSquare)) << "the second square is shown before the first is pressed";
    EXPECT_TRUE(lifted) << "the driver never got past the first target";
    EXPECT_TRUE(SquareAt(second, kSecondSquare)) << "no white square at (284, 204) after the first target was pressed";
    EXPECT_TRUE(NoWhiteAt(second, kFirstSquare)) << "the first square is still shown after it was pressed";
    // And the run went on to its normal end.
    EXPECT_EQ(run.status, kMenuStandInStatus) << run.stderrText;
    EXPECT_EQ(run.pointercal, "4849 0 511380 0 3351 1295880 65536");
}

}  // namespace
