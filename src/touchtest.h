// The program: start-up, the loop of passes, shutdown and the hand-over to
// the menu program.
#pragma once

#include "calibration.h"
#include "screen_geometry.h"

struct SDL_Surface;
struct _SDL_Joystick;

// How a run can end without the hand-over taking place: the status the
// process is left with when the menu program cannot be started.
constexpr int kStatusGraphicsFailed = 1;  // the library cannot start: no hand-over at all
constexpr int kStatusVideoModeRefused = 2;
constexpr int kStatusNoTouchDevice = -1;  // returned from main: 255 to the parent

extern const char* const kMenuDirectory;
extern const char* const kMenuProgram;

extern SDL_Surface* screen;  // the display; owned by the library
extern _SDL_Joystick* joy;   // joystick 0, or null

// Opens /dev/null onto any of standard input, output and error that is
// closed, so that no later open (the touch device's) lands on one of them.
void KeepStandardDescriptorsOpen();

// A write to a pipe whose reader has gone, or past a file-size limit a
// launcher set, must not end the run: the trace lines are lost, or the save
// fails with its one line, and the menu program still starts.
void IgnoreFailedWriteSignals();

// SDL_Init with audio, video and joystick, its result. Audio gets SDL's
// dummy driver unless the environment names one (SDL_AUDIODRIVER), and the
// environment is put back at once, so the menu program gets it as the program
// did; the console keymap's unused entries are answered without the kernel
// meanwhile (console_keymap.h). No thread runs yet that could read either.
int InitLibrary();

// Starts the library, shows the background, loads the pictures and opens the
// joystick and the touch device, dropping what the driver already holds.
// Ends the process on the two fatal library failures (status 1 and 2); false,
// with the message written, when the touch device cannot be opened. Signals a
// launcher left blocked are unblocked at its end, once a stop request is the
// library's quit event.
bool StartUp(CalibrationState& state);

// Frees the pictures, closes the device and stores a completed calibration.
void ShutDown(CalibrationState& state);

// One pass of the loop. Returns false, having done nothing, when a quit
// request was pending at its top: the loop is over.
bool RunCalibrationPass(CalibrationState& state);

// Passes until a quit request is seen at the top of one.
void RunCalibrationLoop(CalibrationState& state);

// Exit processing: shuts the library down and becomes the menu program, with
// the default disposition for every signal and none blocked; no SIGINT or
// SIGTERM can end the process on the way. When the exec fails, one line on
// standard error says so and the exit goes on.
void Terminate();
