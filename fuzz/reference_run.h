// The loop fuzzer's own account of a run, kept from what it fed (the bytes
// that reached the device pipe, the events that reached the queue) and never
// from the code under test: what the user and the driver did, turned into
// the sums, steps and calibration the program must arrive at. The arithmetic
// is exact (64 bits), as a careful reader of the calibration file computes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace reference {

// The values the procedure is written in, spelled out here on purpose.
constexpr int64_t kMargin = 30;
constexpr int64_t kFirstX = kMargin, kFirstY = kMargin;                        // (30, 30)
constexpr int64_t kSecondX = 320 - 1 - kMargin, kSecondY = 240 - 1 - kMargin;  // (289, 209)
constexpr int64_t kOne = 65536;
constexpr int kSampleCap = 100;
constexpr size_t kRecordBytes = 8;
// A press counts for a target only if its first pen-down record is read at
// least this long after the target was drawn.
constexpr int64_t kWindowMs = 100;

enum Step { kMapping = 0, kFirst = 1, kSecond = 2 };

struct Calibration {
    int64_t a, b, c, d, e, f, divisor;
};

struct Run {
    bool quit = false, calibrated = false, started = false, penWasDown = false;
    // A press under way when the first target was shown again, or one that
    // began within the window of its target's drawing: its records and its
    // lift count for nothing; the press after it counts.
    bool pressDiscounted = false;
    // Time, exact: it starts at 0 and never wraps. A target is drawn in the
    // pass after the one that asked for it, or in that pass for a restart.
    int64_t nowMs = 0, drawnAtMs = 0;
    bool drawingAskedFor = false;
    Step step = kMapping;
    int64_t firstX = -1, firstY = -1, secondX = -1, secondY = -1;
    int count = 0;
    Calibration calibration = {1, 0, 0, 0, 1, 0, 1};
    uint8_t sample[kRecordBytes] = {};
    // Device bytes in the order they reached the pipe; those before `head` are read.
    std::vector<uint8_t> bytes;
    size_t head = 0;
    // What the next poll will hand over: restart and quit commands, in order.
    enum Command : uint8_t { kRestart, kQuit };
    Command commands[256];
    size_t pendingCommands = 0;
};

inline bool Fits32(int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX;
}

// Truncating division, as C++ divides.
inline int64_t Divide(int64_t numerator, int64_t denominator) {
    return numerator / denominator;
}

// The reader's test: k1*x + k2*y + k3 and every partial sum of it within
// 32 bits for every reading x, y in 0..65535.
inline bool AxisFits(int64_t k1, int64_t k2, int64_t k3) {
    for (int64_t x : {int64_t{0}, int64_t{65535}}) {
        for (int64_t y : {int64_t{0}, int64_t{65535}}) {
            int64_t sums[] = {k1 * x, k2 * y, k3, k1 * x + k2 * y, k1 * x + k3, k2 * y + k3, k1 * x + k2 * y + k3};
            for (int64_t sum : sums) {
                if (!Fits32(sum)) return false;
            }
        }
    }
    return true;
}

inline bool UsableByAReader(const Calibration& k) {
    return AxisFits(k.a, k.b, k.c) && AxisFits(k.d, k.e, k.f);
}

// The two averages through the formulas; false when they give no calibration
// a reader can use.
inline bool Calibrate(const Run& run, Calibration& k) {
    if (run.firstX == run.secondX || run.firstY == run.secondY) return false;
    k.divisor = kOne;
    k.a = Divide(kOne * (kFirstX - kSecondX), run.firstX - run.secondX);
    k.b = 0;
    k.c = kOne * kFirstX - k.a * run.firstX;
    k.d = 0;
    k.e = Divide(kOne * (kFirstY - kSecondY), run.firstY - run.secondY);
    k.f = kOne * kFirstY - k.e * run.firstY;
    return UsableByAReader(k);
}

inline int64_t Field(const uint8_t* record, int at) {
    return record[at] | record[at + 1] << 8;
}

inline bool PenDown(const uint8_t* record) {
    return (record[1] & 0x80) != 0 && Field(record, 2) != 0 && Field(record, 4) != 0;
}

inline void Restart(Run& run) {
    run.firstX = run.firstY = -1;
    run.step = kFirst;
    run.drawingAskedFor = true;
    if (run.penWasDown) {
        run.penWasDown = false;
        run.pressDiscounted = true;
    }
}

inline void Sum(Run& run, int64_t& sumX, int64_t& sumY, int64_t x, int64_t y) {
    if (sumX < 0 || sumY < 0) {
        sumX = x;
        sumY = y;
        run.count = 1;
    } else if (run.count < kSampleCap) {
        sumX += x;
        sumY += y;
        run.count++;
    }
}

inline void Lift(Run& run) {
    if (run.step == kFirst && run.firstX > 0 && run.firstY > 0) {
        run.firstX /= run.count;
        run.firstY /= run.count;
        run.step = kSecond;
        run.drawingAskedFor = true;
    } else if (run.step == kSecond && run.secondX > 0 && run.secondY > 0) {
        run.secondX /= run.count;
        run.secondY /= run.count;
        Calibration k;
        if (Calibrate(run, k)) {
            run.calibration = k;
            run.calibrated = true;
            run.step = kMapping;
            run.drawingAskedFor = true;
        } else {
            Restart(run);
        }
    }
    run.penWasDown = false;
}

// The driver's bytes as they reach the pipe; one read takes up to a record.
inline void Fed(Run& run, const void* bytes, size_t count) {
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    run.bytes.insert(run.bytes.end(), at, at + count);
}

inline void Read(Run& run) {
    size_t waiting = run.bytes.size() - run.head;
    size_t got = waiting < kRecordBytes ? waiting : kRecordBytes;
    if (got == kRecordBytes) {
        memcpy(run.sample, &run.bytes[run.head], kRecordBytes);  // a short read changes nothing
    }
    run.head += got;
}

inline void Elapsed(Run& run, int64_t ms) {
    run.nowMs += ms;
}

inline void Commanded(Run& run, Run::Command command) {
    if (run.pendingCommands < sizeof run.commands) run.commands[run.pendingCommands++] = command;
}

// One pass; false when the loop is over (a quit seen at its top).
inline bool Pass(Run& run) {
    if (run.quit) return false;
    if (run.calibrated) run.quit = true;
    if (!run.started) {
        Restart(run);
        run.started = true;
    }
    for (size_t i = 0; i < run.pendingCommands; i++) {
        if (run.commands[i] == Run::kRestart)
            Restart(run);
        else
            run.quit = true;
    }
    run.pendingCommands = 0;
    if (run.drawingAskedFor) {
        run.drawnAtMs = run.nowMs;
        run.drawingAskedFor = false;
    }
    Read(run);
    bool beginsTooSoon = !run.penWasDown && !run.calibrated && run.nowMs - run.drawnAtMs < kWindowMs;
    if (run.pressDiscounted) {
        run.pressDiscounted = PenDown(run.sample);  // over at the first record that is not pen-down
    } else if (PenDown(run.sample) && beginsTooSoon) {
        run.pressDiscounted = true;  // the press no user made for the target shown
    } else if (PenDown(run.sample)) {
        int64_t x = Field(run.sample, 2), y = Field(run.sample, 4);
        if (run.step == kFirst) {
            Sum(run, run.firstX, run.firstY, x, y);
            run.secondX = run.secondY = -1;
        } else if (run.step == kSecond) {
            Sum(run, run.secondX, run.secondY, x, y);
        }
        run.penWasDown = true;
    } else if (run.penWasDown) {
        Lift(run);
    }
    return true;
}

// A raw reading through a calibration, exactly.
inline int64_t MapX(const Calibration& k, int64_t x, int64_t y) {
    return Divide(k.a * x + k.b * y + k.c, k.divisor);
}
inline int64_t MapY(const Calibration& k, int64_t x, int64_t y) {
    return Divide(k.d * x + k.e * y + k.f, k.divisor);
}

}  // namespace reference
