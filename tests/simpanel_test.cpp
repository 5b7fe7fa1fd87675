// The simulated panel's model (tools/panel_model.h): its readings, its noise,
// the way it reads a calibration file back, and the accuracy it measures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../tools/panel_model.h"
#include "calibration.h"
#include "worked_example.h"

namespace {

using panel::Panel;

// Takes the panel by value, so the caller's model is unchanged. Only x is reversed; y still reads
// forwards.
Panel Flipped(Panel model) {
    std::swap(model.x.atStart, model.x.atEnd);
    return model;
}

// The offset is in raw units and is added to the reading: 3890 at the right edge becomes 4040 with
// an offset of 150.
Panel OffsetX(Panel model, double offset) {
    model.x.offset = offset;
    return model;
}

// A position across the screen and the raw x it must give.
struct ReadingCase {
    const char* name;
    Panel model;
    double screenX;
    uint16_t rawX;
};

TEST(PanelModel, ReadsInAStraightLineBetweenItsEdges) {
    // The 12-bit scale ends at 4095, so 5% is 204.75 and reads 205, and 95% is 3890.25 and reads
    // 3890. At x 30 the line gives 204.75 + 3685.5 * 30 / 320, about 550.3, hence 550. An offset
    // of 300 would give 4190 at the right edge, which is held at 4095.
    const Panel twelveBit = panel::DefaultPanel();
    const ReadingCase rows[] = {
        {"12-bit, left edge at 5% of the scale", twelveBit, 0, 205},
        {"12-bit, right edge at 95%", twelveBit, 320, 3890},
        {"12-bit, the middle", twelveBit, 160, 2048},
        {"12-bit, the first target", twelveBit, 30, 550},
        {"backwards, left edge", Flipped(twelveBit), 0, 3890},
        {"backwards, right edge", Flipped(twelveBit), 320, 205},
        {"offset +150, right edge", OffsetX(twelveBit, 150), 320, 4040},
        {"offset +300 clamps at the scale's top", OffsetX(twelveBit, 300), 320, 4095},
        {"offset -300 clamps at zero", OffsetX(twelveBit, -300), 0, 0},
        {"10-bit, left edge", panel::DefaultPanel(10), 0, 51},
        {"10-bit, right edge", panel::DefaultPanel(10), 320, 972},
    };
    for (const ReadingCase& row : rows) {
        // Without a noise source the reading is exact. The y position is the same for each row
        // because only x is under test.
        panel::Reading raw = panel::ReadPanel(row.model, {row.screenX, 120}, nullptr);
        EXPECT_EQ(raw.x, row.rawX) << row.name;
    }
}

TEST(PanelModel, NoiseComesFromTheSeed) {
    Panel model = panel::DefaultPanel();
    // Each call seeds its own noise and passes it by pointer, so the generator moves on through
    // the 20 readings and the trail depends on the seed alone.
    auto readings = [&](uint32_t seed) {
        panel::Noise noise = panel::SeedNoise(seed);
        std::string trail;
        for (int i = 0; i < 20; i++) {
            panel::Reading raw = panel::ReadPanel(model, panel::TargetSpot(FirstTarget), &noise);
            trail += std::to_string(raw.x) + "," + std::to_string(raw.y) + " ";
        }
        return trail;
    };
    EXPECT_EQ(readings(1), readings(1));
    EXPECT_NE(readings(1), readings(2));
    // The lambda captures the model by reference, so this must come after the comparisons above;
    // with no noise, seeds 1 and 2 would give equal trails. A spread of zero must then read the
    // same as no noise source at all.
    model.noise = 0;
    panel::Noise noise = panel::SeedNoise(1);
    panel::Reading quiet = panel::ReadPanel(model, panel::TargetSpot(FirstTarget), &noise);
    panel::Reading exact = panel::ReadPanel(model, panel::TargetSpot(FirstTarget), nullptr);
    EXPECT_EQ(quiet.x, exact.x);
    EXPECT_EQ(quiet.y, exact.y);
}

TEST(PanelModel, NoiseHasTheGivenSpread) {
    // A fixed seed makes the result repeatable. For 20000 values with spread 4 the mean typically
    // strays by 4 / sqrt(20000), about 0.03, so a tolerance of 0.1 leaves room without hiding a
    // real bias.
    panel::Noise noise = panel::SeedNoise(panel::kDefaultSeed);
    const int count = 20000;
    double sum = 0, squares = 0;
    for (int i = 0; i < count; i++) {
        double value = panel::Gaussian(noise, 4.0);
        sum += value;
        squares += value * value;
    }
    double mean = sum / count;
    EXPECT_NEAR(mean, 0, 0.1);
    // The spread is the root of the mean square less the squared mean.
    EXPECT_NEAR(std::sqrt(squares / count - mean * mean), 4.0, 0.1);
}

struct FileCase {
    std::string text;
    bool valid;
};

TEST(PanelModel, ReadsTheSevenNumbersOfACalibrationFile) {
    // A line end is optional, but the count must be exactly seven. A divisor of 0 is refused, as
    // is 12958800000, which does not fit in 32 bits.
    const FileCase rows[] = {
        {kWorkedExampleFile, true},
        {kWorkedExampleFile + "\n", true},
        {"-5730 0 19586880 0 -4267 16318616 65536", true},
        {"4849 0 511380 0 3351 1295880", false},
        {"4849 0 511380 0 3351 1295880 65536 7", false},
        {"4849 0 511380 0 3351 1295880 0", false},
        {"4849 0 511380 0 3351 12958800000 65536", false},
        {"calibration", false},
        {"", false},
    };
    for (const FileCase& row : rows) {
        panel::Calibration k;
        EXPECT_EQ(panel::ParseCalibration(row.text, k), row.valid) << '"' << row.text << '"';
    }
    panel::Calibration k;
    // The second and fourth numbers are 1 and 2 here, not the usual zeros, so that two fields read
    // in the wrong order would show.
    ASSERT_TRUE(panel::ParseCalibration("-5730 1 19586880 2 -4267 16318616 65536", k));
    EXPECT_EQ(k.a, -5730);
    EXPECT_EQ(k.b, 1);
    EXPECT_EQ(k.c, 19586880);
    EXPECT_EQ(k.d, 2);
    EXPECT_EQ(k.e, -4267);
    EXPECT_EQ(k.f, 16318616);
    EXPECT_EQ(k.divisor, 65536);
}

struct MapCase {
    const char* name;
    CalibrationCoefficients k;
    int32_t x, y;
};

// A reader of the file maps exactly as the program does, wrapping included.
TEST(PanelModel, MapsAReadingAsTheProgramDoes) {
    // The rows pick cases where two implementations could part. With negative scales, -5730 * 4000
    // + 19586880 is -3333120, so both must treat a quotient below zero alike. In the wrapping row,
    // 2000000 * 65535 is about 131 thousand million, far beyond 32 bits.
    const MapCase rows[] = {
        {"the worked example", kWorkedExample, kSecondPress.x, kSecondPress.y},
        {"negative scales", {-5730, 0, 19586880, 0, -4267, 16318616, 65536}, 4000, 100},
        {"shear terms", {100, 200, -300, -400, 500, 600, 7}, 1234, 4321},
        {"products that wrap", {2000000, 0, 0, 0, -2000000, 0, 65536}, 65535, 65535},
        {"a negative divisor", {4849, 0, 511380, 0, 3351, 1295880, -3}, 300, 200},
    };
    for (const MapCase& row : rows) {
        panel::Calibration file = {row.k.a, row.k.b, row.k.c, row.k.d, row.k.e, row.k.f, row.k.divisor};
        panel::Pixel read = panel::MapReading(file, row.x, row.y);
        ScreenPoint program = MapTouchToScreen(row.k, row.x, row.y);
        EXPECT_EQ(read.x, program.x) << row.name;
        EXPECT_EQ(read.y, program.y) << row.name;
    }
}

// What the program computes from noise-free presses on the two targets.
panel::Calibration ProgramCalibration(const Panel& model) {
    CalibrationState state;
    panel::Reading first = panel::ReadPanel(model, panel::TargetSpot(FirstTarget), nullptr);
    panel::Reading second = panel::ReadPanel(model, panel::TargetSpot(SecondTarget), nullptr);
    // The readings go straight into the state's sums, with no loop passes, one reading for each
    // target.
    state.firstSumX = first.x;
    state.firstSumY = first.y;
    state.secondSumX = second.x;
    state.secondSumY = second.y;
    // An EXPECT and not an ASSERT, because GoogleTest's fatal assertions can only be used in
    // functions that return void.
    EXPECT_TRUE(ComputeCoefficients(state));
    const CalibrationCoefficients& k = state.coefficients;
    return {k.a, k.b, k.c, k.d, k.e, k.f, k.divisor};
}

TEST(PanelModel, AccuracyIsTheDistanceFromTheTouchedPixel) {
    const Panel model = panel::DefaultPanel();
    panel::Calibration exact = ProgramCalibration(model);
    panel::Accuracy best = panel::MeasureAccuracy(model, exact);
    // Columns 0 to 310 are 32 and the last one makes 33; rows 0 to 230 are 24 and the last one
    // makes 25: 825 points.
    EXPECT_EQ(best.points, 33 * 25);  // every 10th pixel and the last, both ways
    EXPECT_LE(best.largest, 1);

    panel::Calibration shifted = exact;  // everything lands 3 pixels right and 4 down
    // The offsets are divided along with the rest of the sum, so three times the divisor moves the
    // result by three whole pixels.
    shifted.c += 3 * shifted.divisor;
    shifted.f += 4 * shifted.divisor;
    panel::Accuracy off = panel::MeasureAccuracy(model, shifted);
    // The distance is sqrt(3 * 3 + 4 * 4) = 5 at every point, so the largest and the mean agree. A
    // point already one pixel off in x alone would break this, with about 4.5 or 5.7.
    EXPECT_DOUBLE_EQ(off.largest, 5);
    EXPECT_DOUBLE_EQ(off.mean, 5);

    // On the flipped panel the raw value falls as x grows, so the scale comes out negative. Used
    // with the forward panel, the left edge's low reading is taken for the right edge, which puts
    // the error far above 100 pixels.
    panel::Calibration backwards = ProgramCalibration(Flipped(model));
    EXPECT_LT(backwards.a, 0);
    EXPECT_LE(panel::MeasureAccuracy(Flipped(model), backwards).largest, 1);
    EXPECT_GT(panel::MeasureAccuracy(model, backwards).largest, 100) << "a forward panel on a backwards calibration";
}

}  // namespace
