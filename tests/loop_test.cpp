// The loop, one pass at a time, on the dummy video driver with a pipe as the
// touch device.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "fixtures.h"
#include "pen_records.h"
#include "test_events.h"
#include "touchtest.h"
#include "trace_lines.h"

namespace {

using Loop = LoopTest;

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
    PenDown(kFirstPress);
    for (int32_t pass = 1; pass <= 5; pass++) {
        EXPECT_EQ(Pass().trace, kDown + kDownFirst) << "pass " << pass;
        EXPECT_EQ(state.sampleCount, pass) << "pass " << pass;
    }
    EXPECT_EQ(state.firstSumX, 5 * kFirstPress.x);
    EXPECT_EQ(state.firstSumY, 5 * kFirstPress.y);
}

// Every record the touch device does not take for pen-down ends a press.
std::vector<PenRecordRow> NotPenDownRows() {
    std::vector<PenRecordRow> rows;
    for (const PenRecordRow& row : kPenRecordRows) {
        if (!row.down) rows.push_back(row);
    }
    return rows;
}

class Lift : public LoopTest, public ::testing::WithParamInterface<PenRecordRow> {};

TEST_P(Lift, FirstRecordNotPenDownIsTheLift) {
    const PenRecordRow& row = GetParam();
    Pass();
    PenDown(kFirstPress);
    Pass();
    FeedRecord(pipe, row.status, row.x, row.y);
    EXPECT_EQ(Pass().trace, kLift + kLiftFirst) << row.name;
    EXPECT_EQ(state.step, SecondTarget) << row.name;
    EXPECT_FALSE(state.penWasDown) << row.name;
    EXPECT_EQ(Pass().trace, kDraw + kDrawSecond) << row.name << ": the lift is seen once, then the second target drawn";
    EXPECT_EQ(Pass().trace, "") << row.name << ": the lift is seen once";
}

INSTANTIATE_TEST_SUITE_P(Table, Lift, ::testing::ValuesIn(NotPenDownRows()));

// A whole calibration by touch, pass by pass.
TEST_F(Loop, StepsThroughBothTargetsThenOneMorePass) {
    enum Feed { Nothing, Down, Up };
    struct PassRow {
        const char* what;
        Feed feed;
        RawPoint at;
        bool ran;
        std::string trace;
        CalibrationStep step;
    };
    const PassRow passes[] = {
        {"first pass draws the first target", Nothing, {0, 0}, true, kDraw + kDrawFirst, FirstTarget},
        {"touch on the first target", Down, kFirstPress, true, kDown + kDownFirst, FirstTarget},
        {"lift accepts it", Up, kFirstPress, true, kLift + kLiftFirst, SecondTarget},
        {"redraw shows the second target", Nothing, {0, 0}, true, kDraw + kDrawSecond, SecondTarget},
        {"touch on the second target", Down, kSecondPress, true, kDown + kDownSecond, SecondTarget},
        {"lift completes", Up, kSecondPress, true, kLift + kLiftSecond, Mapping},
        {"one more full pass: no square, the touch moves the pointer", Down, kFirstPress, true,
         kDraw + kDrawDefault + kDown + kDownMapping, Mapping},
        {"the loop is over before it reads", Down, kSecondPress, false, "", Mapping},
        {"and stays over", Nothing, {0, 0}, false, "", Mapping},
    };
    SDL_WarpMouse(0, 0);
    for (const PassRow& row : passes) {
        if (row.feed == Down) PenDown(row.at);
        if (row.feed == Up) PenUp(row.at);
        PassOutcome outcome = Pass();
        EXPECT_EQ(outcome.ran, row.ran) << row.what;
        EXPECT_EQ(outcome.trace, row.trace) << row.what;
        EXPECT_EQ(state.step, row.step) << row.what;
    }
    EXPECT_TRUE(state.calibrated);
    EXPECT_TRUE(state.quitRequested);
    EXPECT_EQ(state.coefficients, kWorkedExample);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    int x = -1, y = -1;
    SDL_GetMouseState(&x, &y);
    ScreenPoint first = TargetPoint(FirstTarget, kDefaultMargin);
    EXPECT_EQ(x, first.x) << "the first target's raw point maps to the first target";
    EXPECT_EQ(y, first.y);
    EXPECT_EQ(Unread().x, kSecondPress.x) << "the ended loop read nothing more";
}

TEST_F(Loop, QuitPendingAtTheTopEndsThePassBeforeAnything) {
    Pass();
    state.quitRequested = true;
    state.redrawPending = true;
    PenDown(kFirstPress);
    PassOutcome outcome = Pass();
    EXPECT_FALSE(outcome.ran);
    EXPECT_EQ(outcome.trace, "") << "no redraw, no touch handling";
    EXPECT_EQ(state.sampleCount, 0);
    EXPECT_EQ(Unread().x, kFirstPress.x) << "the record is still waiting";
}

// ---- quitting at each moment, in each way -----------------------------------

// How far the calibration has gone when the quit request arrives.
enum Progress { FirstTargetShown, FirstTargetAccepted, SecondTargetHeld, Completed };

struct QuitMoment {
    const char* name;
    Progress progress;
    bool penDown;  // the record that arrives with the quit request: pen down, or the lift
    RawPoint at;
    std::string trace;  // what the pass that polls the request writes
    bool calibrated;    // what is left to store
};
void PrintTo(const QuitMoment& moment, std::ostream* out) {
    *out << moment.name;
}

const QuitMoment kQuitMoments[] = {
    {"mid first target", FirstTargetShown, true, kFirstPress, kDown + kDownFirst, false},
    {"mid second target", FirstTargetAccepted, true, kSecondPress, kDraw + kDrawSecond + kDown + kDownSecond, false},
    {"with the completing lift", SecondTargetHeld, false, kSecondPress, kLift + kLiftSecond, true},
    {"after completion", Completed, true, kFirstPress, kDraw + kDrawDefault + kDown + kDownMapping, true},
};

class Quit : public LoopTest, public ::testing::WithParamInterface<std::tuple<QuitMoment, WayToQuit>> {
protected:
    void GoTo(Progress progress) {
        switch (progress) {
        case FirstTargetShown:
            Pass();
            break;
        case FirstTargetAccepted:
            AcceptFirstTarget();
            break;
        case SecondTargetHeld:
            AcceptFirstTarget();
            PenDown(kSecondPress);
            Pass();
            break;
        case Completed:
            Complete();
            break;
        }
    }
};

// The pass that polls the request runs to its end, its record handled; the
// loop ends at the top of the next one, and only a calibration completed by
// then is stored.
TEST_P(Quit, TakesEffectAtTheNextPass) {
    const QuitMoment& moment = std::get<0>(GetParam());
    const WayToQuit& way = std::get<1>(GetParam());
    GoTo(moment.progress);
    PushEvents({way.event()});
    if (moment.penDown)
        PenDown(moment.at);
    else
        PenUp(moment.at);

    PassOutcome polled = Pass();
    EXPECT_TRUE(polled.ran) << "the quit request must not cut its pass short";
    EXPECT_EQ(polled.trace, moment.trace);
    EXPECT_TRUE(state.quitRequested);
    EXPECT_EQ(state.sampleCount, 1) << "the last target's one record";

    PenUp(moment.at);  // the lift that would accept a target, were it read
    PassOutcome next = Pass();
    EXPECT_FALSE(next.ran);
    EXPECT_EQ(next.trace, "") << "nothing drawn or handled: the loop ended at the top";
    EXPECT_EQ(Unread().x, moment.at.x) << "the ended loop read nothing more";
    EXPECT_EQ(state.calibrated, moment.calibrated);
    EXPECT_EQ(state.coefficients, moment.calibrated ? kWorkedExample : kInitialCoefficients);
}

INSTANTIATE_TEST_SUITE_P(Table, Quit,
                         ::testing::Combine(::testing::ValuesIn(kQuitMoments), ::testing::ValuesIn(kWaysToQuit)));

}  // namespace
