// The simulated resistive panel: what it reads for a point of the screen, the
// noise on its readings, and how well a stored calibration maps its readings
// back onto the screen. Header-only, so that the simulated panel and its tests
// share this one model. The screen and its target points are the program's
// (src/screen_geometry.h, src/calibration.h); reading a calibration file back
// is done here, independently of the program, as a reader on the device does.
//
// Screen positions are continuous: pixel p covers [p, p + 1). The white square
// of a target covers the ten pixels from target - 5, so its centre is the
// target point itself, (30, 30) or (289, 209).
#pragma once

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "../src/calibration.h"

namespace panel {

struct Spot {
    double x, y;
};

// The centre of the white square of a target step, where a stylus aims.
constexpr Spot TargetSpot(CalibrationStep step) {
    return {static_cast<double>(TargetPoint(step, kDefaultMargin).x),
            static_cast<double>(TargetPoint(step, kDefaultMargin).y)};
}

constexpr int kDefaultBits = 12;
constexpr int kMaxBits = 16;            // the record's fields are 16 bits wide
constexpr double kEdgeInset = 0.05;     // the panel's sensing area overhangs the display a little
constexpr double kDefaultNoise = 4.0;   // raw units, one standard deviation
constexpr double kDefaultJitter = 0.5;  // pixels, one standard deviation
constexpr uint32_t kDefaultSeed = 1;

// One axis of the panel: a straight line from the reading at the screen's
// left (top) edge to the reading at its right (bottom) edge.
struct Axis {
    double atStart;
    double atEnd;  // below atStart: the axis runs backwards
    double offset;
};

struct Panel {
    int bits;
    Axis x, y;
    double noise;
};

inline int FullScale(int bits) {
    return (1 << bits) - 1;
}

// A 12-bit panel (or `bits`) whose readings span 5% to 95% of the scale over
// the screen on both axes, forwards, without offset.
inline Panel DefaultPanel(int bits = kDefaultBits) {
    double low = std::round(FullScale(bits) * kEdgeInset);
    double high = std::round(FullScale(bits) * (1 - kEdgeInset));
    return {bits, {low, high, 0}, {low, high, 0}, kDefaultNoise};
}

// Gaussian numbers from a seed. Box-Muller over the standard engine, so the
// same seed gives the same run with any standard library.
struct Noise {
    std::mt19937 engine;
    bool hasSpare;
    double spare;
};

inline Noise SeedNoise(uint32_t seed) {
    return {std::mt19937(seed), false, 0};
}

inline double Gaussian(Noise& noise, double sigma) {
    if (noise.hasSpare) {
        noise.hasSpare = false;
        return noise.spare * sigma;
    }
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kScale = 4294967296.0;  // the engine gives 32 bits
    double u1 = (static_cast<double>(noise.engine()) + 0.5) / kScale;
    double u2 = (static_cast<double>(noise.engine()) + 0.5) / kScale;
    double radius = std::sqrt(-2 * std::log(u1));
    noise.spare = radius * std::sin(kTwoPi * u2);
    noise.hasSpare = true;
    return radius * std::cos(kTwoPi * u2) * sigma;
}

// The reading of one axis at `position` on a screen side `length` pixels
// long, with `error` raw units added; the converter clamps to its scale.
inline uint16_t AxisReading(const Axis& axis, int bits, double position, int length, double error) {
    double value = axis.atStart + (axis.atEnd - axis.atStart) * position / length + axis.offset + error;
    double clamped = std::fmin(std::fmax(std::round(value), 0), FullScale(bits));
    return static_cast<uint16_t>(clamped);
}

struct Reading {
    uint16_t x, y;
};

// What the panel reads for a touch at `spot`; `noise` null: noise-free.
inline Reading ReadPanel(const Panel& panel, Spot spot, Noise* noise) {
    double errorX = noise ? Gaussian(*noise, panel.noise) : 0;
    double errorY = noise ? Gaussian(*noise, panel.noise) : 0;
    return {AxisReading(panel.x, panel.bits, spot.x, kScreenWidth, errorX),
            AxisReading(panel.y, panel.bits, spot.y, kScreenHeight, errorY)};
}

// The seven numbers of a calibration file: X = (a*x + b*y + c) / divisor,
// Y = (d*x + e*y + f) / divisor.
struct Calibration {
    int32_t a, b, c, d, e, f, divisor;
};

// Seven decimal integers separated by blanks, as the program writes them; a
// trailing line end is allowed. False for anything else or a zero divisor.
inline bool ParseCalibration(const std::string& text, Calibration& calibration) {
    int32_t* fields[] = {&calibration.a, &calibration.b, &calibration.c,      &calibration.d,
                         &calibration.e, &calibration.f, &calibration.divisor};
    const char* at = text.c_str();
    for (int32_t* field : fields) {
        char* end = nullptr;
        errno = 0;
        long value = strtol(at, &end, 10);
        if (end == at || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
            return false;
        }
        *field = static_cast<int32_t>(value);
        at = end;
    }
    while (*at == ' ' || *at == '\n' || *at == '\r') {
        at++;
    }
    return *at == '\0' && static_cast<size_t>(at - text.c_str()) == text.size() && calibration.divisor != 0;
}

struct Pixel {
    int32_t x, y;
};

// A raw reading through the file's numbers the way a reader on the device
// does it: 32-bit products and sums that wrap, division truncating to zero.
inline int32_t MapAxis(int32_t k1, int32_t k2, int32_t k3, int32_t divisor, int32_t x, int32_t y) {
    uint32_t sum = static_cast<uint32_t>(k1) * static_cast<uint32_t>(x) +
                   static_cast<uint32_t>(k2) * static_cast<uint32_t>(y) + static_cast<uint32_t>(k3);
    int32_t wrapped = static_cast<int32_t>(sum);
    if (divisor == -1) {
        return static_cast<int32_t>(0u - sum);  // INT32_MIN / -1 wraps too
    }
    return wrapped / divisor;
}

inline Pixel MapReading(const Calibration& k, int32_t x, int32_t y) {
    return {MapAxis(k.a, k.b, k.c, k.divisor, x, y), MapAxis(k.d, k.e, k.f, k.divisor, x, y)};
}

// The grid's lines on a side `length` pixels long: every kGridStep pixels,
// and the last pixel.
constexpr int kGridStep = 10;

inline int GridLines(int length) {
    return (length - 1) / kGridStep + ((length - 1) % kGridStep == 0 ? 1 : 2);
}

inline int GridLine(int index, int length) {
    return index * kGridStep < length ? index * kGridStep : length - 1;
}

struct Accuracy {
    double largest;  // pixels, from the touched pixel to the one its reading maps to
    double mean;
    Pixel worst;  // the touched pixel with the largest error
    int points;
};

// The distance in pixels from `touched` to the pixel that the noise-free
// reading of its centre maps to through `calibration`.
inline double ErrorAt(const Panel& panel, const Calibration& calibration, Pixel touched) {
    Reading raw = ReadPanel(panel, {touched.x + 0.5, touched.y + 0.5}, nullptr);
    Pixel mapped = MapReading(calibration, raw.x, raw.y);
    return std::hypot(static_cast<double>(mapped.x) - touched.x, static_cast<double>(mapped.y) - touched.y);
}

// The same before the program's division makes it whole pixels: from the
// centre of `touched` to where the exact quotients put the noise-free reading
// of it.
inline double ExactErrorAt(const Panel& panel, const Calibration& k, Pixel touched) {
    Spot centre = {touched.x + 0.5, touched.y + 0.5};
    Reading raw = ReadPanel(panel, centre, nullptr);
    double x = (static_cast<double>(k.a) * raw.x + static_cast<double>(k.b) * raw.y + k.c) / k.divisor;
    double y = (static_cast<double>(k.d) * raw.x + static_cast<double>(k.e) * raw.y + k.f) / k.divisor;
    return std::hypot(x - centre.x, y - centre.y);
}

// The error at each grid pixel.
inline Accuracy MeasureAccuracy(const Panel& panel, const Calibration& calibration) {
    Accuracy accuracy = {0, 0, {0, 0}, 0};
    double total = 0;
    for (int column = 0; column < GridLines(kScreenWidth); column++) {
        for (int row = 0; row < GridLines(kScreenHeight); row++) {
            Pixel touched = {GridLine(column, kScreenWidth), GridLine(row, kScreenHeight)};
            double error = ErrorAt(panel, calibration, touched);
            total += error;
            accuracy.points++;
            if (error > accuracy.largest) {
                accuracy.largest = error;
                accuracy.worst = touched;
            }
        }
    }
    accuracy.mean = total / accuracy.points;
    return accuracy;
}

}  // namespace panel
