// The touch device's clock, alone in its file: the in-process tests and the
// fuzzer link their own in its place (tests/test_clock.cpp).
#include <ctime>

#include "touch_device.h"

uint32_t TouchClockMs() {
    timespec now = {0, 0};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Unsigned arithmetic: the milliseconds wrap at 32 bits, as they may.
    return static_cast<uint32_t>(now.tv_sec) * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
}
