// Turning input events into the program's two commands: quit, and start over.
#pragma once

#include "calibration.h"

constexpr int kQuitButton = 8;
constexpr int kRestartButton = 9;

// Handles every pending event in order: joystick button 8, Control+C and the
// quit event ask to quit; joystick button 9 restarts the calibration.
// Everything else is dropped. A quit request takes effect at the next pass.
void PollControls(CalibrationState& state);

// SIGINT and SIGTERM ask to quit as the quit event does, from the start of
// the program on. The library's own handler would queue that event from
// inside the signal, taking its queue's lock, which the interrupted loop may
// be holding; this one only notes the request, and PollControls quits on it.
// A signal the launcher left ignored stays ignored, as the library left it.
void TakeStopRequests();
