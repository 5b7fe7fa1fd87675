// CalibrationCoefficients in tests: compared field by field, shown as the
// seven numbers a calibration file holds, and the values a run starts with.
#pragma once

#include <ostream>
#include <string>

#include "calibration.h"

inline bool operator==(const CalibrationCoefficients& l, const CalibrationCoefficients& r) {
    return l.a == r.a && l.b == r.b && l.c == r.c && l.d == r.d && l.e == r.e && l.f == r.f && l.divisor == r.divisor;
}
inline bool operator!=(const CalibrationCoefficients& l, const CalibrationCoefficients& r) {
    return !(l == r);
}

// "a b c d e f divisor": the seven numbers one space apart, no line end.
inline std::string CoefficientsText(const CalibrationCoefficients& k) {
    std::string text;
    for (int32_t n : {k.a, k.b, k.c, k.d, k.e, k.f, k.divisor}) {
        text += (text.empty() ? "" : " ") + std::to_string(n);
    }
    return text;
}

// So that a failure shows all seven.
inline void PrintTo(const CalibrationCoefficients& k, std::ostream* out) {
    *out << CoefficientsText(k);
}

// What the state record holds until a calibration completes: the identity.
constexpr CalibrationCoefficients kInitialCoefficients = {1, 0, 0, 0, 1, 0, 1};
