// The loop, one pass at a time, on the dummy video driver with a pipe as the
// touch device.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "trace_lines.h"
#include "touchtest.h"

namespace {

struct PassOutcome {
    bool ran;           // RunCalibrationPass's result: false once the loop is over
    std::string trace;  // what the pass wrote to standard output
};

class Loop : public ::testing::Test {
protected:
    void SetUp() override {
        pipe = OpenTouchPipe();
        state = NewState(pipe);
        SDL_Event stale;
        while (SDL_PollEvent(&stale)) {
        }
    }
    void TearDown() override { CloseTouchPipe(pipe); }

    PassOutcome Pass() {
        BeginCapture();
        bool ran = RunCalibrationPass(state);
        return {ran, EndCapture()};
    }
    void PenDown(uint16_t x, uint16_t y) { FeedRecord(pipe, kPenDown, x, y); }
    void PenUp(uint16_t x, uint16_t y) { FeedRecord(pipe, 0, x, y); }
    void RequestQuitByEvent() {
        SDL_Event quit = {};
        quit.type = SDL_QUIT;
        ASSERT_EQ(SDL_PushEvent(&quit), 0);
    }
    // The pen's next record on the device, if the loop has not read it.
    TouchSample Unread() {
        TouchSample next = {0, 0, 0, 0};
        ReadTouchSample(pipe.readFd, next);
        return next;
    }

    TouchPipe pipe;
    CalibrationState state;
};

TEST_F(Loop, FirstPassRestartsAndDrawsTheFirstTarget) {
    PassOutcome first = Pass();
    EXPECT_TRUE(first.ran);
    EXPECT_EQ(first.trace, kDraw + kDrawFirst);
    EXPECT_EQ(state.step, FirstTarget);
    EXPECT_TRUE(state.started);
    EXPECT_FALSE(state.redrawPending) << "drawn in the same pass";
    EXPECT_EQ(state.firstSumX, kEmptySum);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

    PassOutcome second = Pass();
    EXPECT_TRUE(second.ran);
    EXPECT_EQ(second.trace, "") << "no redraw, and the zero-filled record is neither a touch nor a lift";
    EXPECT_FALSE(state.penWasDown);
}

TEST_F(Loop, UnreplacedPenDownRecordCountsInEveryPass) {
    Pass();
    PenDown(300, 200);
    for (int32_t pass = 1; pass <= 5; pass++) {
        EXPECT_EQ(Pass().trace, kDown + kDownFirst) << "pass " << pass;
        EXPECT_EQ(state.sampleCount, pass) << "pass " << pass;
    }
    EXPECT_EQ(state.firstSumX, 5 * 300);
    EXPECT_EQ(state.firstSumY, 5 * 200);
}

struct LiftRow {
    const char* name;
    int16_t status;
    uint16_t x, y;
};
void PrintTo(const LiftRow& row, std::ostream* out) { *out << row.name; }

const LiftRow kLiftRows[] = {
    {"status zero", 0, 300, 200},
    {"status positive", 1, 300, 200},
    {"largest positive status", 32767, 300, 200},
    {"negative status, x zero", kPenDown, 0, 200},
    {"negative status, y zero", kPenDown, 300, 0},
    {"zero-filled record", 0, 0, 0},
};

class Lift : public Loop, public ::testing::WithParamInterface<LiftRow> {};

TEST_P(Lift, FirstRecordNotPenDownIsTheLift) {
    const LiftRow& row = GetParam();
    Pass();
    PenDown(300, 200);
    Pass();
    FeedRecord(pipe, row.status, row.x, row.y);
    EXPECT_EQ(Pass().trace, kLift + kLiftFirst) << row.name;
    EXPECT_EQ(state.step, SecondTarget) << row.name;
    EXPECT_FALSE(state.penWasDown) << row.name;
    EXPECT_EQ(Pass().trace, kDraw + kDrawSecond) << row.name << ": the lift is seen once, then the second target drawn";
    EXPECT_EQ(Pass().trace, "") << row.name << ": the lift is seen once";
}

INSTANTIATE_TEST_SUITE_P(Table, Lift, ::testing::ValuesIn(kLiftRows));

// A whole calibration by touch, pass by pass.
TEST_F(Loop, StepsThroughBothTargetsThenOneMorePass) {
    enum Feed { Nothing, Down, Up };
    struct PassRow {
        const char* what;
        Feed feed;
        uint16_t x, y;
        bool ran;
        std::string trace;
        CalibrationStep step;
    };
    const PassRow passes[] = {
        {"first pass draws the first target", Nothing, 0, 0, true, kDraw + kDrawFirst, FirstTarget},
        {"touch on the first target", Down, 300, 200, true, kDown + kDownFirst, FirstTarget},
        {"lift accepts it", Up, 300, 200, true, kLift + kLiftFirst, SecondTarget},
        {"redraw shows the second target", Nothing, 0, 0, true, kDraw + kDrawSecond, SecondTarget},
        {"touch on the second target", Down, 3800, 3700, true, kDown + kDownSecond, SecondTarget},
        {"lift completes", Up, 3800, 3700, true, kLift + kLiftSecond, Mapping},
        {"one more full pass: no square, the touch moves the pointer", Down, 300, 200, true,
         kDraw + kDrawDefault + kDown + kDownMapping, Mapping},
        {"the loop is over before it reads", Down, 3800, 3700, false, "", Mapping},
        {"and stays over", Nothing, 0, 0, false, "", Mapping},
    };
    SDL_WarpMouse(0, 0);
    for (const PassRow& row : passes) {
        if (row.feed == Down) PenDown(row.x, row.y);
        if (row.feed == Up) PenUp(row.x, row.y);
        PassOutcome outcome = Pass();
        EXPECT_EQ(outcome.ran, row.ran) << row.what;
        EXPECT_EQ(outcome.trace, row.trace) << row.what;
        EXPECT_EQ(state.step, row.step) << row.what;
    }
    EXPECT_TRUE(state.calibrated);
    EXPECT_TRUE(state.quitRequested);
    EXPECT_EQ(state.coefficients.a, 4849);
    EXPECT_EQ(state.coefficients.e, 3351);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    int x = -1, y = -1;
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 30) << "the first target's raw point maps to (30, 30)";
    EXPECT_EQ(y, 30);
    EXPECT_EQ(Unread().x, 3800) << "the ended loop read nothing more";
}

TEST_F(Loop, QuitPendingAtTheTopEndsThePassBeforeAnything) {
    Pass();
    state.quitRequested = true;
    state.redrawPending = true;
    PenDown(300, 200);
    PassOutcome outcome = Pass();
    EXPECT_FALSE(outcome.ran);
    EXPECT_EQ(outcome.trace, "") << "no redraw, no touch handling";
    EXPECT_EQ(state.sampleCount, 0);
    EXPECT_EQ(Unread().x, 300) << "the record is still waiting";
}

TEST_F(Loop, QuitPolledInAPassTakesEffectAtTheNextOne) {
    Pass();
    PenDown(300, 200);
    RequestQuitByEvent();
    PassOutcome polled = Pass();
    EXPECT_TRUE(polled.ran);
    EXPECT_TRUE(state.quitRequested);
    EXPECT_EQ(polled.trace, kDown + kDownFirst) << "the pass that polled the quit still reads and handles its record";
    EXPECT_EQ(state.sampleCount, 1);
    EXPECT_FALSE(Pass().ran);
    EXPECT_FALSE(state.calibrated);
}

TEST_F(Loop, QuitPolledWithTheCompletingLiftSkipsTheExtraPass) {
    Pass();
    PenDown(300, 200);
    Pass();
    PenUp(300, 200);
    Pass();
    Pass();
    PenDown(3800, 3700);
    Pass();
    PenUp(3800, 3700);
    RequestQuitByEvent();
    PassOutcome completing = Pass();
    EXPECT_TRUE(completing.ran);
    EXPECT_EQ(completing.trace, kLift + kLiftSecond);
    EXPECT_TRUE(state.calibrated);
    PassOutcome next = Pass();
    EXPECT_FALSE(next.ran);
    EXPECT_EQ(next.trace, "") << "no redraw without a square: the loop ended at the top";
}

}  // namespace
