// The loop, one pass at a time, on the dummy video driver with a pipe as the
// touch device.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "controls.h"
#include "fixtures.h"
#include "pen_records.h"
#include "test_clock.h"
#include "test_events.h"
#include "touchtest.h"
#include "trace_lines.h"

namespace {

using Loop = LoopTest;

// A new state has `started` unset, so the first pass does the restart and the drawing itself,
// without any event or touch. The checks on the state cover what later passes rely on: the step,
// an empty sum and no redraw left over.
TEST_F(Loop, FirstPassRestartsAndDrawsTheFirstTarget) {
    PassOutcome first = Pass();
    EXPECT_TRUE(first.ran);
    EXPECT_EQ(first.trace, kDraw + kDrawFirst);
    EXPECT_EQ(state.step, FirstTarget);
    EXPECT_TRUE(state.started);
    EXPECT_FALSE(state.redrawPending) << "drawn in the same pass";
    EXPECT_EQ(state.firstSumX, kEmptySum);
    // SDL_QUERY only reports whether the cursor is shown and changes nothing, so the check does
    // not disturb the state it looks at.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

    PassOutcome second = Pass();
    EXPECT_TRUE(second.ran);
    EXPECT_EQ(second.trace, "") << "no redraw, and the zero-filled record is neither a touch nor a lift";
    EXPECT_FALSE(state.penWasDown);
}

// One record is written and five passes run. From the second pass on the pipe is empty, so the
// loop has to go on using the last record it read, as for a pen held still.
TEST_F(Loop, UnreplacedPenDownRecordCountsInEveryPass) {
    Pass();
    PenDown(kFirstPress);
    for (int32_t pass = 1; pass <= 5; pass++) {
        EXPECT_EQ(Pass().trace, kDown + kDownFirst) << "pass " << pass;
        EXPECT_EQ(state.sampleCount, pass) << "pass " << pass;
    }
    // Exactly five times the press: the value that marks an empty sum must not leak into the
    // total, and sum divided by count stays at the pressed point.
    EXPECT_EQ(state.firstSumX, 5 * kFirstPress.x);
    EXPECT_EQ(state.firstSumY, 5 * kFirstPress.y);
}

// Every record the touch device does not take for pen-down ends a press.
std::vector<PenRecordRow> NotPenDownRows() {
    // Six of the table's eight rows pass this filter. A row added to the table with `down` false
    // joins the lift tests without a change here.
    std::vector<PenRecordRow> rows;
    for (const PenRecordRow& row : kPenRecordRows) {
        if (!row.down) rows.push_back(row);
    }
    return rows;
}

// TEST_P needs a fixture that carries the parameter, so these tests have their own class beside
// the plain loop tests.
class Lift : public LoopTest, public ::testing::WithParamInterface<PenRecordRow> {};

TEST_P(Lift, FirstRecordNotPenDownIsTheLift) {
    const PenRecordRow& row = GetParam();
    // The first pass gets the restart and its drawing out of the way. The pass after the press
    // sets `penWasDown`, without which the next record would have no press to end and would leave
    // no trace.
    Pass();
    PenDown(kFirstPress);
    Pass();
    FeedRecord(pipe, row.status, row.x, row.y);
    EXPECT_EQ(Pass().trace, kLift + kLiftFirst) << row.name;
    EXPECT_EQ(state.step, SecondTarget) << row.name;
    EXPECT_FALSE(state.penWasDown) << row.name;
    // The redraw comes one pass after the lift, because a pass draws before it handles the touch.
    // The record that ended the press is still the latest one in both later passes, and only the
    // cleared `penWasDown` keeps it from counting as another lift.
    EXPECT_EQ(Pass().trace, kDraw + kDrawSecond) << row.name << ": the lift is seen once, then the second target drawn";
    EXPECT_EQ(Pass().trace, "") << row.name << ": the lift is seen once";
}

INSTANTIATE_TEST_SUITE_P(Table, Lift, ::testing::ValuesIn(NotPenDownRows()));

// A whole calibration by touch, pass by pass.
TEST_F(Loop, StepsThroughBothTargetsThenOneMorePass) {
    // What is written to the device before a pass. With Nothing the row's point is not used, and
    // the loop still holds the record from before.
    enum Feed { Nothing, Down, Up };
    struct PassRow {
        const char* what;
        Feed feed;
        RawPoint at;
        bool ran;
        std::string trace;
        CalibrationStep step;
    };
    // The rows share one state and must stay in this order. Each trace lists drawing before touch,
    // the order within a pass, and each step is the one after the pass: the lift on the first
    // target already reports SecondTarget, though that target is drawn only in the next row.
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
    // Puts the pointer in a known corner, so that the position checked at the end comes from the
    // one touch handled while mapping.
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
    // The eighth row wrote this record and the ninth wrote none, so it must still be the next one
    // in the pipe.
    EXPECT_EQ(Unread().x, kSecondPress.x) << "the ended loop read nothing more";
}

TEST_F(Loop, QuitPendingAtTheTopEndsThePassBeforeAnything) {
    Pass();
    // The flags are set by hand, with a redraw and a record both waiting, so a pass that tested
    // for quitting too late would show it in the trace or in the sample count.
    state.quitRequested = true;
    state.redrawPending = true;
    PenDown(kFirstPress);
    PassOutcome outcome = Pass();
    EXPECT_FALSE(outcome.ran);
    EXPECT_EQ(outcome.trace, "") << "no redraw, no touch handling";
    EXPECT_EQ(state.sampleCount, 0);
    EXPECT_EQ(Unread().x, kFirstPress.x) << "the record is still waiting";
}

// ---- the press window ------------------------------------------------------

// Where the target that the press is for was drawn anew.
enum Drawing { FirstAtStart, SecondAfterTheFirstLift, FirstAfterButton9, FirstAfterARefusedDoubleTap };

struct WindowRow {
    const char* name;
    Drawing drawing;
    uint32_t drawnAtMs;  // the test clock when the target is drawn
    uint32_t pressAfterMs;
    bool counts;
};
void PrintTo(const WindowRow& row, std::ostream* out) {
    *out << row.name;
}

constexpr uint32_t kLastMillisecond = 0xFFFFFFFF;  // the clock wraps after it

const WindowRow kWindowRows[] = {
    {"first target, read in the pass that draws it", FirstAtStart, 5000, 0, false},
    {"first target, 99 ms after its drawing", FirstAtStart, 5000, 99, false},
    {"first target, 100 ms after its drawing", FirstAtStart, 5000, 100, true},
    {"first target, 400 ms after, as a user presses", FirstAtStart, 5000, 400, true},
    {"second target, a bounce 20 ms after the first lift", SecondAfterTheFirstLift, 5000, 20, false},
    {"second target, 99 ms after its drawing", SecondAfterTheFirstLift, 5000, 99, false},
    {"second target, 100 ms after its drawing", SecondAfterTheFirstLift, 5000, 100, true},
    {"first target again after button 9, 99 ms", FirstAfterButton9, 5000, 99, false},
    {"first target again after button 9, 100 ms", FirstAfterButton9, 5000, 100, true},
    {"first target again after a refused double tap, 99 ms", FirstAfterARefusedDoubleTap, 5000, 99, false},
    {"first target again after a refused double tap, 100 ms", FirstAfterARefusedDoubleTap, 5000, 100, true},
    {"the clock wraps within the window, 20 ms", FirstAtStart, kLastMillisecond - 49, 20, false},
    {"the clock wraps in between, 99 ms", FirstAtStart, kLastMillisecond - 49, 99, false},
    {"the clock wraps in between, 100 ms", FirstAtStart, kLastMillisecond - 49, 100, true},
};

class PressWindow : public LoopTest, public ::testing::WithParamInterface<WindowRow> {
protected:
    // Runs the passes up to the one that draws the row's target, that one at drawnAtMs.
    void DrawTheTarget(const WindowRow& row) {
        switch (row.drawing) {
        case FirstAtStart:
            break;
        case SecondAfterTheFirstLift:
            Pass();
            PressAndLift(kFirstPress);
            break;
        case FirstAfterButton9:
            AcceptFirstTarget();
            PushEvents({ButtonDown(kRestartButton)});
            break;
        case FirstAfterARefusedDoubleTap:
            AcceptFirstTarget();
            PressAndLift({kFirstPress.x + 10, kFirstPress.y + 10});
            ASSERT_EQ(state.step, FirstTarget) << "the double tap was not refused";
            break;
        }
        testClock.nowMs = row.drawnAtMs;
        std::string drawn = Pass().trace;
        ASSERT_EQ(drawn.substr(0, kDraw.size()), kDraw) << row.name << ": no drawing in that pass";
    }
};

// A press counts for a target only if its first pen-down record is read at
// least kPressWindowMs after the target was drawn; an earlier one counts for
// nothing, its lift included, and writes no trace; the next press counts.
TEST_P(PressWindow, APressCountsFromTheWindowOnItsTargetsDrawing) {
    const WindowRow& row = GetParam();
    DrawTheTarget(row);
    CalibrationStep step = state.step;
    const std::string& downStep = step == FirstTarget ? kDownFirst : kDownSecond;
    const std::string& liftStep = step == FirstTarget ? kLiftFirst : kLiftSecond;

    testClock.nowMs = row.drawnAtMs + row.pressAfterMs;
    FeedRecord(pipe, kPenDownStatus, 2000, 2000);
    std::string press;
    for (int pass = 0; pass < 3; pass++) {
        press += Pass().trace;
        AdvanceClockMs(40);  // the stylus rests: the record counts again, and the window is long past
    }
    FeedRecord(pipe, kPenUpStatus, 2000, 2000);
    std::string lift = Pass().trace;
    if (row.counts) {
        EXPECT_EQ(press, kDown + downStep + kDown + downStep + kDown + downStep) << row.name;
        EXPECT_EQ(lift.substr(0, kLift.size() + liftStep.size()), kLift + liftStep) << row.name;
        EXPECT_NE(state.step, step) << row.name << ": the press made its target";
        return;
    }
    EXPECT_EQ(press, "") << row.name << ": a press that counts for nothing is not traced";
    EXPECT_EQ(lift, "") << row.name << ": nor is its lift";
    EXPECT_EQ(state.step, step) << row.name;
    EXPECT_EQ(step == FirstTarget ? state.firstSumX : state.secondSumX, kEmptySum) << row.name << ": nothing summed";
    EXPECT_FALSE(state.penWasDown) << row.name;

    FeedRecord(pipe, kPenDownStatus, 2100, 2100);  // the next press, long after the drawing
    EXPECT_EQ(Pass().trace, kDown + downStep) << row.name << ": the next press counts";
    EXPECT_EQ(step == FirstTarget ? state.firstSumX : state.secondSumX, 2100) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Table, PressWindow, ::testing::ValuesIn(kWindowRows));

// After completion nothing is too early: the pass that follows keeps what
// it always did, a pen-down record read in it moves the pointer.
TEST_F(Loop, NoPressIsTooEarlyOnceCalibrated) {
    Complete();
    FeedRecord(pipe, kPenDownStatus, kFirstPress.x, kFirstPress.y);  // read in the pass that draws
    SDL_WarpMouse(0, 0);
    EXPECT_EQ(Pass().trace, kDraw + kDrawDefault + kDown + kDownMapping);
    int x = -1, y = -1;
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, TargetPoint(FirstTarget, kDefaultMargin).x);
}

// The clock is read when a target is drawn and at the first pen-down record
// of a press, and in no other pass: the idle pass stays as cheap as it was.
TEST_F(Loop, ReadsTheClockOnlyAtADrawingAndAtTheFirstRecordOfAPress) {
    auto readingsIn = [&](int passes) {
        testClock.readings = 0;
        for (int pass = 0; pass < passes; pass++) Pass();
        return testClock.readings;
    };
    EXPECT_EQ(readingsIn(1), 1) << "the first target's drawing";
    EXPECT_EQ(readingsIn(100), 0) << "idle passes";
    PenDown(kFirstPress);
    EXPECT_EQ(readingsIn(1), 1) << "a press's first record";
    EXPECT_EQ(readingsIn(100), 0) << "the record counted again";
    FeedRecord(pipe, kPenDownStatus, kFirstPress.x + 1, kFirstPress.y + 1);
    EXPECT_EQ(readingsIn(1), 0) << "a new record of the same press";
    PenUp(kFirstPress);
    EXPECT_EQ(readingsIn(1), 0) << "its lift";
    EXPECT_EQ(readingsIn(1), 1) << "the second target's drawing";
    FeedRecord(pipe, kPenDownStatus, kSecondPress.x, kSecondPress.y);
    EXPECT_EQ(readingsIn(1), 1) << "the first record of a press too soon";
    EXPECT_EQ(readingsIn(100), 0) << "that press, resting";
    PenUp(kSecondPress);
    EXPECT_EQ(readingsIn(2), 0) << "its lift, then idle";
    EXPECT_EQ(state.step, SecondTarget);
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
    {"mid second target", FirstTargetAccepted, true, kSecondPress, kDown + kDownSecond, false},
    {"with the completing lift", SecondTargetHeld, false, kSecondPress, kLift + kLiftSecond, true},
    {"after completion", Completed, true, kFirstPress, kDraw + kDrawDefault + kDown + kDownMapping, true},
};

class Quit : public LoopTest, public ::testing::WithParamInterface<std::tuple<QuitMoment, WayToQuit>> {
protected:
    // Brings the loop to the given progress and stops between two passes, so the caller can queue
    // the event and the record for the same pass.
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
            // This pass draws the second target and counts its press, so the lift that the test
            // sends next has a touch to end.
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

// Each of the four moments is run with each way to quit.
INSTANTIATE_TEST_SUITE_P(Table, Quit,
                         ::testing::Combine(::testing::ValuesIn(kQuitMoments), ::testing::ValuesIn(kWaysToQuit)));

}  // namespace
