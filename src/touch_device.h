// The touch controller driver's record and how it is read.
#pragma once

#include <cstdint>

// One record of the driver, 8 bytes, little-endian (the target is).
struct TouchSample {
    int16_t penStatus;  // negative while the pen touches the panel
    uint16_t x;         // raw horizontal reading
    uint16_t y;         // raw vertical reading
    uint16_t reserved;  // not interpreted
};
static_assert(sizeof(TouchSample) == 8, "the driver's record is 8 bytes");

extern const char* const kTouchDevicePath;

// Opens the driver's device read-write and non-blocking; -1 on failure.
int OpenTouchDevice();

// One non-blocking read. Only a whole record replaces `sample`; when nothing
// (or less than a record) arrived, `sample` keeps the last record received.
void ReadTouchSample(int fd, TouchSample& sample);

// What the start-up reads and drops at most: a full pipe's worth of records
// (64 KiB), far more than a driver holds, and for a few milliseconds, so that
// a device that never runs dry cannot hold the start-up.
constexpr int kMostWaitingRecords = 8192;
constexpr uint32_t kLongestDrainMs = 5;

// Reads what the driver already holds until a read finds nothing, within
// those bounds: a driver that hands over all it holds in one read and one
// that hands over a record per read both give up their whole queue. Leaves
// the last whole record in `sample`; returns how many it read.
int ReadWaitingRecords(int fd, TouchSample& sample);

// Milliseconds of CLOCK_MONOTONIC, modulo 2^32: only the difference of two
// readings means anything, and a wrap changes nothing. Defined on its own in
// touch_device_clock.cpp, so that the in-process tests and the fuzzer link a
// clock they move themselves in its place.
uint32_t TouchClockMs();

// The pen is down when the status is negative and both coordinates are set.
bool IsPenDown(const TouchSample& sample);
