#include "calibration.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

CalibrationState WithAverages(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    CalibrationState state;
    state.firstSumX = x1;
    state.firstSumY = y1;
    state.secondSumX = x2;
    state.secondSumY = y2;
    return state;
}

TEST(ComputeCoefficients, WorkedExample) {
    CalibrationState state = WithAverages(300, 200, 3800, 3700);
    ASSERT_TRUE(ComputeCoefficients(state));
    const CalibrationCoefficients& k = state.coefficients;
    EXPECT_EQ(k.a, 4849);
    EXPECT_EQ(k.b, 0);
    EXPECT_EQ(k.c, 511380);
    EXPECT_EQ(k.d, 0);
    EXPECT_EQ(k.e, 3351);
    EXPECT_EQ(k.f, 1295880);
    EXPECT_EQ(k.divisor, 65536);
    ScreenPoint first = MapTouchToScreen(k, 300, 200), second = MapTouchToScreen(k, 3800, 3700);
    EXPECT_EQ(first.x, 30);
    EXPECT_EQ(first.y, 30);
    EXPECT_EQ(second.x, 288);
    EXPECT_EQ(second.y, 208);
}

}  // namespace
