// The real binary calibrated against the simulated panel (tools/simpanel):
// a scripted stylus on panels of several kinds, the screenshots of each step,
// the mouse as the stylus, driven by xdotool, and the report's picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/panel_model.h"
#include "picture.h"
#include "sandbox.h"
#include "xserver.h"

namespace {

// The panel and the library beside the simulated driver in the build tree.
std::string ToolPath(const std::string& name) {
    std::string driver = SIMDRIVER_BINARY;
    return driver.substr(0, driver.rfind('/') + 1) + name;
}

struct Report {
    bool stored = false;
    panel::Calibration calibration = {};
    double largest = -1, mean = -1;
    std::string text;
};

// What `simpanel --report` says about the run's stored calibration.
Report ReportOn(const SandboxResult& run, const std::string& panelOptions) {
    Report report;
    report.stored = run.hasPointercal && panel::ParseCalibration(run.pointercal, report.calibration);
    report.text = CommandOutput(ToolPath("simpanel") + " --report " + run.outDir + "/pointercal " + panelOptions);
    std::smatch found;
    if (std::regex_search(report.text, found, std::regex("largest error ([0-9.]+) px .*mean error ([0-9.]+) px"))) {
        report.largest = std::stod(found[1]);
        report.mean = std::stod(found[2]);
    }
    return report;
}

struct PanelRun {
    SandboxResult sandbox;
    std::string progress;  // what the panel said as it went
};

// The panel says how it goes in `progress` (by default a file of its own).
PanelRun RunPanel(const std::string& arguments, std::vector<std::string> env = {}, std::string progress = "") {
    if (progress.empty()) progress = NewTempFolder("panel") + "/progress";
    SandboxOptions options;
    options.simdriver = ToolPath("simpanel");
    options.driver = arguments + " --progress " + progress;
    options.env = std::move(env);
    PanelRun run = {RunSandbox(options), ""};
    run.progress = CommandOutput("cat " + progress + " 2>/dev/null");
    return run;
}

struct PanelCase {
    const char* name;
    const char* options;  // for the run and for its report
    double largestError;  // pixels, at most
    int scaleSignX, scaleSignY;
};

// Without noise the panel is exact and only the program's truncations are
// left. With noise, one reading decides each target: the program sums its
// first 100 pen-down passes, and at its pace all of them see the first record
// of the press again. Which record that is depends on how soon the program
// runs after the driver writes it, so the noisy rows hold the stylus still
// (--jitter 0): then every record carries only the panel's default noise, and
// any of them keeps the error within 2 pixels. With the stylus's default
// jitter on top, 58 seeds in 1000 go past 2 pixels.
const PanelCase kPanels[] = {
    {"a noise-free linear panel", "--noise 0 --jitter 0", 1, 1, 1},
    {"a noise-free 10-bit panel", "--bits 10 --noise 0 --jitter 0", 1, 1, 1},
    {"a noise-free panel with both axes backwards", "--flip-x --flip-y --noise 0 --jitter 0", 1, -1, -1},
    {"the default noise", "--jitter 0", 2, 1, 1},
    {"the default noise, an x axis that runs backwards", "--flip-x --jitter 0", 2, -1, 1},
    {"the default noise, a y axis that runs backwards, both axes offset",
     "--flip-y --offset-x 150 --offset-y -120 --jitter 0", 2, 1, -1},
    {"the default noise on another seed, both axes backwards", "--flip-x --flip-y --seed 7 --jitter 0", 2, -1, -1},
};

TEST(SimulatedPanel, ScriptedCalibrationMapsThePanelOntoTheScreen) {
    for (const PanelCase& row : kPanels) {
        SCOPED_TRACE(row.name);
        PanelRun panelRun = RunPanel(row.options);
        const SandboxResult& run = panelRun.sandbox;
        REQUIRE_SANDBOX(run);
        EXPECT_EQ(run.status, kMenuStandInStatus) << run.stderrText << panelRun.progress;
        Report report = ReportOn(run, row.options);
        ASSERT_TRUE(report.stored) << "no calibration stored, or not seven numbers: \"" << run.pointercal << "\"\n"
                                   << panelRun.progress;
        const panel::Calibration& k = report.calibration;
        EXPECT_EQ(k.a > 0 ? 1 : -1, row.scaleSignX) << "x scale " << k.a;
        EXPECT_EQ(k.e > 0 ? 1 : -1, row.scaleSignY) << "y scale " << k.e;
        ASSERT_GE(report.largest, 0) << "the report says no accuracy:\n" << report.text;
        EXPECT_LE(report.largest, row.largestError) << report.text;
        EXPECT_LE(report.mean, report.largest) << report.text;
    }
}

// ---- screenshots ----

struct ShotCase {
    const char* file;
    const char* atFirst;   // SquareState at the first target, (30, 30)
    const char* atSecond;  // and at the second, (289, 209)
};

const ShotCase kShots[] = {
    {"1-first-target.png", "square", "none"},
    {"2-second-target.png", "none", "square"},
    {"3-finished.png", "none", "none"},
};

// The exit-hold library keeps the last view up until it has been taken.
std::vector<std::string> WindowEnvironment(const XServer& server, const std::string& holdFolder) {
    std::vector<std::string> env = {"DISPLAY=" + server.display, "SDL_VIDEODRIVER=x11"};
    if (!holdFolder.empty()) {
        for (const std::string& preload : ExitHoldPreload()) env.push_back(preload);
        env.push_back("EXIT_HOLD_DIR=" + holdFolder);
    }
    return env;
}

TEST(SimulatedPanel, ScreenshotsShowEachStepOfTheWindow) {
    REQUIRE_WINDOWED_BINARY();
    REQUIRE_EXIT_HOLD();
    XServer server = StartXServer();
    REQUIRE_XSERVER(server);
    std::string folder = NewTempFolder("shots");
    ASSERT_FALSE(folder.empty());
    std::string shots = folder + "/shots", hold = folder + "/hold";
    ASSERT_EQ(system(("mkdir -p " + shots + " " + hold).c_str()), 0);
    PanelRun panelRun = RunPanel("--display " + server.display + " --shots " + shots + " --exit-hold " + hold,
                                 WindowEnvironment(server, hold));
    StopXServer(server);
    const SandboxResult& run = panelRun.sandbox;
    REQUIRE_SANDBOX(run);
    const std::string& progress = panelRun.progress;
    EXPECT_EQ(run.status, kMenuStandInStatus) << run.stderrText;
    for (const ShotCase& row : kShots) {
        SCOPED_TRACE(row.file);
        std::string path = shots + "/" + row.file;
        Picture picture = PictureOfFile(path);
        ASSERT_EQ(std::to_string(picture.width) + "x" + std::to_string(picture.height), "320x240")
            << "no 320x240 picture at " << path << "\n"
            << progress;
        EXPECT_EQ(SquareState(picture, TargetPoint(FirstTarget, kDefaultMargin)), row.atFirst) << "around (30, 30)";
        EXPECT_EQ(SquareState(picture, TargetPoint(SecondTarget, kDefaultMargin)), row.atSecond) << "around (289, 209)";
    }
    EXPECT_TRUE(run.hasPointercal) << progress;
    system(("rm -rf " + folder).c_str());
}

// ---- by hand ----

// What the panel says before each press, once the program has drawn the
// square and a user's pause has passed (tools/simpanel/by_hand.cpp).
const char* const kPressNow = "simpanel: by hand: press the ";

// Presses each square with the mouse the way a person would, each once the
// panel has said to: the program has read its device and drawn the square
// by then, so a press is never taken for a stylus resting at the start or
// one made before its target. Gives up only when the run has ended first.
void PressSquaresWithTheMouse(const std::string& display, const std::string& progress,
                              const std::atomic<bool>& runEnded) {
    std::string window;
    size_t pressed = 0;
    for (CalibrationStep step : {FirstTarget, SecondTarget}) {
        while (CountOf(CommandOutput("cat " + progress + " 2>/dev/null"), kPressNow) <= pressed) {
            if (runEnded) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pressed++;
        if (window.empty()) {
            window = CommandOutput("DISPLAY=" + display +
                                   " xdotool search --onlyvisible --classname '^touchtest$' 2>/dev/null");
            window = window.substr(0, window.find('\n'));
            if (window.empty()) return;
        }
        ScreenPoint target = TargetPoint(step, kDefaultMargin);
        system(("DISPLAY=" + display + " xdotool mousemove --window " + window + " " + std::to_string(target.x) + " " +
                std::to_string(target.y) + " mousedown 1 sleep 0.3 mouseup 1 >/dev/null 2>&1")
                   .c_str());
    }
}

TEST(SimulatedPanel, ByHandTheMouseCalibratesTheWindow) {
    REQUIRE_WINDOWED_BINARY();
    XServer server = StartXServer();
    REQUIRE_XSERVER(server);
    std::string progressFile = NewTempFolder("hand") + "/progress";
    std::atomic<bool> runEnded{false};
    std::thread hand(PressSquaresWithTheMouse, server.display, progressFile, std::cref(runEnded));
    PanelRun panelRun = RunPanel("--by-hand --display " + server.display, WindowEnvironment(server, ""), progressFile);
    runEnded = true;
    hand.join();
    StopXServer(server);
    const SandboxResult& run = panelRun.sandbox;
    REQUIRE_SANDBOX(run);
    const std::string& progress = panelRun.progress;
    EXPECT_EQ(run.status, kMenuStandInStatus) << run.stderrText << progress;
    Report report = ReportOn(run, "");
    ASSERT_TRUE(report.stored) << "no calibration stored: \"" << run.pointercal << "\"\n" << progress;
    EXPECT_GT(report.calibration.a, 0);
    EXPECT_GT(report.calibration.e, 0);
    // The pointer sat on pixel (30, 30), half a pixel from the square's centre.
    // Each press draws its noise from a seed of its own, so neither how many
    // records the first press lasted nor how many of them the loop summed
    // under load moves the result: with the default seed any of the first ten
    // records of either press gives 1.41 px.
    EXPECT_LE(report.largest, 2) << report.text << progress;
}

// ---- the report's picture of the error ----
//
// Judged against the panel model's own error at every pixel: a colour for
// each error, the targets outlined, the legend below the screen's pixels,
// and one pixel's error worked out here by hand, read off the legend's bar.

using Colour = uint32_t;  // 0xRRGGBB

Colour ColourAt(const Picture& picture, int x, int y) {
    const unsigned char* rgb = &picture.rgb[static_cast<size_t>((y * picture.width + x) * 3)];
    return static_cast<Colour>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
}

int ColourDistance(Colour a, Colour b) {
    int distance = 0;
    for (int shift : {16, 8, 0}) distance += std::abs(static_cast<int>((a >> shift & 0xff) - (b >> shift & 0xff)));
    return distance;
}

// The legend's colour bar, as a person finds it below the screen: the
// longest run in a row of pixels each unlike its left neighbour.
std::vector<Colour> ScaleBar(const Picture& picture) {
    std::vector<Colour> longest;
    for (int y = kScreenHeight; y < picture.height; y++) {
        std::vector<Colour> run;
        for (int x = 0; x < picture.width; x++) {
            Colour colour = ColourAt(picture, x, y);
            if (!run.empty() && colour == run.back()) run.clear();
            run.push_back(colour);
            if (run.size() > longest.size()) longest = run;
        }
    }
    return longest;
}

// Where on the bar (0 its left end, 1 its right) the colour nearest `colour` is.
double PlaceOnBar(const std::vector<Colour>& bar, Colour colour) {
    size_t nearest = 0;
    for (size_t i = 0; i < bar.size(); i++) {
        if (ColourDistance(bar[i], colour) < ColourDistance(bar[nearest], colour)) nearest = i;
    }
    return static_cast<double>(nearest) / static_cast<double>(bar.size() - 1);
}

// Inside the outline of a target's mark (the square and two rings around it).
bool InMark(int x, int y) {
    for (CalibrationStep step : {FirstTarget, SecondTarget}) {
        ScreenPoint target = TargetPoint(step, kDefaultMargin);
        if (std::abs(x - target.x) <= kMarkerHalf + 2 && std::abs(y - target.y) <= kMarkerHalf + 2) return true;
    }
    return false;
}

struct MapCase {
    const char* name;
    const char* calibration;
    panel::Pixel known;  // a pixel whose error is worked out by hand
    double knownError;   // -1: none
};

const MapCase kMaps[] = {
    // The demo's: one noisy record per target stretches x; 0 or 1 pixel off.
    {"a stretched x axis", "5730 0 -1248450 0 4267 -867208 65536", {0, 0}, -1},
    {"a skewed calibration, up to 12 pixels off", "5500 100 -1248450 -50 4267 -867208 65536", {0, 0}, -1},
    // The demo's moved 20 px right (c + 20 x 65536). Pixel (160, 120) of the
    // default 12-bit panel reads x = round(205 + 3685 x 160.5 / 320) = 2053 and
    // y = round(205 + 3685 x 120.5 / 240) = 2055, which map to
    // ((5730 x 2053 + 62270) / 65536, (4267 x 2055 - 867208) / 65536) = (180, 120):
    // 20 px off.
    {"the demo's moved 20 px to the right", "5730 0 62270 0 4267 -867208 65536", {160, 120}, 20},
};

TEST(SimulatedPanelReport, PicturesTheErrorAtEveryPixel) {
    std::string folder = NewTempFolder("map");
    ASSERT_FALSE(folder.empty());
    for (const MapCase& row : kMaps) {
        SCOPED_TRACE(row.name);
        std::ofstream(folder + "/pointercal") << row.calibration;
        std::string map = folder + "/map.png";
        std::string report =
            CommandOutput(ToolPath("simpanel") + " --report " + folder + "/pointercal --error-map " + map);
        EXPECT_NE(report.find("pictured in " + map), std::string::npos) << report;
        Picture picture = PictureOfFile(map);
        ASSERT_EQ(picture.width, kScreenWidth) << report;
        ASSERT_GT(picture.height, kScreenHeight) << "no strip below the screen for the legend\n" << report;

        // On the screen's pixels, every one outside the targets' marks is in
        // the colour of its error: the legend hides none of them.
        panel::Calibration calibration = {};
        ASSERT_TRUE(panel::ParseCalibration(row.calibration, calibration));
        std::map<long, Colour> colourOfError;  // error in thousandths of a pixel
        int unlike = 0;
        for (int y = 0; y < kScreenHeight; y++) {
            for (int x = 0; x < kScreenWidth; x++) {
                if (InMark(x, y)) continue;
                long error = std::lround(panel::ErrorAt(panel::DefaultPanel(), calibration, {x, y}) * 1000);
                auto known = colourOfError.emplace(error, ColourAt(picture, x, y));
                unlike += known.first->second != ColourAt(picture, x, y);
            }
        }
        EXPECT_EQ(unlike, 0) << "pixels of one error in another colour than the first of that error";
        ASSERT_GE(colourOfError.size(), 2u);
        EXPECT_NE(colourOfError.begin()->second, colourOfError.rbegin()->second)
            << "the least and the largest error in one colour";

        // The ring just outside each white square's place is white.
        for (CalibrationStep step : {FirstTarget, SecondTarget}) {
            ScreenPoint target = TargetPoint(step, kDefaultMargin);
            int left = target.x - kMarkerHalf - 1, top = target.y - kMarkerHalf - 1;
            int side = kMarkerSize + 2, white = 0;
            for (int i = 0; i < side; i++) {
                white += IsWhite(picture, left + i, top) + IsWhite(picture, left + i, top + side - 1) +
                         IsWhite(picture, left, top + i) + IsWhite(picture, left + side - 1, top + i);
            }
            EXPECT_EQ(white, 4 * side) << "target " << step << " not outlined";
        }

        // The known pixel's colour, found on the bar, against the scale the
        // report gives.
        if (row.knownError < 0) continue;
        std::smatch scale;
        ASSERT_TRUE(std::regex_search(report, scale, std::regex("from 0 to ([0-9.]+) px"))) << report;
        std::vector<Colour> bar = ScaleBar(picture);
        ASSERT_GE(bar.size(), 50u) << "no colour bar below the screen";
        double place = PlaceOnBar(bar, ColourAt(picture, row.known.x, row.known.y));
        EXPECT_NEAR(place * std::stod(scale[1]), row.knownError, 0.5)
            << "pixel (" << row.known.x << ", " << row.known.y << ") on a bar of " << bar.size() << " colours";
    }
    system(("rm -rf " + folder).c_str());
}

}  // namespace
