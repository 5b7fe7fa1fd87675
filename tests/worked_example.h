// The calibration most tests tell: the first target's readings average
// (300, 200), the second's (3800, 3700); with the default margin the targets
// are (30, 30) and (289, 209), and the program stores these coefficients.
#pragma once

#include <cstdint>
#include <string>

#include "coefficients.h"

// A raw reading of the panel.
struct RawPoint {
    uint16_t x, y;
};

constexpr RawPoint kFirstPress = {300, 200};
constexpr RawPoint kSecondPress = {3800, 3700};
constexpr CalibrationCoefficients kWorkedExample = {4849, 0, 511380, 0, 3351, 1295880, 65536};
// The calibration file it gives.
inline const std::string kWorkedExampleFile = CoefficientsText(kWorkedExample);
