// The two-target procedure.
//
//   step          record                        condition            next step      effects
//   any           RestartCalibration            -                    FirstTarget    first sums emptied, redraw, cursor hidden
//   FirstTarget   pen down                      -                    FirstTarget    sample summed (<= 100), second sums emptied
//   FirstTarget   first record not pen down     first sums > 0       SecondTarget   averages kept, redraw
//   SecondTarget  pen down                      -                    SecondTarget   sample summed (<= 100)
//   SecondTarget  first record not pen down     second sums > 0      Mapping        coefficients, calibrated, redraw, cursor shown
//                                               and they fit         FirstTarget    (no calibration: start over)
//   Mapping       pen down                      -                    Mapping        pointer moved to the mapped point
//
// A lift that finds the current sums empty only writes its traces.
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
const char* const kTraceLiftStep[] = {
    nullptr,  // no second lift trace in Mapping
    "next_calibration \xC0\xBA TRUE calibration \xB0\xAA\xC0\xBA 1\n",  // "... 은 TRUE calibration 값은 1"
    "next_calibration \xC0\xBA TRUE calibration \xB0\xAA\xC0\xBA 2\n",  // "... 은 TRUE calibration 값은 2"
};

constexpr int32_t kFixedPointOne = 0x10000;

// A 32-bit result, or "does not fit".
bool Fits32(int64_t value, int32_t& result) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    result = static_cast<int32_t>(value);
    return true;
}

// Two's-complement wrap-around, defined for every input.
int32_t Wrap32(uint32_t value) {
    return static_cast<int32_t>(value);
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
        !Fits32(int64_t{candidateScale} * raw1, scaledRaw1) ||
        !Fits32(int64_t{scaledTarget} - scaledRaw1, offset)) {
        return false;
    }
    scale = candidateScale;
    return true;
}

void AcceptFirstTarget(CalibrationState& state) {
    Average(state, state.firstSumX, state.firstSumY);
    state.step = SecondTarget;
    state.redrawPending = true;
}

void AcceptSecondTarget(CalibrationState& state) {
    Average(state, state.secondSumX, state.secondSumY);
    if (!ComputeCoefficients(state)) {
        // Both targets at one raw position on an axis, or a scale too steep
        // for 32 bits: storing it would break the panel, so ask again.
        RestartCalibration(state);
        return;
    }
    state.calibrated = true;
    state.step = Mapping;
    state.redrawPending = true;
    SDL_ShowCursor(SDL_ENABLE);
}

void MovePointer(const CalibrationState& state, int32_t x, int32_t y) {
    ScreenPoint point = MapTouchToScreen(state.coefficients, x, y);
    SDL_WarpMouse(static_cast<Uint16>(point.x), static_cast<Uint16>(point.y));
}

}  // namespace

void RestartCalibration(CalibrationState& state) {
    state.firstSumX = kEmptySum;
    state.firstSumY = kEmptySum;
    state.redrawPending = true;
    state.step = FirstTarget;
    SDL_ShowCursor(SDL_DISABLE);
}

void HandlePenDown(CalibrationState& state, const TouchSample& sample) {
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
    fputs(kTraceLift, stdout);
    if (state.step != Mapping) {
        fputs(kTraceLiftStep[state.step], stdout);
    }
    if (state.step == FirstTarget && SumsPositive(state.firstSumX, state.firstSumY)) {
        AcceptFirstTarget(state);
    } else if (state.step == SecondTarget && SumsPositive(state.secondSumX, state.secondSumY)) {
        AcceptSecondTarget(state);
    }
    state.penWasDown = false;
}

bool ComputeCoefficients(CalibrationState& state) {
    CalibrationCoefficients result = {0, 0, 0, 0, 0, 0, kFixedPointOne};
    ScreenPoint first = TargetPoint(FirstTarget, state.margin);
    ScreenPoint second = TargetPoint(SecondTarget, state.margin);
    if (!ComputeAxis(first.x, second.x, state.firstSumX, state.secondSumX, result.a, result.c) ||
        !ComputeAxis(first.y, second.y, state.firstSumY, state.secondSumY, result.e, result.f)) {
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
