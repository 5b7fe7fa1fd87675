// Runs passes of the calibration loop on an arbitrary stream of touch records
// (a pipe stands in for the device) interleaved with arbitrary input events,
// and checks on every input what must hold whatever the user and the driver do:
//   - sampleCount stays within 0..100;
//   - when a calibration completes, b and d are 0, divisor is 65536, the first
//     average maps to the first target point and the second to within one pixel
//     of the second one (to it or one pixel short: truncation only loses);
//   - the coefficients at the end of the loop (what shutdown stores) are those;
//   - the loop ends within one pass after completion, and within one pass after
//     a quit event has been polled.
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
#include "test_support.h"
#include "touchtest.h"

namespace {

// The truncations can lose up to one pixel at the second target, never gain one.
constexpr int32_t kPixelsShort = 1;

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
    bool Byte(uint8_t& out) { return Take(&out, 1); }
};

// One run of the loop and what has been seen of it.
struct Run {
    CalibrationState state;
    bool over = false;             // a pass returned false
    bool completed = false;        // calibrated became true
    CalibrationCoefficients completedWith = {};
    int passesSinceCompletion = 0;
    int passesSinceQuit = -1;      // counting from the push of a quit event
    uint8_t lastRecord[kRecordBytes] = {};
};

[[noreturn]] void Fail(const Run& run, const char* what) {
    const CalibrationState& s = run.state;
    const CalibrationCoefficients& k = s.coefficients;
    fprintf(stderr,
            "loop fuzzer: %s\n  step %d sampleCount %d first %d,%d second %d,%d calibrated %d quit %d\n"
            "  coefficients %d %d %d %d %d %d %d\n",
            what, static_cast<int>(s.step), s.sampleCount, s.firstSumX, s.firstSumY, s.secondSumX,
            s.secondSumY, s.calibrated, s.quitRequested, k.a, k.b, k.c, k.d, k.e, k.f, k.divisor);
    abort();
}

void Require(const Run& run, bool holds, const char* what) {
    if (!holds) {
        Fail(run, what);
    }
}

bool AtMostShortOf(int32_t value, int32_t target) {
    return value >= target - kPixelsShort && value <= target;
}

bool SameCoefficients(const CalibrationCoefficients& l, const CalibrationCoefficients& r) {
    return l.a == r.a && l.b == r.b && l.c == r.c && l.d == r.d && l.e == r.e && l.f == r.f &&
           l.divisor == r.divisor;
}

// Checked in the pass in which `calibrated` became true: the averages are
// still in the sum fields.
void CheckCompletion(Run& run) {
    const CalibrationState& s = run.state;
    const CalibrationCoefficients& k = s.coefficients;
    Require(run, k.b == 0 && k.d == 0, "completed with a rotation or shear term");
    Require(run, k.divisor == 0x10000, "completed with a divisor other than 65536");
    ScreenPoint first = MapTouchToScreen(k, s.firstSumX, s.firstSumY);
    ScreenPoint second = MapTouchToScreen(k, s.secondSumX, s.secondSumY);
    Require(run, first.x == s.margin && first.y == s.margin, "the first average does not map to the first target");
    Require(run,
            AtMostShortOf(second.x, kScreenWidth - 1 - s.margin) &&
                AtMostShortOf(second.y, kScreenHeight - 1 - s.margin),
            "the second average does not map to the second target or one pixel short of it");
    run.completed = true;
    run.completedWith = k;
}

void Pass(Run& run) {
    if (run.over) {
        return;
    }
    bool wasCalibrated = run.state.calibrated;
    bool more = RunCalibrationPass(run.state);
    if (run.passesSinceQuit >= 0) {
        run.passesSinceQuit++;
    }
    if (!more) {
        run.over = true;
        if (run.state.calibrated) {
            Require(run, SameCoefficients(run.state.coefficients, run.completedWith),
                    "the coefficients that would be stored are not those of the completion");
        }
        return;
    }
    Require(run, run.state.sampleCount >= 0 && run.state.sampleCount <= kSampleLimit, "sampleCount out of 0..100");
    if (run.completed) {
        run.passesSinceCompletion++;
        Require(run, run.passesSinceCompletion <= 1, "the loop ran a second full pass after completion");
    }
    Require(run, run.passesSinceQuit <= 1, "the loop ran a second full pass after a quit event");
    if (!wasCalibrated && run.state.calibrated) {
        CheckCompletion(run);
    }
}

void Feed(const void* bytes, size_t count) {
    // A full pipe drops the bytes, as a driver's overrun would; a write of at
    // most PIPE_BUF bytes is all or nothing.
    if (write(deviceWrite, bytes, count) < 0 && errno != EAGAIN) {
        perror("loop fuzzer: write");
        abort();
    }
}

void Push(SDL_Event& event) {
    SDL_PushEvent(&event);  // a full queue drops it, as the library would
}

// The next pass drains the whole queue, so a quit event that got in is seen there.
void PushQuit(Run& run) {
    SDL_Event event = {};
    event.type = SDL_QUIT;
    if (SDL_PushEvent(&event) == 0 && run.passesSinceQuit < 0) {
        run.passesSinceQuit = 0;
    }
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
        if (!in.Take(run.lastRecord, kRecordBytes)) return false;
        Feed(run.lastRecord, kRecordBytes);
        break;
    case kOpShort: {
        uint8_t bytes[kMaxShortBytes];
        if (!in.Byte(n)) return false;
        size_t count = 1 + n % kMaxShortBytes;
        if (!in.Take(bytes, count)) return false;
        Feed(bytes, count);
        break;
    }
    case kOpRepeat:
        if (!in.Byte(n)) return false;
        for (int i = 0; i <= n % kMaxRepeats; i++) {
            Feed(run.lastRecord, kRecordBytes);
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
        Push(event);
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
        Push(event);
        break;
    }
    case kOpEvent: {
        uint8_t payload[kEventPayloadBytes];
        if (!in.Byte(n) || !in.Take(payload, sizeof payload)) return false;
        static_assert(sizeof(SDL_Event) > kEventPayloadBytes, "the payload fits behind the type");
        event.type = static_cast<Uint8>(n % kEventTypes);
        memcpy(reinterpret_cast<uint8_t*>(&event) + 1, payload, sizeof payload);
        if (event.type == SDL_SYSWMEVENT) {
            event.syswm.msg = &windowMessage;  // the library copies what this points to
        }
        Push(event);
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
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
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
    Run run;
    run.state.touchFd = deviceRead;
    run.state.bodyImage = bodyPicture;
    run.state.commentImage = commentPicture;
    Reader in{data, size};
    while (!run.over && Step(run, in)) {
    }
    Finish(run);
    if (run.completed) {
        Require(run, run.state.calibrated, "calibrated was cleared");
    }
    return 0;
}
