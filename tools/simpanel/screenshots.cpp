/*
 * Watches the program's window until a step can be recognised in its picture, then saves that
 * picture as a PNG. StartShots comes first and its Shots is passed to the other calls, which
 * return at once when the window is 0. Steps are told apart by the white squares alone, so the
 * calls have to follow the program's own order: first target, second target, finished. A view that
 * is missed or a file that cannot be written is only reported, and the run goes on.
 */
#include "screenshots.h"

#include "../exit_hold.h"
#include "../panel_model.h"
#include "../tool_support.h"
#include "png_writer.h"
#include "progress.h"
#include "screen_capture.h"

namespace {

constexpr long kViewTimeoutMs = 10000;  // for a step to appear
constexpr long kWaitStepMs = 10;
constexpr int kWhiteLevel = 0xF0;  // 0xFFFF in 5-6-5 comes back as (248, 252, 248)

// The whole white square of `step`'s target is there.
bool ShowsSquare(const Image& view, CalibrationStep step) {
    ScreenPoint target = TargetPoint(step, kDefaultMargin);
    int left = target.x - kMarkerHalf, top = target.y - kMarkerHalf;
    for (int row = top; row < top + kMarkerSize; row++) {
        for (int column = left; column < left + kMarkerSize; column++) {
            // PixelAt checks no bounds: the view must be one that TakeView has filled, and the
            // square must lie wholly inside it.
            const Rgb& p = PixelAt(view, column, row);
            if (p.r < kWhiteLevel || p.g < kWhiteLevel || p.b < kWhiteLevel) return false;
        }
    }
    return true;
}

bool ShowsStep(const Image& view, ScreenStep step) {
    switch (step) {
    case ScreenStep::FirstTarget:
        return ShowsSquare(view, FirstTarget);
    case ScreenStep::SecondTarget:
        return ShowsSquare(view, SecondTarget);
    case ScreenStep::Finished:
        // True of any picture without the two complete squares, so it means the end only once the
        // second target has been up.
        return !ShowsSquare(view, FirstTarget) && !ShowsSquare(view, SecondTarget);
    }
    return false;
}

const char* ShotName(ScreenStep step) {
    switch (step) {
    case ScreenStep::FirstTarget:
        return "1-first-target.png";
    case ScreenStep::SecondTarget:
        return "2-second-target.png";
    case ScreenStep::Finished:
        return "3-finished.png";
    }
    return "";
}

void SaveShot(const Shots& shots, ScreenStep step, const Image& view) {
    std::string path = shots.folder + "/" + ShotName(step);
    if (WritePng(path, view)) {
        Say("screenshot %s", path.c_str());
    } else {
        Say("cannot write %s", path.c_str());
    }
}

// The finished view, taken the moment it is shown, before it goes.
void CatchFinished(const Shots& shots) {
    Image view;
    bool gone = false;
    auto shown = [&] {
        // A window that is gone ends the wait at once instead of using up the timeout; the flag
        // then tells this outcome from a view that was caught.
        gone = !TakeView(shots.display, shots.window, view);
        return gone || ShowsStep(view, ScreenStep::Finished);
    };
    // Polls every 1 ms instead of kWaitStepMs, because the view may last for a single pass of the
    // program.
    if (WaitUntil(shown, kViewTimeoutMs, 1) && !gone) {
        SaveShot(shots, ScreenStep::Finished, view);
    } else {
        Say("the finished view went by before it could be taken (no --exit-hold)");
    }
}

// The program waits at its exit until the view is taken.
void TakeHeldView(const Shots& shots, const std::string& holdFolder) {
    std::string exiting = holdFolder + "/" + kExitingFile;
    Image view;
    if (!WaitUntil([&] { return PathExists(exiting.c_str()); }, kViewTimeoutMs, kWaitStepMs)) {
        Say("the program did not reach its exit within %ld ms", kViewTimeoutMs);
    } else if (!TakeView(shots.display, shots.window, view)) {
        Say("the window was gone at the exit");
    } else {
        // Saved before it is judged, so that an unexpected last view is kept as a picture too.
        SaveShot(shots, ScreenStep::Finished, view);
        if (!ShowsStep(view, ScreenStep::Finished)) Say("the last view still shows a square");
    }
    // Reached on every path, failed ones included, since the program waits for this file. It has
    // to come after TakeView, as the window may go once the file exists.
    CreateMarkFile((holdFolder + "/" + kReleasedFile).c_str());
}

}  // namespace

Shots StartShots(const std::string& folder, const std::string& displayName) {
    Shots shots;
    shots.folder = folder;
    // Stores the display and tests it in one expression. Without a folder the display is not
    // opened at all, and the window stays 0.
    if (!folder.empty() && (shots.display = OpenDisplay(displayName))) {
        shots.window = WaitForProgramWindow(shots.display);
    }
    return shots;
}

void ShootWhenShown(const Shots& shots, ScreenStep step) {
    if (!shots.window) return;
    Image view;
    // A failed TakeView counts as not shown yet and is tried again until the time is up, unlike in
    // CatchFinished. The view that passes the test is the one saved, with no second capture that
    // could show a later step.
    auto shown = [&] { return TakeView(shots.display, shots.window, view) && ShowsStep(view, step); };
    if (WaitUntil(shown, kViewTimeoutMs, kWaitStepMs)) {
        SaveShot(shots, step, view);
    } else {
        Say("the screen did not show %s within %ld ms", ShotName(step), kViewTimeoutMs);
    }
}

void ShootFinished(const Shots& shots, const std::string& holdFolder) {
    if (!shots.window) return;
    // Without a folder there is no file to wait for or to release the program with, so the view
    // has to be caught as it passes.
    if (holdFolder.empty()) {
        CatchFinished(shots);
    } else {
        TakeHeldView(shots, holdFolder);
    }
}
