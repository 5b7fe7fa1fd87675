// Shared fixtures for the in-process tests and the fuzzer: the library on its
// dummy video driver, a pipe standing in for the touch device, and captured
// standard output.
#pragma once

#include <cstdio>
#include <string>

#include "../tools/driver_record.h"
#include "calibration.h"
#include "worked_example.h"

// Starts the library once (dummy video, a real 320x240x16 surface in `screen`).
void StartLibraryForTests();

// A non-blocking pipe whose read end serves as the touch device.
struct TouchPipe {
    int readFd = -1;
    int writeFd = -1;
};
TouchPipe OpenTouchPipe();
void CloseTouchPipe(TouchPipe& pipe);
// One record as the driver writes it.
void FeedRecord(const TouchPipe& pipe, int16_t status, uint16_t x, uint16_t y);
void FeedBytes(const TouchPipe& pipe, const void* bytes, size_t count);
// A press on `at`: `records` pen-down records, then the lift. The loop reads
// one record a pass, so it takes records + 1 passes to see the lift.
void FeedPress(const TouchPipe& pipe, RawPoint at, int records);

// Everything written to standard output between Begin and End, as bytes.
// Captures nest: the end of one puts back whatever was there before it.
struct OutputCapture {
    int savedStdout = -1;
    FILE* file = nullptr;
};
OutputCapture BeginCapture();
std::string EndCapture(OutputCapture& capture);

// A state as main creates it, its device a fresh pipe, the first pass not yet run.
CalibrationState NewState(const TouchPipe& pipe);
