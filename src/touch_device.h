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

// The most records the start-up reads and drops: a full pipe's worth (64 KiB),
// far more than a driver holds.
constexpr int kMostWaitingRecords = 8192;

// Reads what the driver already holds, up to kMostWaitingRecords whole
// records, in one read, as a driver hands over all it holds (and a pipe
// does): a device that never runs dry cannot hold the start up, and a record
// written after that read stays for the loop. Leaves the last whole record
// in `sample`; returns how many it read.
int ReadWaitingRecords(int fd, TouchSample& sample);

// The pen is down when the status is negative and both coordinates are set.
bool IsPenDown(const TouchSample& sample);
