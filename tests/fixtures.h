// The fixtures of the in-process tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

struct SDL_Surface;

// The repository's two pictures, and what the program makes of them: loaded
// and converted once for the whole test program, null where one cannot be.
extern const char* const kBodyPictureFile;
extern const char* const kCommentPictureFile;
SDL_Surface* BodyPicture();
SDL_Surface* CommentPicture();

// The program writes trace lines to standard output; a test that does not
// look at them keeps them out of the log, and shows them only when it fails,
// with its failure messages among them.
class QuietTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    OutputCapture output;
};

struct PassOutcome {
    bool ran;           // RunCalibrationPass's result: false once the loop is over
    std::string trace;  // what the pass wrote to standard output
};

// The loop one pass at a time: a state as main creates it, its touch device
// a pipe, the library on its dummy driver, nothing in the event queue and the
// test clock (test_clock.h) at 0, standing still.
class LoopTest : public QuietTest {
protected:
    void SetUp() override;
    void TearDown() override;

    PassOutcome Pass();
    // A pen-down record, once the clock has moved on by the press window: a
    // press it begins is a user's, made once the target has been up that long.
    void PenDown(RawPoint at);
    void PenUp(RawPoint at);
    // A press on `at` as PenDown makes it and its lift, a pass each.
    void PressAndLift(RawPoint at);
    // The first pass, the first target pressed and the second one drawn.
    void AcceptFirstTarget();
    // Both targets of the worked example pressed: calibrated.
    void Complete();
    // The device's next record, if the loop has not read it.
    TouchSample Unread();
    // The two pictures in the state, as start-up puts them.
    void ShowPictures();

    TouchPipe pipe;
    CalibrationState state;
};
