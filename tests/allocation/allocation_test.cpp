// No heap allocation in a pass of the loop: every allocator call of the whole
// process (the library's included) is counted while passes run, through one
// calibration and through each way of quitting.
#include <SDL/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "allocation_counter.h"
#include "calibration.h"
#include "controls.h"
#include "display.h"
#include "test_support.h"
#include "touchtest.h"

namespace {

void PushButton(int button) {
    SDL_Event event = {};
    event.type = SDL_JOYBUTTONDOWN;
    event.jbutton.button = static_cast<Uint8>(button);
    event.jbutton.state = SDL_PRESSED;
    SDL_PushEvent(&event);
}

void PushKey(SDLKey key, SDLMod mod) {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    SDL_PushEvent(&event);
}

void PushQuit() {
    SDL_Event event = {};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

void Press(const TouchPipe& pipe, uint16_t x, uint16_t y, int records) {
    for (int i = 0; i < records; i++) {
        FeedRecord(pipe, kPenDown, x, y);
    }
    FeedRecord(pipe, 0, x, y);
}

class PassAllocations : public ::testing::Test {
protected:
    void SetUp() override {
        StartLibraryForTests();
        if (!bodyPicture) {
            bodyPicture = LoadPicture(IMGTOUCH_DIR "/body.png");
            commentPicture = LoadPicture(IMGTOUCH_DIR "/comment.png");
        }
        // The C library gives standard output its buffer at its first write,
        // once in the process's life; that write happens before any pass.
        fputc('\n', stdout);
        fflush(stdout);
        pipe = OpenTouchPipe();
        state = NewState(pipe);
        state.bodyImage = bodyPicture;
        state.commentImage = commentPicture;
    }
    void TearDown() override { CloseTouchPipe(pipe); }

    // Allocations during `passes` passes (fewer if the loop ends). The passes'
    // trace lines would flood the log, so they go to /dev/null; the test's
    // own messages still reach standard output.
    long CountedPasses(int passes) {
        fflush(stdout);
        int saved = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        long total = 0;
        for (int i = 0; i < passes && !over; i++) {
            StartCountingAllocations();
            bool more = RunCalibrationPass(state);
            total += StopCountingAllocations();
            over = !more;
        }
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(null);
        return total;
    }

    static SDL_Surface* bodyPicture;
    static SDL_Surface* commentPicture;
    TouchPipe pipe;
    CalibrationState state;
    bool over = false;
};

SDL_Surface* PassAllocations::bodyPicture = nullptr;
SDL_Surface* PassAllocations::commentPicture = nullptr;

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
         PushKey(SDLK_c, KMOD_NONE);
         PushKey(SDLK_a, KMOD_LCTRL);
         PushButton(3);
     },
     2, FirstTarget, false, false},
    {"pen held on the first target past the sample cap",
     [](const TouchPipe& pipe) { FeedRecord(pipe, kPenDown, 300, 200); }, 150, FirstTarget, false, false},
    {"lift: first target accepted, second drawn",
     [](const TouchPipe& pipe) { FeedRecord(pipe, 0, 300, 200); }, 2, SecondTarget, false, false},
    {"restart button: first target drawn again", [](const TouchPipe&) { PushButton(kRestartButton); }, 1,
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
    {"press and lift on the first target", [](const TouchPipe& pipe) { Press(pipe, 310, 190, 4); }, 6,
     SecondTarget, false, false},
    {"press and lift on the second target: completion",
     [](const TouchPipe& pipe) { Press(pipe, 3800, 3700, 4); }, 5, Mapping, true, false},
    {"the pass after completion moves the pointer, then the loop ends",
     [](const TouchPipe& pipe) { FeedRecord(pipe, kPenDown, 2000, 2000); }, 3, Mapping, true, true},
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

struct Quit {
    const char* name;
    void (*push)();
};

const Quit kQuits[] = {
    {"quit button", [] { PushButton(kQuitButton); }},
    {"Control+C", [] { PushKey(SDLK_c, static_cast<SDLMod>(KMOD_LCTRL | KMOD_LSHIFT)); }},
    {"quit event", [] { PushQuit(); }},
};

TEST_F(PassAllocations, NoneWhenQuitting) {
    for (const Quit& quit : kQuits) {
        state = NewState(pipe);
        state.bodyImage = bodyPicture;
        state.commentImage = commentPicture;
        over = false;
        CountedPasses(1);
        quit.push();
        EXPECT_EQ(CountedPasses(3), 0) << quit.name;
        EXPECT_TRUE(over) << quit.name << ": the loop did not end";
    }
}

}  // namespace
