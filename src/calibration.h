// The state of one run and the two-target calibration procedure.
#pragma once

#include <cstdint>

#include "screen_geometry.h"
#include "touch_device.h"

struct SDL_Surface;

// The numbers appear in the trace lines.
enum CalibrationStep : int32_t {
    Mapping = 0,       // at creation and after completion: a touch moves the pointer
    FirstTarget = 1,   // collecting the target near the top-left corner
    SecondTarget = 2,  // collecting the target near the bottom-right corner
};

// screen X = (a*x + b*y + c) / divisor, screen Y = (d*x + e*y + f) / divisor
struct CalibrationCoefficients {
    int32_t a, b, c, d, e, f, divisor;
};

struct ScreenPoint {
    int32_t x, y;
};

constexpr int32_t kDefaultMargin = 30;  // pixels from the screen's edges to each target point

// The point a target step asks the user to press: `margin` pixels in from the
// top-left corner, then from the bottom-right one. Mapping has no target and
// gives (0, 0).
constexpr ScreenPoint TargetPoint(CalibrationStep step, int32_t margin) {
    switch (step) {
    case FirstTarget:
        return {margin, margin};
    case SecondTarget:
        return {kScreenWidth - 1 - margin, kScreenHeight - 1 - margin};
    case Mapping:
        break;
    }
    return {0, 0};
}

constexpr int32_t kSampleLimit = 100;  // samples summed per target at most
constexpr int32_t kEmptySum = -1;      // a negative sum means "nothing summed"

// A press counts for a target only if its first pen-down record is read at
// least this long after the target was drawn. Nobody answers a new square
// sooner (a deliberate touch takes well over 150 ms), while what is stale
// arrives at once: the tap that started the program, a resting stylus, a
// press held across a restart, a bounce of the last lift.
constexpr uint32_t kPressWindowMs = 100;

struct CalibrationState {
    bool quitRequested = false;
    bool calibrated = false;
    bool started = false;
    bool redrawPending = false;
    bool penWasDown = false;
    // The press under way counts for nothing, its lift included, and the next
    // press counts: it was under way at start-up or across a restart, or it
    // began less than kPressWindowMs after its target was drawn.
    bool waitingForLift = false;
    CalibrationStep step = Mapping;
    int32_t margin = kDefaultMargin;
    int32_t firstSumX = kEmptySum, firstSumY = kEmptySum;
    int32_t secondSumX = kEmptySum, secondSumY = kEmptySum;
    int32_t sampleCount = 0;
    uint32_t targetDrawnAt = 0;  // TouchClockMs() when the target was last drawn
    CalibrationCoefficients coefficients = {1, 0, 0, 0, 1, 0, 1};
    TouchSample sample = {0, 0, 0, 0};
    int touchFd = -1;
    SDL_Surface* bodyImage = nullptr;
    SDL_Surface* commentImage = nullptr;
};

// Start-up, once the device is open: what the driver holds was touched
// before any target was drawn, and is dropped; a press still under way then
// counts for nothing.
void DropEarlyTouches(CalibrationState& state);

// A target has just been drawn anew: from now on its window runs.
void OpenPressWindow(CalibrationState& state);

// Back to the first target: its sums emptied, a redraw asked for, cursor
// hidden. A press held across it counts for nothing.
void RestartCalibration(CalibrationState& state);

// A pen-down record: summed for the current target, or in Mapping moves the
// pointer; nothing at all while waiting for a lift, or when it is the first
// of a press that began within kPressWindowMs of its target's drawing (then
// that press counts for nothing). Once calibrated, nothing is too early.
void HandlePenDown(CalibrationState& state, const TouchSample& sample);

// The first record that is not pen-down after a press: accepts the target
// being collected when it has samples, or ends the wait for a lift.
void HandlePenUp(CalibrationState& state);

// Fills `coefficients` from the two averages. Returns false, leaving them as
// they were, when the averages give no usable calibration: equal on an axis,
// or a result that does not fit in 32 bits.
bool ComputeCoefficients(CalibrationState& state);

// A raw reading through the coefficients, in wrapping 32-bit arithmetic.
ScreenPoint MapTouchToScreen(const CalibrationCoefficients& coefficients, int32_t x, int32_t y);
