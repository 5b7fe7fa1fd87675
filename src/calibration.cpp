// The two-target procedure.
//
//   step          record                      condition          next step     effects
//   any           RestartCalibration          pen up             FirstTarget   first sums emptied, redraw,
//                                                                              cursor hidden
//                                             pen down           FirstTarget   the same, and wait for the lift
//   any           target drawn                -                  (unchanged)   its window opens
//   any           pen down, waiting for lift  -                  (unchanged)   nothing, no trace
//   target step   first pen down of a press   read < 100 ms      (unchanged)   nothing, no trace; wait for
//                                             after the drawing,               the lift
//                                             not calibrated
//   any           first record not pen down,  -                  (unchanged)   the next press counts; no trace
//                 waiting for lift
//   FirstTarget   pen down                    -                  FirstTarget   sample summed (<= 100),
//                                                                              second sums emptied
//   FirstTarget   first record not pen down   first sums > 0     SecondTarget  averages kept, redraw
//   SecondTarget  pen down                    -                  SecondTarget  sample summed (<= 100)
//   SecondTarget  first record not pen down   second sums > 0    Mapping       coefficients, calibrated,
//                                             and usable                       redraw, cursor shown
//                                             not usable         FirstTarget   (no calibration: start over)
//   Mapping       pen down                    -                  Mapping       pointer moved to the mapped point
//
// A lift that finds the current sums empty only writes its traces.
//
// The run around it (the loop's pass):
//   - start-up drops what the driver holds, and waits for a lift when the pen was still
//     down then;
//   - the first pass restarts, so the first target is drawn before any record is evaluated;
//   - every drawing of a target opens its window (kPressWindowMs): the clock is read then
//     and at the first pen-down record of a press, and in no other pass (an idle one, or
//     one that counts a resting record again);
//   - a quit request is seen at the top of a pass: the pass that sets it still runs to its end;
//   - "calibrated" makes the next pass the last one: it redraws without a target, and a pen-down
//     record read in it moves the pointer (Mapping) once; then the loop ends and the file is written.
//
// A calibration is usable when every reading a record can carry (0..65535 on
// each axis) maps through it without leaving 32 bits, whatever order a reader
// adds the terms in. Each scale is then at most 32768 (half a pixel per raw
// unit), so the two averages must lie at least 518 raw units apart on x and
// 358 on y; at spreads near that, the far end of the raw range must still map
// within about 32768 pixels of the screen, so where the targets read matters
// too. A real panel spreads its targets over thousands of raw units.
#include "calibration.h"

#include <SDL/SDL.h>

#include <cstdio>
#include <limits>

namespace {

// Trace lines; the Korean words are EUC-KR bytes.
const char* const kTraceTouchDown = "touch down\n";
const char* const kTraceTouchDownStep[] = {
    "touch down calibration \xB0\xAA\xC0\xBA 0\n",  // "touch down calibration 값은 0"
    "touch down calibration \xB0\xAA\xC0\xBA 1\n",  // "touch down calibration 값은 1"
    "touch down calibration \xB0\xAA\xC0\xBA 2\n",  // "touch down calibration 값은 2"
};
const char* const kTraceLift = "next_calibration \xC0\xBA TRUE\n";  // "next_calibration 은 TRUE"
const char* const kTraceLiftFirst =
    "next_calibration \xC0\xBA TRUE calibration \xB0\xAA\xC0\xBA 1\n";  // "next_calibration 은 TRUE calibration 값은 1"
const char* const kTraceLiftSecond =
    "next_calibration \xC0\xBA TRUE calibration \xB0\xAA\xC0\xBA 2\n";  // "next_calibration 은 TRUE calibration 값은 2"

constexpr int32_t kFixedPointOne = 0x10000;

bool Fits32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// A 32-bit result, or "does not fit".
bool Fits32(int64_t value, int32_t& result) {
    if (!Fits32(value)) {
        return false;
    }
    result = static_cast<int32_t>(value);
    return true;
}

// The two's-complement value of 32 bits. Converting an unsigned value above
// INT32_MAX straight to int32_t is implementation-defined before C++20, so the
// sign bit is taken off first and its weight, -2^31, added back.
int32_t Wrap32(uint32_t value) {
    constexpr uint32_t kSignBit = 0x80000000u;
    if (value < kSignBit) {
        return static_cast<int32_t>(value);
    }
    return static_cast<int32_t>(value - kSignBit) + std::numeric_limits<int32_t>::min();
}

bool SumsEmpty(int32_t sumX, int32_t sumY) {
    return sumX < 0 || sumY < 0;
}

bool SumsPositive(int32_t sumX, int32_t sumY) {
    return sumX > 0 && sumY > 0;
}

// Sums stay within 100 * 65535, so the additions never wrap.
void AddSample(CalibrationState& state, int32_t& sumX, int32_t& sumY, int32_t x, int32_t y) {
    if (SumsEmpty(sumX, sumY)) {
        sumX = x;
        sumY = y;
        state.sampleCount = 1;
    } else if (state.sampleCount < kSampleLimit) {
        sumX += x;
        sumY += y;
        state.sampleCount++;
    }
}

void Average(const CalibrationState& state, int32_t& sumX, int32_t& sumY) {
    sumX /= state.sampleCount;
    sumY /= state.sampleCount;
}

// One axis, from the two target coordinates t1, t2 and the averages raw1, raw2:
// scale = one * (t1 - t2) / (raw1 - raw2), offset = one * t1 - scale * raw1.
bool ComputeAxis(int32_t target1, int32_t target2, int32_t raw1, int32_t raw2, int32_t& scale, int32_t& offset) {
    int32_t span, rawDelta, scaledTarget, scaledRaw1;
    if (!Fits32(int64_t{kFixedPointOne} * (int64_t{target1} - target2), span) ||
        !Fits32(int64_t{raw1} - raw2, rawDelta) || rawDelta == 0) {
        return false;
    }
    int32_t candidateScale = span / rawDelta;
    if (!Fits32(int64_t{kFixedPointOne} * target1, scaledTarget) ||
        !Fits32(int64_t{candidateScale} * raw1, scaledRaw1) || !Fits32(int64_t{scaledTarget} - scaledRaw1, offset)) {
        return false;
    }
    scale = candidateScale;
    return true;
}

// The smallest and largest reading a record can carry: its coordinates are 16 bits.
constexpr int64_t kReadingEnds[] = {0, 65535};

// k1*x + k2*y + k3 stays within 32 bits for every reading, in every order a
// reader may add the terms: each partial sum is linear in x and y, so it is
// largest and smallest at the corners of the readings' range.
bool AxisStaysWithin32Bits(int32_t k1, int32_t k2, int32_t k3) {
    for (int64_t x : kReadingEnds) {
        for (int64_t y : kReadingEnds) {
            int64_t termX = k1 * x, termY = k2 * y;
            if (!Fits32(termX) || !Fits32(termY) || !Fits32(termX + termY) || !Fits32(termX + k3) ||
                !Fits32(termY + k3) || !Fits32(termX + termY + k3)) {
                return false;
            }
        }
    }
    return true;
}

bool MappingStaysWithin32Bits(const CalibrationCoefficients& k) {
    return AxisStaysWithin32Bits(k.a, k.b, k.c) && AxisStaysWithin32Bits(k.d, k.e, k.f);
}

// Moves the procedure to `step`: a redraw for it, and the cursor hidden while
// a target is asked for, shown once the calibration maps the pointer.
void EnterStep(CalibrationState& state, CalibrationStep step) {
    state.step = step;
    state.redrawPending = true;
    SDL_ShowCursor(step == Mapping ? SDL_ENABLE : SDL_DISABLE);
}

void AcceptFirstTarget(CalibrationState& state) {
    Average(state, state.firstSumX, state.firstSumY);
    EnterStep(state, SecondTarget);
}

void AcceptSecondTarget(CalibrationState& state) {
    Average(state, state.secondSumX, state.secondSumY);
    if (!ComputeCoefficients(state)) {
        // Both targets at one raw position on an axis (a double tap), or a
        // mapping too steep for 32 bits: storing it would break the panel,
        // so ask again.
        RestartCalibration(state);
        return;
    }
    state.calibrated = true;
    EnterStep(state, Mapping);
}

// The clock is read here, at the first pen-down record of a press, and never
// in a pass that repeats a record. Compared as a difference: a wrap of the
// 32-bit milliseconds changes nothing.
bool TooSoonAfterTheDrawing(const CalibrationState& state) {
    return TouchClockMs() - state.targetDrawnAt < kPressWindowMs;
}

void MovePointer(const CalibrationState& state, int32_t x, int32_t y) {
    ScreenPoint point = MapTouchToScreen(state.coefficients, x, y);
    SDL_WarpMouse(static_cast<Uint16>(point.x), static_cast<Uint16>(point.y));
}

}  // namespace

void DropEarlyTouches(CalibrationState& state) {
    ReadWaitingRecords(state.touchFd, state.sample);
    state.waitingForLift = IsPenDown(state.sample);
}

void OpenPressWindow(CalibrationState& state) {
    state.targetDrawnAt = TouchClockMs();
}

void RestartCalibration(CalibrationState& state) {
    state.firstSumX = kEmptySum;
    state.firstSumY = kEmptySum;
    if (state.penWasDown) {
        // The press under way began before the first target was shown again;
        // without the wait it would become that target's average.
        state.penWasDown = false;
        state.waitingForLift = true;
    }
    EnterStep(state, FirstTarget);
}

void HandlePenDown(CalibrationState& state, const TouchSample& sample) {
    if (state.waitingForLift) {
        return;  // not evaluated, so no trace: the traces tell what the procedure did
    }
    if (!state.penWasDown && !state.calibrated && TooSoonAfterTheDrawing(state)) {
        state.waitingForLift = true;  // stale, or a bounce: this press counts for nothing
        return;
    }
    int32_t x = sample.x, y = sample.y;
    fputs(kTraceTouchDown, stdout);
    fputs(kTraceTouchDownStep[state.step], stdout);
    switch (state.step) {
    case FirstTarget:
        AddSample(state, state.firstSumX, state.firstSumY, x, y);
        state.secondSumX = kEmptySum;
        state.secondSumY = kEmptySum;
        break;
    case SecondTarget:
        AddSample(state, state.secondSumX, state.secondSumY, x, y);
        break;
    case Mapping:
        MovePointer(state, x, y);
        break;
    }
    state.penWasDown = true;
}

void HandlePenUp(CalibrationState& state) {
    if (state.waitingForLift) {
        state.waitingForLift = false;
        return;
    }
    fputs(kTraceLift, stdout);
    switch (state.step) {
    case FirstTarget:
        fputs(kTraceLiftFirst, stdout);
        if (SumsPositive(state.firstSumX, state.firstSumY)) {
            AcceptFirstTarget(state);
        }
        break;
    case SecondTarget:
        fputs(kTraceLiftSecond, stdout);
        if (SumsPositive(state.secondSumX, state.secondSumY)) {
            AcceptSecondTarget(state);
        }
        break;
    case Mapping:
        break;  // never reached by the loop: the completing lift clears penWasDown
    }
    state.penWasDown = false;
}

bool ComputeCoefficients(CalibrationState& state) {
    CalibrationCoefficients result = {0, 0, 0, 0, 0, 0, kFixedPointOne};
    ScreenPoint first = TargetPoint(FirstTarget, state.margin);
    ScreenPoint second = TargetPoint(SecondTarget, state.margin);
    if (!ComputeAxis(first.x, second.x, state.firstSumX, state.secondSumX, result.a, result.c) ||
        !ComputeAxis(first.y, second.y, state.firstSumY, state.secondSumY, result.e, result.f) ||
        !MappingStaysWithin32Bits(result)) {
        return false;
    }
    state.coefficients = result;
    return true;
}

ScreenPoint MapTouchToScreen(const CalibrationCoefficients& k, int32_t x, int32_t y) {
    // Unsigned arithmetic gives the defined modulo-2^32 results of the formulas.
    int32_t sumX = Wrap32(uint32_t(k.a) * uint32_t(x) + uint32_t(k.b) * uint32_t(y) + uint32_t(k.c));
    int32_t sumY = Wrap32(uint32_t(k.d) * uint32_t(x) + uint32_t(k.e) * uint32_t(y) + uint32_t(k.f));
    return {sumX / k.divisor, sumY / k.divisor};
}
