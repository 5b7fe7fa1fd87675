// Shared fixtures for the in-process tests: the library on its dummy video
// driver, a pipe standing in for the touch device, and captured standard output.
#pragma once

#include <string>

#include "calibration.h"

// Starts the library once (dummy video, a real 320x240x16 surface in `screen`).
void StartLibraryForTests();

// A non-blocking pipe whose read end serves as the touch device.
struct TouchPipe {
    int readFd = -1;
    int writeFd = -1;
};
TouchPipe OpenTouchPipe();
void CloseTouchPipe(TouchPipe& pipe);
void FeedRecord(const TouchPipe& pipe, int16_t status, uint16_t x, uint16_t y);
void FeedBytes(const TouchPipe& pipe, const void* bytes, size_t count);

constexpr int16_t kPenDown = -32768;

// Everything written to standard output between Begin and End, as bytes.
void BeginCapture();
std::string EndCapture();

// A state as main creates it, its device a fresh pipe, the first pass not yet run.
CalibrationState NewState(const TouchPipe& pipe);
