/*
 * Hands out testClock's time, stepping it only after each reading.
 */
#include "test_clock.h"

#include "touch_device.h"

TestClock testClock;

uint32_t TouchClockMs() {
    uint32_t now = testClock.nowMs;
    testClock.nowMs += testClock.stepMs;
    testClock.readings++;
    return now;
}
