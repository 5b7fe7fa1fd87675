// No heap allocation in a pass of the loop: every allocator call of the whole
// process (the library's included) is counted while passes run, through one
// calibration and through each way of quitting.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "allocation_counter.h"
#include "calibration.h"
#include "controls.h"
#include "display.h"
#include "fixtures.h"
#include "test_clock.h"
#include "test_events.h"
#include "touchtest.h"

namespace {

// The passes' trace lines stay out of the log (the fixture is quiet), so no
// pass here writes to a terminal.
class PassAllocations : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        // The C library gives standard output its buffer at its first write,
        // once in the process's life; that write happens before any pass.
        fputc('\n', stdout);
        fflush(stdout);
        ShowPictures();
        UseTheLibraryOnce();
    }

    // The library's first use of the screen and of each picture, once in a
    // run and the library's own business: sdl12-compat allocates at the first
    // blit of a surface and at the first update of the screen, the classic
    // library does not. The program's start-up draw (the background) is such
    // a first use; the instruction picture's first blit, in the first pass,
    // is made here beforehand, so that what is counted is the program's.
    void UseTheLibraryOnce() {
        SDL_UpperBlit(state.bodyImage, nullptr, screen, nullptr);
        SDL_UpperBlit(state.commentImage, nullptr, screen, nullptr);
        SDL_UpdateRect(screen, 0, 0, 0, 0);
    }

    // Allocations during `passes` passes (fewer if the loop ends).
    long CountedPasses(int passes) {
        long total = 0;
        for (int i = 0; i < passes && !over; i++) {
            StartCountingAllocations();
            bool more = RunCalibrationPass(state);
            total += StopCountingAllocations();
            over = !more;
        }
        return total;
    }

    bool over = false;
};

struct Phase {
    const char* name;
    void (*before)(const TouchPipe& pipe);  // records and events for the phase's passes
    int passes;
    CalibrationStep stepAfter;
    bool calibratedAfter;
    bool overAfter;
};

const Phase kCalibrationPhases[] = {
    {"first pass: restart and first draw", [](const TouchPipe&) {}, 1, FirstTarget, false, false},
    {"idle: no event, no record", [](const TouchPipe&) {}, 1000, FirstTarget, false, false},
    {"events that do nothing",
     [](const TouchPipe&) {
         PushEvents({KeyDown(SDLK_c, KMOD_NONE), KeyDown(SDLK_a, KMOD_LCTRL)});
         PushEvents({ButtonDown(3)});
     },
     2, FirstTarget, false, false},
    {"pen held on the first target past the sample cap",
     [](const TouchPipe& pipe) {
         AdvanceClockMs(kPressWindowMs);  // the press a user's, made once the target has been up that long
         FeedRecord(pipe, kPenDownStatus, kFirstPress.x, kFirstPress.y);
     },
     150, FirstTarget, false, false},
    {"lift: first target accepted, second drawn",
     [](const TouchPipe& pipe) { FeedRecord(pipe, kPenUpStatus, kFirstPress.x, kFirstPress.y); }, 2, SecondTarget,
     false, false},
    {"restart button: first target drawn again", [](const TouchPipe&) { PushEvents({ButtonDown(kRestartButton)}); }, 1,
     FirstTarget, false, false},
    // A pen-down record with x = 0 (so a lift), in two pieces.
    {"a short read",
     [](const TouchPipe& pipe) {
         const unsigned char head[3] = {0x00, 0x80, 0x00};
         FeedBytes(pipe, head, sizeof head);
     },
     2, FirstTarget, false, false},
    {"the rest of the record",
     [](const TouchPipe& pipe) {
         const unsigned char rest[5] = {0x00, 0x00, 0x10, 0x00, 0x00};
         FeedBytes(pipe, rest, sizeof rest);
     },
     1, FirstTarget, false, false},
    {"a press too soon after the drawing, and its lift: nothing",
     [](const TouchPipe& pipe) {
         const RawPoint onTheFirstTarget = {310, 190};
         FeedPress(pipe, onTheFirstTarget, 4);
     },
     6, FirstTarget, false, false},
    {"press and lift on the first target",
     [](const TouchPipe& pipe) {
         AdvanceClockMs(kPressWindowMs);
         FeedPress(pipe, {310, 190}, 4);
     },
     6, SecondTarget, false, false},
    {"press and lift on the second target: completion",
     [](const TouchPipe& pipe) {
         AdvanceClockMs(kPressWindowMs);
         FeedPress(pipe, kSecondPress, 4);
     },
     5, Mapping, true, false},
    {"the pass after completion moves the pointer, then the loop ends",
     [](const TouchPipe& pipe) { FeedRecord(pipe, kPenDownStatus, 2000, 2000); }, 3, Mapping, true, true},
};

// The instrument itself: allocations made inside the library and by the C++
// runtime are seen, so a zero below means none was made.
TEST_F(PassAllocations, CounterSeesTheLibraryAndTheRuntime) {
    StartCountingAllocations();
    SDL_FreeSurface(SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, kScreenDepth, 0, 0, 0, 0));
    long library = StopCountingAllocations();
    StartCountingAllocations();
    int* volatile made = new int(1);  // volatile: a new and delete pair may be left out
    delete made;
    long runtime = StopCountingAllocations();
    EXPECT_GT(library, 0) << "SDL_CreateRGBSurface";
    EXPECT_GT(runtime, 0) << "operator new";
}

TEST_F(PassAllocations, NoneThroughACalibration) {
    for (const Phase& phase : kCalibrationPhases) {
        phase.before(pipe);
        EXPECT_EQ(CountedPasses(phase.passes), 0) << phase.name;
        ASSERT_EQ(state.step, phase.stepAfter) << phase.name << ": the run did not go where the table says";
        ASSERT_EQ(state.calibrated, phase.calibratedAfter) << phase.name;
        ASSERT_EQ(over, phase.overAfter) << phase.name;
    }
}

TEST_F(PassAllocations, NoneWhenQuitting) {
    for (const WayToQuit& way : kWaysToQuit) {
        state = NewState(pipe);
        ShowPictures();
        over = false;
        CountedPasses(1);
        PushEvents({way.event()});
        EXPECT_EQ(CountedPasses(3), 0) << way.name;
        EXPECT_TRUE(over) << way.name << ": the loop did not end";
    }
}

}  // namespace
