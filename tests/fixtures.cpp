/*
 * Drives the calibration loop one pass at a time on records fed through a pipe, under a clock that
 * tests move by hand. PenDown and PenUp only queue a record; Pass lets the loop run on it. Output
 * is captured from SetUp to TearDown, with a further capture nested inside it for each pass.
 */
#include "fixtures.h"

#include "display.h"
#include "test_clock.h"
#include "test_events.h"
#include "touchtest.h"

const char* const kBodyPictureFile = IMGTOUCH_DIR "/body.png";
const char* const kCommentPictureFile = IMGTOUCH_DIR "/comment.png";

namespace {

struct Pictures {
    SDL_Surface* body;
    SDL_Surface* comment;
};

// Converting needs the screen, so the library is started first.
const Pictures& LoadedPictures() {
    StartLibraryForTests();
    // Being static, these load on the first call only, so tests share the same surfaces.
    static const Pictures pictures = {LoadPicture(kBodyPictureFile), LoadPicture(kCommentPictureFile)};
    return pictures;
}

}  // namespace

SDL_Surface* BodyPicture() {
    return LoadedPictures().body;
}

SDL_Surface* CommentPicture() {
    return LoadedPictures().comment;
}

void QuietTest::SetUp() {
    output = BeginCapture();
}

void QuietTest::TearDown() {
    std::string captured = EndCapture(output);
    // The capture has ended by now, so this reaches the real standard output.
    if (HasFailure()) fputs(captured.c_str(), stdout);
}

void LoopTest::SetUp() {
    QuietTest::SetUp();
    pipe = OpenTouchPipe();
    // The state is built on the pipe, which must be open first.
    state = NewState(pipe);
    testClock = TestClock{};
    DrainEvents();
}

void LoopTest::TearDown() {
    DrainEvents();
    CloseTouchPipe(pipe);
    QuietTest::TearDown();
}

PassOutcome LoopTest::Pass() {
    OutputCapture capture = BeginCapture();
    bool ran = RunCalibrationPass(state);
    return {ran, EndCapture(capture)};
}

void LoopTest::PenDown(RawPoint at) {
    AdvanceClockMs(kPressWindowMs);
    FeedRecord(pipe, kPenDownStatus, at.x, at.y);
}

void LoopTest::PenUp(RawPoint at) {
    FeedRecord(pipe, kPenUpStatus, at.x, at.y);
}

void LoopTest::PressAndLift(RawPoint at) {
    PenDown(at);
    // A pass between the two records lets the loop act on the press before the lift is queued.
    Pass();
    PenUp(at);
    Pass();
}

void LoopTest::AcceptFirstTarget() {
    Pass();
    PressAndLift(kFirstPress);
    // A failed ASSERT leaves only this helper; its caller carries on.
    ASSERT_EQ(state.step, SecondTarget);
    Pass();
}

void LoopTest::Complete() {
    AcceptFirstTarget();
    PressAndLift(kSecondPress);
    ASSERT_TRUE(state.calibrated);
}

TouchSample LoopTest::Unread() {
    TouchSample next = {0, 0, 0, 0};
    ReadTouchSample(pipe.readFd, next);
    return next;
}

void LoopTest::ShowPictures() {
    state.bodyImage = BodyPicture();
    state.commentImage = CommentPicture();
}
