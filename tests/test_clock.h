// The clock the in-process tests and the fuzzer run the program on, linked in
// place of the touch device's (src/touch_device_clock.cpp): it stands still
// unless moved, so a pass takes no time and a press lands at the very
// millisecond a test says.
#pragma once

#include <cstdint>

struct TestClock {
    uint32_t nowMs = 0;
    uint32_t stepMs = 0;  // added after every reading: time that passes as the program reads
    long readings = 0;    // how many times the program has read it
};
extern TestClock testClock;

inline void AdvanceClockMs(uint32_t ms) {
    testClock.nowMs += ms;
}
