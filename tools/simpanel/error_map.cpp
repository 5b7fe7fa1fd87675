#include "error_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap_font.h"

namespace {

constexpr Rgb kInk = {255, 255, 255};
constexpr Rgb kShadow = {0, 0, 0};
constexpr Rgb kLegendBackground = {40, 40, 40};
constexpr int kLegendHeight = 48;

// Dark blue for no error to yellow for the scale's top, evenly spaced in
// lightness so that the order of the colours reads without the legend too.
constexpr Rgb kScale[] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
constexpr int kScaleSteps = sizeof kScale / sizeof kScale[0] - 1;

unsigned char Blend(unsigned char from, unsigned char to, double share) {
    return static_cast<unsigned char>(std::lround(from + (to - from) * share));
}

// `share` 0 to 1 of the scale (beyond it: its ends).
Rgb ScaleColour(double share) {
    double place = std::clamp(share, 0.0, 1.0) * kScaleSteps;
    int step = std::min(static_cast<int>(place), kScaleSteps - 1);
    double within = place - step;
    const Rgb& from = kScale[step];
    const Rgb& to = kScale[step + 1];
    return {Blend(from.r, to.r, within), Blend(from.g, to.g, within), Blend(from.b, to.b, within)};
}

// A round number at or above `largest`, at least 1 pixel: the scale's top.
// Whole pixels up to 10, then steps of half a power of ten (15, 20, ... 150).
double ScaleTop(double largest) {
    if (largest <= 10) return std::max(1.0, std::ceil(largest));
    double step = std::pow(10, std::floor(std::log10(largest))) / 2;
    return std::ceil(largest / step) * step;
}

void FillRect(Image& image, int left, int top, int width, int height, Rgb colour) {
    for (int y = top; y < top + height; y++) {
        for (int x = left; x < left + width; x++) {
            if (Contains(image, x, y)) PixelAt(image, x, y) = colour;
        }
    }
}

void OutlineRect(Image& image, int left, int top, int width, int height, Rgb colour) {
    FillRect(image, left, top, width, 1, colour);
    FillRect(image, left, top + height - 1, width, 1, colour);
    FillRect(image, left, top, 1, height, colour);
    FillRect(image, left + width - 1, top, 1, height, colour);
}

// Where the white square was, outlined in white and black so that it shows
// on every colour of the scale.
void MarkTarget(Image& image, CalibrationStep step) {
    ScreenPoint target = TargetPoint(step, kDefaultMargin);
    int left = target.x - kMarkerHalf, top = target.y - kMarkerHalf;
    OutlineRect(image, left - 1, top - 1, kMarkerSize + 2, kMarkerSize + 2, kInk);
    OutlineRect(image, left - 2, top - 2, kMarkerSize + 4, kMarkerSize + 4, kShadow);
    FillRect(image, target.x, target.y, 1, 1, kInk);  // the target point itself
}

constexpr int kBarWidth = 121;
constexpr int kBarHeight = 8;
constexpr int kPadding = 5;
constexpr int kLineGap = 2;

std::string Tick(double value) {
    char text[16];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

// The bar of the scale from 0 to `top` pixels with three ticks, its top-left
// corner at (x, y).
void DrawScaleBar(Image& image, int x, int y, double top) {
    for (int column = 0; column < kBarWidth; column++) {
        FillRect(image, x + column, y, 1, kBarHeight, ScaleColour(column / (kBarWidth - 1.0)));
    }
    y += kBarHeight + 3;
    for (int tick = 0; tick <= 2; tick++) {
        std::string label = Tick(top * tick / 2);
        int at = x + (kBarWidth - 1) * tick / 2;
        FillRect(image, at, y - 3, 1, 2, kInk);
        int labelLeft = std::clamp(at - TextWidth(label.c_str()) / 2, x, x + kBarWidth - TextWidth(label.c_str()));
        DrawText(image, labelLeft, y, label.c_str(), kInk);
    }
}

// The legend, in a strip below the screen's area so that it hides none of
// it: what the colour measures, its scale, and what the outlines are.
void DrawLegend(Image& image, double top) {
    FillRect(image, 0, kScreenHeight, image.width, kLegendHeight, kLegendBackground);
    int x = kPadding, y = kScreenHeight + kPadding;
    DrawText(image, x, y, "colour: px from the pixel the stylus touched to", kInk);
    y += kGlyphHeight + kLineGap;
    DrawText(image, x, y, "where the stored calibration puts its reading", kInk);
    y += kGlyphHeight + kPadding;
    DrawScaleBar(image, x, y, top);
    int sampleLeft = x + kBarWidth + 4 * kPadding;
    OutlineRect(image, sampleLeft, y - 2, kMarkerSize + 2, kMarkerSize + 2, kInk);
    DrawText(image, sampleLeft + kMarkerSize + 2 + kPadding, y, "the two targets", kInk);
}

}  // namespace

ErrorMap DrawErrorMap(const panel::Panel& model, const panel::Calibration& calibration) {
    ErrorMap map = {BlankImage(kScreenWidth, kScreenHeight + kLegendHeight, kShadow), 0, {0, 0}, 0, 0};
    std::vector<double> errors(map.picture.pixels.size());
    for (int y = 0; y < kScreenHeight; y++) {
        for (int x = 0; x < kScreenWidth; x++) {
            double error = panel::ErrorAt(model, calibration, {x, y});
            errors[static_cast<size_t>(y * kScreenWidth + x)] = error;
            if (error > map.largest) {
                map.largest = error;
                map.worst = {x, y};
            }
            map.exactLargest = std::max(map.exactLargest, panel::ExactErrorAt(model, calibration, {x, y}));
        }
    }
    double top = ScaleTop(map.largest);
    map.scaleTop = top;
    for (int y = 0; y < kScreenHeight; y++) {
        for (int x = 0; x < kScreenWidth; x++) {
            PixelAt(map.picture, x, y) = ScaleColour(errors[static_cast<size_t>(y * kScreenWidth + x)] / top);
        }
    }
    MarkTarget(map.picture, FirstTarget);
    MarkTarget(map.picture, SecondTarget);
    DrawLegend(map.picture, top);
    return map;
}
