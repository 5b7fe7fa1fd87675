/*
 * Checks how pad buttons, Control+C and the quit event change a calibration in progress. The table
 * test queues events, calls PollControls once on a hand-built state and compares the fields
 * afterwards. The LoopTest cases push a restart between whole passes of the loop, with touches fed
 * through a pipe, and follow its effect on the trace, the sums and the final coefficients. Events
 * and touches must be queued before the pass meant to read them.
 */
#include "controls.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "test_events.h"
#include "trace_lines.h"

namespace {

// One pass's input and the two effects it may have. They are independent: the row with several
// events expects both, so a quit must not hide a restart queued before it, nor an unrelated event
// end the pass early.
struct ControlRow {
    const char* name;
    std::vector<SDL_Event> events;
    bool quit;
    bool restart;
};

TEST(PollControls, AppliesTheTableToEveryPendingEvent) {
    StartLibraryForTests();
    const std::vector<ControlRow> rows = {
        {"button 8 down", {ButtonDown(kQuitButton)}, true, false},
        {"button 9 down", {ButtonDown(kRestartButton)}, false, true},
        {"left Control+C", {ControlC()}, true, false},
        {"right Control+C", {KeyDown(SDLK_c, KMOD_RCTRL)}, true, false},
        {"Control+Shift+C", {KeyDown(SDLK_c, KMOD_LCTRL | KMOD_LSHIFT)}, true, false},
        {"plain C", {KeyDown(SDLK_c, KMOD_NONE)}, false, false},
        {"Shift+C", {KeyDown(SDLK_c, KMOD_RSHIFT)}, false, false},
        {"Control+X", {KeyDown(SDLK_x, KMOD_LCTRL)}, false, false},
        {"button 8 up", {ButtonUp(kQuitButton)}, false, false},
        {"button 9 up", {ButtonUp(kRestartButton)}, false, false},
        {"another button down", {ButtonDown(7)}, false, false},
        {"Control+C key up", {KeyUp(SDLK_c, KMOD_LCTRL)}, false, false},
        {"mouse button", {MouseDown()}, false, false},
        {"stick moved", {StickMoved()}, false, false},
        {"quit event", {QuitEvent()}, true, false},
        {"several in one pass",
         {KeyDown(SDLK_x, KMOD_LCTRL), ButtonUp(kRestartButton), ButtonDown(kRestartButton), MouseDown(),
          ButtonDown(kQuitButton), StickMoved()},
         true,
         true},
    };
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.name);
        // SDL's queue is shared by the whole process, so events left from start-up or an earlier
        // row would otherwise count towards this one.
        DrainEvents();
        // The second target is being shown; its predecessor's averages are kept.
        CalibrationState state;
        // Starting on the second target makes a restart visible as a step back to FirstTarget;
        // from the first target the step would look the same either way.
        state.step = SecondTarget;
        state.firstSumX = kFirstPress.x;
        state.firstSumY = kFirstPress.y;
        state.secondSumX = kSecondPress.x;
        state.secondSumY = kSecondPress.y;
        // Any reset of the count would show in the check below.
        state.sampleCount = 7;
        PushEvents(row.events);

        PollControls(state);

        // With a null pointer SDL_PollEvent only reports whether an event is waiting and removes
        // nothing, so 0 means that the single call emptied the queue.
        EXPECT_EQ(SDL_PollEvent(nullptr), 0) << "events left in the queue after the pass";
        EXPECT_EQ(state.quitRequested, row.quit);
        EXPECT_EQ(state.step, row.restart ? FirstTarget : SecondTarget);
        EXPECT_EQ(state.firstSumX, row.restart ? kEmptySum : kFirstPress.x);
        EXPECT_EQ(state.firstSumY, row.restart ? kEmptySum : kFirstPress.y);
        // A restart has to ask for a redraw, or the second target would stay on the screen while
        // the first is expected.
        EXPECT_EQ(state.redrawPending, row.restart);
        // A restart leaves the rest to the next target's first sample.
        EXPECT_EQ(state.secondSumX, kSecondPress.x);
        EXPECT_EQ(state.secondSumY, kSecondPress.y);
        EXPECT_EQ(state.sampleCount, 7);
        EXPECT_FALSE(state.calibrated);
    }
}

// The restart inside the loop's passes, the touch device a pipe. (Quitting
// is the loop's table.)
using ControlsDuringCalibration = LoopTest;

// The button is queued before the pass and the first target is drawn within it, so controls must
// be handled ahead of the redraw; otherwise the drawing would come a pass late.
TEST_F(ControlsDuringCalibration, RestartWhileSecondTargetShownDrawsFirstTargetInThatPass) {
    AcceptFirstTarget();
    PushEvents({ButtonDown(kRestartButton)});

    EXPECT_EQ(Pass().trace, kDraw + kDrawFirst);
    EXPECT_EQ(state.step, FirstTarget);
    EXPECT_EQ(state.firstSumX, kEmptySum);
    EXPECT_EQ(state.firstSumY, kEmptySum);
}

// Only a press that begins after its target is shown counts for it: the
// press held across the restart counts for nothing, its lift included, and
// the next press is the first target's.
TEST_F(ControlsDuringCalibration, RestartWhilePenHeldIgnoresThatPressUntilItLifts) {
    // Two passes with the pen down give the second target samples of its own, which the restart
    // then has to discard.
    AcceptFirstTarget();
    PenDown(kSecondPress);
    Pass();
    Pass();  // the pen rests on the second target
    PushEvents({ButtonDown(kRestartButton)});
    // Queued together with the restart, so the same pass finds both the button and a new sample
    // from the held pen.
    PenDown({500, 400});

    EXPECT_EQ(Pass().trace, kDraw + kDrawFirst) << "the restart must not wait for the lift, nor sum the held press";
    EXPECT_EQ(state.step, FirstTarget);
    EXPECT_EQ(state.firstSumX, kEmptySum);
    EXPECT_EQ(state.firstSumY, kEmptySum);
    EXPECT_EQ(Pass().trace, "") << "the held press, still down";
    PenUp({500, 400});
    EXPECT_EQ(Pass().trace, "") << "its lift accepts nothing";
    EXPECT_EQ(state.step, FirstTarget);
    // The ignored lift must still clear this, or the next press would look like a continuation of
    // the held one.
    EXPECT_FALSE(state.penWasDown);

    PressAndLift(kFirstPress);
    EXPECT_EQ(state.step, SecondTarget) << "the next press is the first target's";
    EXPECT_EQ(state.firstSumX, kFirstPress.x);
    EXPECT_EQ(state.firstSumY, kFirstPress.y);
    EXPECT_EQ(state.secondSumX, kEmptySum) << "what the second target had summed must be gone";
    Pass();  // draws the second target
    PressAndLift(kSecondPress);
    EXPECT_TRUE(state.calibrated);
    // Exact equality with the worked example shows that neither the held press at (500, 400) nor
    // the samples before the restart entered the averages.
    EXPECT_EQ(state.coefficients, kWorkedExample);
}

// Completion allows one more pass before the run ends. A restart in that pass redraws and takes a
// sample, but neither prolongs the run nor clears `calibrated` or the coefficients, so the
// finished result stands.
TEST_F(ControlsDuringCalibration, RestartAfterCompletionStillEndsWithTheCompletedCoefficients) {
    Complete();
    PushEvents({ButtonDown(kRestartButton)});
    FeedRecord(pipe, kPenDownStatus, 1000, 1000);  // read in the pass that draws: once calibrated, not too soon

    PassOutcome extra = Pass();
    EXPECT_EQ(extra.trace, kDraw + kDrawFirst + kDown + kDownFirst) << "the touch is summed, the pointer not moved";
    // `ran` tells whether the pass took place: true for this one, false for the next, which also
    // leaves no trace.
    EXPECT_TRUE(extra.ran);
    PassOutcome last = Pass();
    EXPECT_EQ(last.trace, "");
    EXPECT_FALSE(last.ran) << "the run must end in the pass after the one that followed completion";
    EXPECT_TRUE(state.calibrated);
    EXPECT_EQ(state.coefficients, kWorkedExample);
}

}  // namespace
