// The device's display, named once for the program and for the tools that
// simulate what it shows.
#pragma once

#include <cstdint>

constexpr int32_t kScreenWidth = 320;
constexpr int32_t kScreenHeight = 240;
constexpr int kScreenDepth = 16;  // bits per pixel, 5-6-5

// The white square that marks a target; the target point is kMarkerHalf
// pixels into it from its top-left corner.
constexpr int32_t kMarkerSize = 10;
constexpr int32_t kMarkerHalf = kMarkerSize / 2;
