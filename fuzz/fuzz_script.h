// The byte language of the loop fuzzer's inputs, shared by the target that
// reads it and the writer of the seed corpus.
//
// An input is a list of operations, each an opcode byte (taken modulo
// kOpCount) and its operands:
//
//   kOpRecord   8 bytes     these bytes written to the device: one whole record
//   kOpShort    n, bytes    1 + n % 7 bytes written to the device: a short read
//   kOpRepeat   n           the last whole record written again 1 + n % 16 times
//   kOpPasses   n           1 + n passes of the loop
//   kOpButton   b, flags    joystick button b pressed (released when flags is odd)
//   kOpQuit     -           the quit event
//   kOpKey      k, mod x2   key k pressed with the modifier mask mod (little-endian)
//   kOpEvent    t, 8 bytes  an event of type t % 32 with these payload bytes
//   kOpClock    n           the clock moves on n ms (the loop's passes take no time)
//
// An operation whose operands run past the end of the input is dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "../tools/driver_record.h"

enum FuzzOp : uint8_t {
    kOpRecord,
    kOpShort,
    kOpRepeat,
    kOpPasses,
    kOpButton,
    kOpQuit,
    kOpKey,
    kOpEvent,
    kOpClock,
    kOpCount,
};

constexpr int kEventPayloadBytes = 8;
constexpr int kMaxShortBytes = 7;
constexpr int kMaxRepeats = 16;
constexpr int kEventTypes = 32;  // the library's event type numbers are below this

// Builds a script operation by operation (for the seed writer).
struct FuzzScript {
    std::vector<uint8_t> bytes;

    void Op(FuzzOp op) {
        bytes.push_back(op);
    }
    void Byte(int value) {
        bytes.push_back(static_cast<uint8_t>(value));
    }
    void Word(int value) {
        Byte(value & 0xFF);
        Byte((value >> 8) & 0xFF);
    }
    void Record(int status, int x, int y) {
        Op(kOpRecord);
        unsigned char record[kRecordSize];
        EncodeRecord(static_cast<int16_t>(status), static_cast<uint16_t>(x), static_cast<uint16_t>(y), record);
        bytes.insert(bytes.end(), record, record + kRecordSize);
    }
    void Passes(int count) {  // 1..256
        Op(kOpPasses);
        Byte(count - 1);
    }
    void Repeat(int count) {  // 1..16
        Op(kOpRepeat);
        Byte(count - 1);
    }
    void Button(int button) {
        Op(kOpButton);
        Byte(button);
        Byte(0);
    }
    void Key(int key, int mod) {
        Op(kOpKey);
        Byte(key);
        Word(mod);
    }
    void Quit() {
        Op(kOpQuit);
    }
    void Clock(int ms) {  // 0..255
        Op(kOpClock);
        Byte(ms);
    }
};
