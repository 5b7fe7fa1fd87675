/*
 * Drives the two-target calibration procedure directly, calling HandlePenDown, HandlePenUp and
 * ComputeCoefficients on a CalibrationState with no loop and, except in the start-up test, no
 * touch device. A press is one or more HandlePenDown calls, and the HandlePenUp after it turns the
 * sums into averages and moves the step on. Two tables carry most cases: one feeds pairs of
 * averages to the coefficient formulas and to the completing lift, the other feeds runs of records
 * to the summing. The remaining tests cover restarts, lifts without samples, records queued before
 * start-up and the arithmetic of the mapping.
 */
#include "calibration.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "fixtures.h"
#include "test_clock.h"

namespace {

// The casts keep the low 16 bits, so the coordinates must lie in 0..65535. HandlePenDown gets the
// result directly, without the IsPenDown check the loop makes first.
TouchSample PenDownAt(int32_t x, int32_t y) {
    return {kPenDownStatus, static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0};
}

// The first target accepted with these averages; the second being collected.
CalibrationState CollectingSecondTarget(int32_t firstX, int32_t firstY) {
    // An accepted target's averages replace its sums in the same fields, so setting firstSumX and
    // firstSumY is enough to stand for a finished first target.
    CalibrationState state;
    state.step = SecondTarget;
    state.firstSumX = firstX;
    state.firstSumY = firstY;
    return state;
}

// The procedure writes trace lines; these tests look at the state (the loop
// tests look at the traces). Its states have their targets drawn at 0 on the
// test clock, which stands at the press window: every press counts.
class Procedure : public QuietTest {
protected:
    void SetUp() override {
        StartLibraryForTests();
        QuietTest::SetUp();
        testClock = TestClock{};
        // Set after the reset, which would otherwise put the clock back to its starting value.
        testClock.nowMs = kPressWindowMs;
    }
};

// ---- the two target points ------------------------------------------------

TEST(TargetPoint, IsTheMarginInFromTheTopLeftThenTheBottomRightCorner) {
    struct Row {
        CalibrationStep step;
        int32_t margin;
        ScreenPoint point;
    } rows[] = {
        {FirstTarget, kDefaultMargin, {30, 30}}, {SecondTarget, kDefaultMargin, {289, 209}}, {FirstTarget, 0, {0, 0}},
        {SecondTarget, 0, {319, 239}},           {Mapping, kDefaultMargin, {0, 0}},
    };
    // The last pixel is one less than the size: with margin 30 the second target is at 320 - 1 -
    // 30 = 289 and 240 - 1 - 30 = 209. Mapping has no target and gives (0, 0).
    for (const Row& row : rows) {
        ScreenPoint point = TargetPoint(row.step, row.margin);
        EXPECT_EQ(point.x, row.point.x) << "step " << row.step << ", margin " << row.margin;
        EXPECT_EQ(point.y, row.point.y) << "step " << row.step << ", margin " << row.margin;
    }
}

// ---- the coefficients from two averages ------------------------------------

struct AveragesRow {
    const char* name;
    int32_t x1, y1, x2, y2;  // first and second averages
    bool usable;
    // Refused rows leave this and the two points empty; both tests read them only when `usable` is
    // true.
    CalibrationCoefficients expected;  // when usable
    ScreenPoint first, second;         // where the two averages map, when usable
};
// GoogleTest finds this by the argument's type, so it must stay in the namespace of AveragesRow.
// Failures then show the row's name instead of its bytes.
void PrintTo(const AveragesRow& row, std::ostream* out) {
    *out << row.name;
}

// Each scale is the distance between the targets (259 across, 179 down) times 65536 over the raw
// distance, truncated. For x from 300 to 3800 that is 16973824 / 3500 = 4849, and the offset that
// puts the first target at 30 is 30 * 65536 - 4849 * 300 = 511380. At 517 apart the scale would be
// 32831, and 32831 * 65535 = 2151579585 no longer fits a signed 32-bit number. A new row needs its
// numbers worked out the same way.
const AveragesRow kAveragesRows[] = {
    {"worked example",
     kFirstPress.x,
     kFirstPress.y,
     kSecondPress.x,
     kSecondPress.y,
     true,
     kWorkedExample,
     {30, 30},
     {288, 208}},
    {"x reads backwards",
     3800,
     200,
     300,
     3700,
     true,
     {-4849, 0, 20392280, 0, 3351, 1295880, 65536},
     {30, 30},
     {288, 208}},
    {"y reads backwards",
     300,
     3700,
     3800,
     200,
     true,
     {4849, 0, 511380, 0, -3351, 14364780, 65536},
     {30, 30},
     {288, 208}},
    // Every reading 0..65535 must map within 32 bits: the scale is at most
    // 32768, so x needs 518 raw units between the targets and y 358.
    {"x 518 apart: the closest accepted",
     300,
     200,
     818,
     3700,
     true,
     {32768, 0, -7864320, 0, 3351, 1295880, 65536},
     {30, 30},
     {289, 208}},
    {"x 517 apart: the farthest refused", 300, 200, 817, 3700, false, {}, {}, {}},
    {"y 358 apart: the closest accepted",
     300,
     200,
     3800,
     558,
     true,
     {4849, 0, 511380, 0, 32768, -4587520, 65536},
     {30, 30},
     {288, 209}},
    {"y 357 apart: the farthest refused", 300, 200, 3800, 557, false, {}, {}, {}},
    {"x backwards, 518 apart: accepted",
     4000,
     200,
     3482,
     3700,
     true,
     {-32768, 0, 133038080, 0, 3351, 1295880, 65536},
     {30, 30},
     {289, 208}},
    {"x backwards, 517 apart: refused", 4000, 200, 3483, 3700, false, {}, {}, {}},
    {"y backwards, 358 apart: accepted",
     300,
     4000,
     3800,
     3642,
     true,
     {4849, 0, 511380, 0, -32768, 133038080, 65536},
     {30, 30},
     {288, 209}},
    {"y backwards, 357 apart: refused", 300, 4000, 3800, 3643, false, {}, {}, {}},
    {"a double tap, 10 raw units apart", 300, 200, 310, 210, false, {}, {}, {}},
    // At the targets nothing wraps, but a reading of 65535 would.
    {"x differs by 1 on small readings: far readings leave 32 bits", 2, 200, 1, 3700, false, {}, {}, {}},
    {"x equal", 1000, 200, 1000, 3700, false, {}, {}, {}},
    {"y equal", 300, 1000, 3800, 1000, false, {}, {}, {}},
    {"x differs by 1 on large readings: a * x1 wraps", 40001, 200, 40000, 3700, false, {}, {}, {}},
    {"y differs by 2 on large readings: e * y1 wraps", 300, 30000, 3800, 30002, false, {}, {}, {}},
};

// Procedure is not a parameterized fixture itself, so the row comes in through WithParamInterface,
// and both tests below run for each row.
class Averages : public Procedure, public ::testing::WithParamInterface<AveragesRow> {};

TEST_P(Averages, ComputeCoefficientsGivesTheFormulasOrNothing) {
    const AveragesRow& row = GetParam();
    CalibrationState state;
    state.firstSumX = row.x1;
    state.firstSumY = row.y1;
    state.secondSumX = row.x2;
    state.secondSumY = row.y2;
    // An assertion that stops the test, as the branch below relies on the result agreeing with the
    // row.
    ASSERT_EQ(ComputeCoefficients(state), row.usable) << row.name;
    if (!row.usable) {
        EXPECT_EQ(state.coefficients, kInitialCoefficients) << row.name << ": coefficients must be left as they were";
        return;
    }
    EXPECT_EQ(state.coefficients, row.expected) << row.name;
    // The first average lands exactly on its target, as the offset is derived from it. The second
    // can fall a pixel short because the scale was truncated: (4849 * 3800 + 511380) / 65536 is
    // 288.96, so 288 and not 289. With the exact scale 32768 it reaches 289.
    ScreenPoint first = MapTouchToScreen(state.coefficients, row.x1, row.y1);
    ScreenPoint second = MapTouchToScreen(state.coefficients, row.x2, row.y2);
    EXPECT_EQ(first.x, row.first.x) << row.name;
    EXPECT_EQ(first.y, row.first.y) << row.name;
    EXPECT_EQ(second.x, row.second.x) << row.name;
    EXPECT_EQ(second.y, row.second.y) << row.name;
}

// The completing lift: a usable pair completes, any other starts over at the
// first target with nothing stored.
TEST_P(Averages, SecondLiftCompletesOrStartsOver) {
    const AveragesRow& row = GetParam();
    CalibrationState state = CollectingSecondTarget(row.x1, row.y1);
    // A single record, so the average taken at the lift is the record itself and the row's second
    // averages reach the formulas unchanged.
    HandlePenDown(state, PenDownAt(row.x2, row.y2));
    HandlePenUp(state);
    EXPECT_FALSE(state.penWasDown) << row.name;
    EXPECT_TRUE(state.redrawPending) << row.name;
    if (row.usable) {
        EXPECT_TRUE(state.calibrated) << row.name;
        EXPECT_EQ(state.step, Mapping) << row.name;
        EXPECT_EQ(state.coefficients, row.expected) << row.name;
        // SDL_QUERY reads the cursor's state without changing it.
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << row.name << ": cursor shown on completion";
    } else {
        EXPECT_FALSE(state.calibrated) << row.name;
        EXPECT_EQ(state.step, FirstTarget) << row.name;
        EXPECT_EQ(state.coefficients, kInitialCoefficients) << row.name;
        // The first averages go too: a refused pair does not tell which of its two presses was
        // wrong, so both targets are touched again.
        EXPECT_EQ(state.firstSumX, kEmptySum) << row.name;
        EXPECT_EQ(state.firstSumY, kEmptySum) << row.name;
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << row.name << ": cursor hidden for the new start";
    }
}

// Without this the parameterized tests above would have no rows to run on.
INSTANTIATE_TEST_SUITE_P(Table, Averages, ::testing::ValuesIn(kAveragesRows));

// ---- summing and averaging one target --------------------------------------

struct Touches {
    int32_t x, y, times;  // one record, evaluated `times` passes in a row
};

struct SummingRow {
    const char* name;
    std::vector<Touches> touches;
    // `count` is the number of samples summed, at most 100 however many records came; the averages
    // are whole numbers, truncated.
    int32_t count, averageX, averageY;
};
void PrintTo(const SummingRow& row, std::ostream* out) {
    *out << row.name;
}

// In the row around the cap the sums are 99 * 10 + 1000 = 1990 and 99 * 20 + 2000 = 3980, so the
// averages over 100 are 19 and 39. Summing the 101st record as well would give 2990 / 101 = 29 for
// x.
const SummingRow kSummingRows[] = {
    {"one record", {{123, 456, 1}}, 1, 123, 456},
    {"1001 over 2 truncates to 500", {{500, 700, 1}, {501, 701, 1}}, 2, 500, 700},
    {"an unchanged record held for 150 passes", {{1000, 2000, 150}}, 100, 1000, 2000},
    {"the 100th record is summed, the 101st is not", {{10, 20, 99}, {1000, 2000, 2}}, 100, 19, 39},
    {"records after the cap are ignored", {{100, 200, 100}, {60000, 60000, 50}}, 100, 100, 200},
};

class Summing : public Procedure, public ::testing::WithParamInterface<SummingRow> {
protected:
    // Touches for the target of `step`, then the lift that averages them.
    void TouchAndLift(CalibrationState& state, CalibrationStep step) {
        state.step = step;
        for (const Touches& t : GetParam().touches) {
            TouchSample sample = PenDownAt(t.x, t.y);
            for (int32_t i = 0; i < t.times; i++) HandlePenDown(state, sample);
        }
        // The averages alone cannot show the cap when the records are all alike: 150 records of
        // 1000 average 1000 with or without it. The count does.
        EXPECT_EQ(state.sampleCount, GetParam().count) << GetParam().name;
        HandlePenUp(state);
    }
};

TEST_P(Summing, FirstTargetAverages) {
    const SummingRow& row = GetParam();
    CalibrationState state;
    TouchAndLift(state, FirstTarget);
    EXPECT_EQ(state.step, SecondTarget) << row.name;
    EXPECT_EQ(state.firstSumX, row.averageX) << row.name;
    EXPECT_EQ(state.firstSumY, row.averageY) << row.name;
}

TEST_P(Summing, SecondTargetAverages) {
    const SummingRow& row = GetParam();
    CalibrationState state;
    // The largest average in the table is 2000, so the pair is at least 28000 apart on each axis,
    // well over the 518 and 358 needed. A pair too close would start over instead of completing.
    state.firstSumX = 30000;  // far from every row, so the pair is usable
    state.firstSumY = 30000;
    TouchAndLift(state, SecondTarget);
    EXPECT_TRUE(state.calibrated) << row.name;
    EXPECT_EQ(state.secondSumX, row.averageX) << row.name;
    EXPECT_EQ(state.secondSumY, row.averageY) << row.name;
    EXPECT_EQ(state.firstSumX, 30000) << row.name << ": the first averages are left alone";
}

INSTANTIATE_TEST_SUITE_P(Table, Summing, ::testing::ValuesIn(kSummingRows));

TEST_F(Procedure, FirstTargetTouchDiscardsWhatWasSummedForTheSecond) {
    CalibrationState state = CollectingSecondTarget(kFirstPress.x, kFirstPress.y);
    HandlePenDown(state, PenDownAt(kSecondPress.x, kSecondPress.y));
    RestartCalibration(state);
    EXPECT_EQ(state.secondSumX, kSecondPress.x) << "a restart leaves the second sums ...";
    HandlePenUp(state);  // the lift of the press held across the restart
    HandlePenDown(state, PenDownAt(310, 210));
    EXPECT_EQ(state.secondSumX, kEmptySum) << "... the first touch for the first target empties them";
    EXPECT_EQ(state.secondSumY, kEmptySum);
    // Exactly the new reading: neither the first average held before the restart nor the press
    // made before it is part of the sum.
    EXPECT_EQ(state.firstSumX, 310);
    EXPECT_EQ(state.sampleCount, 1);
}

TEST_F(Procedure, LiftWithEmptySumsChangesNothing) {
    for (CalibrationStep step : {FirstTarget, SecondTarget}) {
        CalibrationState state;
        state.step = step;
        // Stands for a press that ended without a sample being summed. There is no average to
        // take, so the lift may only clear this flag.
        state.penWasDown = true;
        HandlePenUp(state);
        EXPECT_EQ(state.step, step) << "step " << step;
        EXPECT_FALSE(state.redrawPending) << "step " << step;
        EXPECT_FALSE(state.calibrated) << "step " << step;
        EXPECT_FALSE(state.penWasDown) << "step " << step;
    }
}

// ---- what the driver holds at start-up ---------------------------------------

// Dropped, all of it; when its last record is pen-down a press is still under
// way, and it counts for nothing.
TEST_F(Procedure, EarlyTouchesAreDroppedAndAPressUnderWayWaitsForItsLift) {
    struct Row {
        const char* name;
        std::vector<TouchSample> waiting;
        bool underWay;
    };
    // A status of 0 is a lift too, since IsPenDown asks for a negative one. Only the last record
    // of a row decides `underWay`.
    const Row rows[] = {
        {"nothing", {}, false},
        {"the tap that started the program", {PenDownAt(1500, 1200), {kPenUpStatus, 1500, 1200, 0}}, false},
        {"a double tap", {PenDownAt(1500, 1200), {0, 1500, 1200, 0}, PenDownAt(1500, 1200), {0, 1500, 1200, 0}}, false},
        {"a stylus resting", {PenDownAt(2000, 2000), PenDownAt(2000, 2000)}, true},
        {"a lift, then a stylus put down", {{kPenUpStatus, 1500, 1200, 0}, PenDownAt(2000, 2000)}, true},
    };
    for (const Row& row : rows) {
        // A new pipe for each row, so that records left by one cannot be taken for the next one's.
        TouchPipe device = OpenTouchPipe();
        for (const TouchSample& record : row.waiting) FeedRecord(device, record.penStatus, record.x, record.y);
        CalibrationState state = NewState(device);
        DropEarlyTouches(state);
        EXPECT_EQ(state.waitingForLift, row.underWay) << row.name;
        // The loop passes a lift on when either flag is set, so waitingForLift alone is enough for
        // the end of this press to be noticed.
        EXPECT_FALSE(state.penWasDown) << row.name;
        TouchSample next = {};
        // An empty non-blocking pipe gives -1 only while its write end is open; once that is
        // closed the read gives 0. The pipe is therefore closed after this check.
        EXPECT_EQ(read(device.readFd, &next, sizeof next), -1) << row.name << ": a record was left for the loop";
        CloseTouchPipe(device);
    }
}

// ---- the pointer in Mapping ------------------------------------------------

// A mapped point outside 0..65535 reaches the pointer as its low 16 bits:
// X = 100 + 65536 and Y = 50 - 65536 put the pointer at (100, 50).
TEST_F(Procedure, MappedPointOutsideSixteenBitsWarpsByItsLowBits) {
    CalibrationState state;
    state.step = Mapping;
    // The first three numbers give X, the next three Y, and the seventh divides both. With a
    // divisor of 1 the offsets are whole pixels.
    state.coefficients = {1, 0, 65536, 0, 1, -65536, 1};
    ScreenPoint mapped = MapTouchToScreen(state.coefficients, 100, 50);
    EXPECT_EQ(mapped.x, 65636);
    EXPECT_EQ(mapped.y, -65486);
    // Moves the pointer away first, so that finding it at (100, 50) can only be the work of
    // HandlePenDown.
    SDL_WarpMouse(0, 0);
    // SDL_WarpMouse takes unsigned 16-bit coordinates, which is where 65636 becomes 100 and -65486
    // becomes 50.
    HandlePenDown(state, PenDownAt(100, 50));
    int x = -1, y = -1;
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_TRUE(state.penWasDown);
}

// ComputeCoefficients accepts no scale beyond 32768 either way, so these are set by hand. Signed
// overflow is undefined in C++, so a plain int32_t product in the mapping could not be relied on
// for these results.
TEST_F(Procedure, MappingWrapsLikeThirtyTwoBitHardware) {
    // a * x overflows 32 bits; the result is the two's-complement one.
    CalibrationCoefficients k = {65536, 0, 0, 0, -65536, 0, 65536};
    ScreenPoint mapped = MapTouchToScreen(k, 65535, 65535);
    EXPECT_EQ(mapped.x, -1) << "65536 * 65535 wraps to -65536";
    EXPECT_EQ(mapped.y, 1) << "-65536 * 65535 wraps to 65536";
}

}  // namespace
