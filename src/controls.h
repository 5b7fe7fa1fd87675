// Turning input events into the program's two commands: quit, and start over.
#pragma once

#include "calibration.h"

constexpr int kQuitButton = 8;
constexpr int kRestartButton = 9;

// Handles every pending event in order: joystick button 8, Control+C and the
// quit event ask to quit; joystick button 9 restarts the calibration.
// Everything else is dropped. A quit request takes effect at the next pass.
void PollControls(CalibrationState& state);
