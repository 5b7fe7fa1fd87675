// What every tool needs: sleeping, reading a number from an argument, files
// that stand for events between processes, and waiting for a condition with
// a deadline. Header-only: the exit-hold library, built for the device too,
// uses it as well.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

// Sleeps the whole time, through signals.
inline void SleepMs(long ms) {
    timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

// A whole number that fills `text` (decimal, 0x.. hex or 0.. octal) and fits
// in a long; false for anything else.
inline bool ParseWhole(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = strtol(text, &end, 0);
    return end != text && *end == '\0' && errno == 0;
}

// A finite decimal number that fills `text`; false for anything else.
inline bool ParseDecimal(const char* text, double& value) {
    char* end = nullptr;
    value = strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

inline bool PathExists(const char* path) {
    return access(path, F_OK) == 0;
}

// An empty file at `path`, made to tell another process that a point was reached.
inline void CreateMarkFile(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) {
        close(fd);
    }
}

constexpr long kNoDeadline = -1;

// 64 bits: a 32-bit long of milliseconds since boot overflows after 24 days.
inline int64_t MonotonicMs() {
    timespec now = {0, 0};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Asks `done` every `stepMs` until it says yes or `timeoutMs` have passed
// (kNoDeadline: until it says yes). Returns whether it said yes.
template <typename Condition>
bool WaitUntil(Condition done, long timeoutMs, long stepMs) {
    int64_t deadline = MonotonicMs() + timeoutMs;
    while (!done()) {
        if (timeoutMs != kNoDeadline && MonotonicMs() >= deadline) {
            return false;
        }
        SleepMs(stepMs);
    }
    return true;
}
