// Runs passes of the calibration loop on an arbitrary stream of touch records
// (a pipe stands in for the device) interleaved with arbitrary input events,
// and moves of a clock of its own (tests/test_clock.h: the passes take no
// time, so a press lands at the very millisecond the input says), and
// judges every pass against the fuzzer's own account of the run
// (reference_run.h), kept from what it fed and never from the code under test:
//   - after every pass the program's step, sums, sample count and flags are
//     those of the account, and the loop ends in the pass the account ends it;
//   - a calibration completes exactly when the account's does, from the same
//     averages, with the account's seven numbers; in exact arithmetic they
//     have b = d = 0 and divisor 65536, map the first average onto (30, 30)
//     and the second onto (289, 209) or one pixel short (truncation only
//     loses), and map every reading 0..65535 within 32 bits;
//   - what the loop leaves for shutdown to store is that calibration, and
//     nothing when none completed.
// Crashes and undefined behaviour are the sanitizers' to report.
#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "calibration.h"
#include "display.h"
#include "fuzz_script.h"
#include "reference_run.h"
#include "test_clock.h"
#include "test_events.h"
#include "test_support.h"
#include "touchtest.h"

namespace {

// The truncations can lose up to one pixel at the second target, never gain one.
constexpr int64_t kPixelsShort = 1;
// Where the program's clock stands when an input begins: shortly before its
// 32-bit milliseconds wrap, so that inputs which take longer cross the wrap.
// The account's own time starts at 0 and never wraps.
constexpr uint32_t kClockStartMs = 0xFFFFFFFFu - 299;

int deviceWrite = -1;  // our end of the pipe; the loop reads the other
int deviceRead = -1;
SDL_Surface* bodyPicture = nullptr;
SDL_Surface* commentPicture = nullptr;
SDL_SysWMmsg windowMessage;

// The input being worked through.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool Take(void* out, size_t count) {
        if (size - at < count) {
            at = size;
            return false;
        }
        memcpy(out, data + at, count);
        at += count;
        return true;
    }
    bool Byte(uint8_t& out) {
        return Take(&out, 1);
    }
};

// One run of the loop, and the account it is judged by.
struct Run {
    CalibrationState state;
    reference::Run expected;
    bool over = false;  // a pass returned false
    uint8_t lastRecord[kRecordSize] = {};
};

[[noreturn]] void Fail(const Run& run, const char* what) {
    const CalibrationState& s = run.state;
    const CalibrationCoefficients& k = s.coefficients;
    const reference::Run& r = run.expected;
    const reference::Calibration& rk = r.calibration;
    fprintf(
        stderr,
        "loop fuzzer: %s\n"
        "  program: step %d sampleCount %d first %d,%d second %d,%d calibrated %d quit %d penWasDown %d waiting %d\n"
        "           coefficients %d %d %d %d %d %d %d; target drawn %u ms after the start, now %u\n"
        "  account: step %d sampleCount %d first %lld,%lld second %lld,%lld calibrated %d quit %d penWasDown %d "
        "waiting %d\n"
        "           coefficients %lld %lld %lld %lld %lld %lld %lld; target drawn at %lld ms, now %lld\n",
        what, static_cast<int>(s.step), s.sampleCount, s.firstSumX, s.firstSumY, s.secondSumX, s.secondSumY,
        s.calibrated, s.quitRequested, s.penWasDown, s.waitingForLift, k.a, k.b, k.c, k.d, k.e, k.f, k.divisor,
        s.targetDrawnAt - kClockStartMs, testClock.nowMs - kClockStartMs, static_cast<int>(r.step), r.count,
        static_cast<long long>(r.firstX), static_cast<long long>(r.firstY), static_cast<long long>(r.secondX),
        static_cast<long long>(r.secondY), r.calibrated, r.quit, r.penWasDown, r.pressDiscounted,
        static_cast<long long>(rk.a), static_cast<long long>(rk.b), static_cast<long long>(rk.c),
        static_cast<long long>(rk.d), static_cast<long long>(rk.e), static_cast<long long>(rk.f),
        static_cast<long long>(rk.divisor), static_cast<long long>(r.drawnAtMs), static_cast<long long>(r.nowMs));
    abort();
}

void Require(const Run& run, bool holds, const char* what) {
    if (!holds) {
        Fail(run, what);
    }
}

reference::Calibration Widened(const CalibrationCoefficients& k) {
    return {k.a, k.b, k.c, k.d, k.e, k.f, k.divisor};
}

bool SameCalibration(const reference::Calibration& l, const reference::Calibration& r) {
    return l.a == r.a && l.b == r.b && l.c == r.c && l.d == r.d && l.e == r.e && l.f == r.f && l.divisor == r.divisor;
}

bool AtMostShortOf(int64_t value, int64_t target) {
    return value >= target - kPixelsShort && value <= target;
}

void CheckAgainstAccount(const Run& run) {
    const CalibrationState& s = run.state;
    const reference::Run& r = run.expected;
    Require(run, static_cast<int>(s.step) == static_cast<int>(r.step), "the step differs from the account");
    Require(run, s.firstSumX == r.firstX && s.firstSumY == r.firstY, "the first sums differ from the account");
    Require(run, s.secondSumX == r.secondX && s.secondSumY == r.secondY, "the second sums differ from the account");
    Require(run, s.sampleCount == r.count, "sampleCount differs from the account");
    Require(run, s.penWasDown == r.penWasDown, "penWasDown differs from the account");
    Require(run, s.waitingForLift == r.pressDiscounted, "a press counts, or does not, against the account");
    Require(run, s.quitRequested == r.quit, "quitRequested differs from the account");
    Require(run, s.calibrated == r.calibrated, "a calibration completed, or failed to, against the account");
}

// Checked in the pass in which the calibration completed: the averages are
// still in the sum fields, and the account agrees on them.
void CheckCompletion(const Run& run) {
    reference::Calibration k = Widened(run.state.coefficients);
    const reference::Run& r = run.expected;
    Require(run, k.b == 0 && k.d == 0, "completed with a rotation or shear term");
    Require(run, k.divisor == reference::kOne, "completed with a divisor other than 65536");
    Require(run,
            reference::MapX(k, r.firstX, r.firstY) == reference::kFirstX &&
                reference::MapY(k, r.firstX, r.firstY) == reference::kFirstY,
            "the first average does not map exactly to the first target");
    Require(run,
            AtMostShortOf(reference::MapX(k, r.secondX, r.secondY), reference::kSecondX) &&
                AtMostShortOf(reference::MapY(k, r.secondX, r.secondY), reference::kSecondY),
            "the second average does not map exactly to the second target or one pixel short of it");
    Require(run, reference::UsableByAReader(k), "completed with a mapping that leaves 32 bits for some reading");
    Require(run, SameCalibration(k, r.calibration), "completed with other numbers than the account's");
}

void Pass(Run& run) {
    if (run.over) {
        return;
    }
    bool wasCalibrated = run.expected.calibrated;
    bool more = RunCalibrationPass(run.state);
    bool expectedMore = reference::Pass(run.expected);
    Require(run, more == expectedMore, more ? "the loop ran a pass the account had ended" : "the loop ended early");
    if (!more) {
        run.over = true;
        return;
    }
    CheckAgainstAccount(run);
    if (!wasCalibrated && run.expected.calibrated) {
        CheckCompletion(run);
    }
}

void Feed(Run& run, const void* bytes, size_t count) {
    // A full pipe drops the bytes, as a driver's overrun would; a write of at
    // most PIPE_BUF bytes is all or nothing.
    ssize_t written = write(deviceWrite, bytes, count);
    if (written < 0 && errno != EAGAIN) {
        perror("loop fuzzer: write");
        abort();
    }
    if (written > 0) {
        reference::Fed(run.expected, bytes, static_cast<size_t>(written));
    }
}

// What the event asks of the program, read from the event as the user made it:
// joystick button 8 and Control+C (either Control key) quit, button 9 starts over.
void Account(Run& run, const SDL_Event& event) {
    constexpr int kQuitButton = 8, kRestartButton = 9, kKeyC = 99, kEitherControl = 0xC0;
    if (event.type == SDL_JOYBUTTONDOWN && event.jbutton.button == kQuitButton) {
        reference::Commanded(run.expected, reference::Run::kQuit);
    } else if (event.type == SDL_JOYBUTTONDOWN && event.jbutton.button == kRestartButton) {
        reference::Commanded(run.expected, reference::Run::kRestart);
    } else if (event.type == SDL_KEYDOWN && event.key.keysym.sym == kKeyC && (event.key.keysym.mod & kEitherControl)) {
        reference::Commanded(run.expected, reference::Run::kQuit);
    } else if (event.type == SDL_QUIT) {
        reference::Commanded(run.expected, reference::Run::kQuit);
    }
}

// A full queue drops the event, as the library would; the next pass drains the
// whole queue, so an event that got in is seen there.
void Push(Run& run, SDL_Event& event) {
    if (SDL_PushEvent(&event) == 0) {
        Account(run, event);
    }
}

void PushQuit(Run& run) {
    SDL_Event event = {};
    event.type = SDL_QUIT;
    Push(run, event);
}

// One operation of the input; false when its operands are missing.
bool Step(Run& run, Reader& in) {
    uint8_t op, n;
    if (!in.Byte(op)) {
        return false;
    }
    SDL_Event event = {};
    switch (op % kOpCount) {
    case kOpRecord:
        if (!in.Take(run.lastRecord, kRecordSize)) return false;
        Feed(run, run.lastRecord, kRecordSize);
        break;
    case kOpShort: {
        uint8_t bytes[kMaxShortBytes];
        if (!in.Byte(n)) return false;
        size_t count = 1 + n % kMaxShortBytes;
        if (!in.Take(bytes, count)) return false;
        Feed(run, bytes, count);
        break;
    }
    case kOpRepeat:
        if (!in.Byte(n)) return false;
        for (int i = 0; i <= n % kMaxRepeats; i++) {
            Feed(run, run.lastRecord, kRecordSize);
        }
        break;
    case kOpPasses:
        if (!in.Byte(n)) return false;
        for (int i = 0; i <= n; i++) {
            Pass(run);
        }
        break;
    case kOpButton: {
        uint8_t flags;
        if (!in.Byte(n) || !in.Byte(flags)) return false;
        event.type = (flags & 1) ? SDL_JOYBUTTONUP : SDL_JOYBUTTONDOWN;
        event.jbutton.which = static_cast<Uint8>(flags >> 1);
        event.jbutton.button = n;
        event.jbutton.state = (flags & 1) ? SDL_RELEASED : SDL_PRESSED;
        Push(run, event);
        break;
    }
    case kOpQuit:
        PushQuit(run);
        break;
    case kOpKey: {
        uint8_t mod[2];
        if (!in.Byte(n) || !in.Take(mod, sizeof mod)) return false;
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = static_cast<SDLKey>(n);
        event.key.keysym.mod = static_cast<SDLMod>(mod[0] | mod[1] << 8);
        Push(run, event);
        break;
    }
    case kOpClock:
        if (!in.Byte(n)) return false;
        AdvanceClockMs(n);
        reference::Elapsed(run.expected, n);
        break;
    case kOpEvent: {
        uint8_t payload[kEventPayloadBytes];
        if (!in.Byte(n) || !in.Take(payload, sizeof payload)) return false;
        static_assert(sizeof(SDL_Event) > kEventPayloadBytes, "the payload fits behind the type");
        event.type = static_cast<Uint8>(n % kEventTypes);
        memcpy(reinterpret_cast<uint8_t*>(&event) + 1, payload, sizeof payload);
        if (event.type == SDL_SYSWMEVENT) {
            event.syswm.msg = &windowMessage;  // the library copies what this points to
        }
        Push(run, event);
        break;
    }
    }
    return true;
}

// Whatever the input left: a quit event must end the loop within a pass.
void Finish(Run& run) {
    Pass(run);  // drains the event queue, so that the quit event fits
    PushQuit(run);
    Pass(run);
    Pass(run);
    Require(run, run.over, "the loop did not end after a quit event");
}

// Nothing of one input may reach the next.
void ForgetLeftovers() {
    uint8_t bytes[4096];
    while (read(deviceRead, bytes, sizeof bytes) > 0) {
    }
    DrainEvents();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every pen-down pass and every redraw writes a trace line; at thousands
    // of passes per input they would flood the log and make the terminal the
    // bottleneck. The lines are still formatted, only the bytes are dropped;
    // the fuzzer itself reports on standard error.
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) {
        perror("loop fuzzer: /dev/null");
        abort();
    }
    close(null);
    StartLibraryForTests();
    bodyPicture = LoadPicture(IMGTOUCH_DIR "/body.png");
    commentPicture = LoadPicture(IMGTOUCH_DIR "/comment.png");
    TouchPipe device = OpenTouchPipe();
    deviceRead = device.readFd;
    deviceWrite = device.writeFd;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ForgetLeftovers();
    testClock = TestClock{};
    testClock.nowMs = kClockStartMs;
    Run run;
    run.state.touchFd = deviceRead;
    run.state.bodyImage = bodyPicture;
    run.state.commentImage = commentPicture;
    Reader in{data, size};
    while (!run.over && Step(run, in)) {
    }
    Finish(run);
    // What shutdown would store: the completed calibration, or nothing.
    Require(run, run.state.calibrated == run.expected.calibrated, "the stored-or-not differs from the account");
    if (run.expected.calibrated) {
        Require(run, SameCalibration(Widened(run.state.coefficients), run.expected.calibration),
                "the numbers left to store are not those of the completion");
    }
    return 0;
}
