#include "controls.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "trace_lines.h"
#include "touchtest.h"

namespace {

// The device has one joystick; the program does not look at the number, so
// the events come from another one.
constexpr Uint8 kSomeJoystick = 3;


SDL_Event Blank(Uint8 type) {
    SDL_Event event;
    memset(&event, 0, sizeof event);
    event.type = type;
    return event;
}

SDL_Event Button(Uint8 type, Uint8 button) {
    SDL_Event event = Blank(type);
    event.jbutton.which = kSomeJoystick;
    event.jbutton.button = button;
    event.jbutton.state = type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return event;
}

SDL_Event Key(Uint8 type, SDLKey sym, int mod) {
    SDL_Event event = Blank(type);
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = static_cast<SDLMod>(mod);
    return event;
}

SDL_Event ButtonDown(Uint8 button) { return Button(SDL_JOYBUTTONDOWN, button); }
SDL_Event ButtonUp(Uint8 button) { return Button(SDL_JOYBUTTONUP, button); }
SDL_Event KeyDown(SDLKey sym, int mod) { return Key(SDL_KEYDOWN, sym, mod); }
SDL_Event KeyUp(SDLKey sym, int mod) { return Key(SDL_KEYUP, sym, mod); }
SDL_Event ControlC() { return KeyDown(SDLK_c, KMOD_LCTRL); }
SDL_Event QuitEvent() { return Blank(SDL_QUIT); }

SDL_Event MouseDown() {
    SDL_Event event = Blank(SDL_MOUSEBUTTONDOWN);
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = SDL_PRESSED;
    return event;
}

SDL_Event StickMoved() {
    SDL_Event event = Blank(SDL_JOYAXISMOTION);
    event.jaxis.which = kSomeJoystick;
    event.jaxis.value = 20000;
    return event;
}

void DrainEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
}

void Push(std::vector<SDL_Event> events) {
    for (SDL_Event& event : events) {
        ASSERT_EQ(SDL_PushEvent(&event), 0) << SDL_GetError();
    }
}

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
        {"left Control+C", {KeyDown(SDLK_c, KMOD_LCTRL)}, true, false},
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
         true, true},
    };
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.name);
        DrainEvents();
        // The second target is being shown; its predecessor's averages are kept.
        CalibrationState state;
        state.step = SecondTarget;
        state.firstSumX = 300;
        state.firstSumY = 200;
        state.secondSumX = 3800;
        state.secondSumY = 3700;
        state.sampleCount = 7;
        Push(row.events);

        PollControls(state);

        EXPECT_EQ(SDL_PollEvent(nullptr), 0) << "events left in the queue after the pass";
        EXPECT_EQ(state.quitRequested, row.quit);
        EXPECT_EQ(state.step, row.restart ? FirstTarget : SecondTarget);
        EXPECT_EQ(state.firstSumX, row.restart ? kEmptySum : 300);
        EXPECT_EQ(state.firstSumY, row.restart ? kEmptySum : 200);
        EXPECT_EQ(state.redrawPending, row.restart);
        // A restart leaves the rest to the next target's first sample.
        EXPECT_EQ(state.secondSumX, 3800);
        EXPECT_EQ(state.secondSumY, 3700);
        EXPECT_EQ(state.sampleCount, 7);
        EXPECT_FALSE(state.calibrated);
    }
}

// The controls inside the loop's passes, the touch device a pipe.
class ControlsDuringCalibration : public ::testing::Test {
protected:
    void SetUp() override {
        pipe = OpenTouchPipe();
        state = NewState(pipe);
        DrainEvents();
    }
    void TearDown() override {
        DrainEvents();
        CloseTouchPipe(pipe);
    }

    // One pass; what it wrote on standard output.
    std::string Pass(bool* more = nullptr) {
        BeginCapture();
        bool result = RunCalibrationPass(state);
        std::string traces = EndCapture();
        if (more) *more = result;
        return traces;
    }

    void Touch(uint16_t x, uint16_t y) { FeedRecord(pipe, kPenDown, x, y); }
    void Lift(uint16_t x, uint16_t y) { FeedRecord(pipe, 0, x, y); }

    // First pass, then one touch at raw (300, 200): the second target is next.
    void AcceptFirstTarget() {
        Pass();
        Touch(300, 200);
        Pass();
        Lift(300, 200);
        Pass();
        ASSERT_EQ(state.step, SecondTarget);
    }

    // Both targets touched once; the worked example's coefficients.
    void Complete() {
        AcceptFirstTarget();
        Touch(3800, 3700);
        Pass();
        Lift(3800, 3700);
        Pass();
        ASSERT_TRUE(state.calibrated);
    }

    void ExpectWorkedExample() {
        const CalibrationCoefficients& k = state.coefficients;
        EXPECT_EQ(std::vector<int32_t>({k.a, k.b, k.c, k.d, k.e, k.f, k.divisor}),
                  std::vector<int32_t>({4849, 0, 511380, 0, 3351, 1295880, 65536}));
    }

    TouchPipe pipe;
    CalibrationState state;
};

TEST_F(ControlsDuringCalibration, RestartWhileSecondTargetShownDrawsFirstTargetInThatPass) {
    AcceptFirstTarget();
    Pass();  // draws the second target
    Push({ButtonDown(kRestartButton)});

    EXPECT_EQ(Pass(), kDraw + kDrawFirst);
    EXPECT_EQ(state.step, FirstTarget);
    EXPECT_EQ(state.firstSumX, kEmptySum);
    EXPECT_EQ(state.firstSumY, kEmptySum);
}

TEST_F(ControlsDuringCalibration, RestartWhilePenHeldSumsTheFollowingRecordsForFirstTarget) {
    AcceptFirstTarget();
    Touch(3800, 3700);
    Pass();
    Pass();  // the pen rests on the second target
    Push({ButtonDown(kRestartButton)});
    Touch(500, 400);

    EXPECT_EQ(Pass(), kDraw + kDrawFirst + kDown + kDownFirst) << "the restart must not wait for the lift";
    EXPECT_EQ(state.step, FirstTarget);
    EXPECT_EQ(state.firstSumX, 500);
    EXPECT_EQ(state.firstSumY, 400);
    EXPECT_EQ(state.sampleCount, 1);
    EXPECT_EQ(state.secondSumX, kEmptySum) << "what the second target had summed must be gone";

    Touch(502, 402);
    Pass();
    Lift(502, 402);
    Pass();
    EXPECT_EQ(state.step, SecondTarget) << "the lift must accept the records summed after the restart";
    EXPECT_EQ(state.firstSumX, 501);
    EXPECT_EQ(state.firstSumY, 401);
    EXPECT_FALSE(state.calibrated);
}

TEST_F(ControlsDuringCalibration, RestartAfterCompletionStillEndsWithTheCompletedCoefficients) {
    Complete();
    Push({ButtonDown(kRestartButton)});
    Touch(1000, 1000);

    bool more = false;
    EXPECT_EQ(Pass(&more), kDraw + kDrawFirst + kDown + kDownFirst) << "the touch is summed, the pointer not moved";
    EXPECT_TRUE(more);
    EXPECT_EQ(Pass(&more), "");
    EXPECT_FALSE(more) << "the run must end in the pass after the one that followed completion";
    EXPECT_TRUE(state.calibrated);
    ExpectWorkedExample();
}

TEST_F(ControlsDuringCalibration, QuitPolledWithTheCompletingLiftKeepsTheCalibration) {
    AcceptFirstTarget();
    Touch(3800, 3700);
    Pass();
    Push({ControlC()});
    Lift(3800, 3700);

    bool more = false;
    std::string traces = Pass(&more);
    EXPECT_TRUE(more);
    EXPECT_NE(traces.find(kLiftSecond), std::string::npos) << "the lift must still be handled; got: " << traces;
    EXPECT_EQ(Pass(&more), "") << "no further pass once the quit request is seen";
    EXPECT_FALSE(more);
    EXPECT_TRUE(state.calibrated);
    ExpectWorkedExample();
}

TEST_F(ControlsDuringCalibration, QuitBeforeCompletionLeavesNothingToStore) {
    AcceptFirstTarget();
    Push({ButtonDown(kQuitButton)});
    Touch(3800, 3700);

    bool more = false;
    Pass(&more);
    EXPECT_TRUE(more);
    EXPECT_EQ(state.sampleCount, 1) << "the quit request must not cut the pass short";
    Lift(3800, 3700);
    Pass(&more);
    EXPECT_FALSE(more);
    EXPECT_FALSE(state.calibrated);
    const CalibrationCoefficients& k = state.coefficients;
    EXPECT_EQ(std::vector<int32_t>({k.a, k.b, k.c, k.d, k.e, k.f, k.divisor}),
              std::vector<int32_t>({1, 0, 0, 0, 1, 0, 1}));
}

}  // namespace
