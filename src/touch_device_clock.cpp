// The touch device's clock, alone in its file: the in-process tests and the
// fuzzer link their own in its place (tests/test_clock.cpp). It must stay the
// only thing defined here: a test program that needed anything else of this
// file would get two clocks, and fail to link.
//
// CLOCK_MONOTONIC, not the library's SDL_GetTicks: the classic SDL 1.2 takes
// that from the wall clock unless it was built otherwise, and the wall clock
// steps.
#include <ctime>

#include "touch_device.h"

uint32_t TouchClockMs() {
    timespec now = {0, 0};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Unsigned arithmetic: the milliseconds wrap at 32 bits, as they may.
    return static_cast<uint32_t>(now.tv_sec) * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
}
