// Drawing the calibration screen.
#pragma once

#include "calibration.h"

struct SDL_Surface;

extern const char* const kBodyImagePath;
extern const char* const kCommentImagePath;

// Loads a picture and converts it once to the screen's pixel format, so that
// no redraw has to convert pixels. Null when the file cannot be loaded.
SDL_Surface* LoadPicture(const char* path);

// Background, instruction picture and the current target's white square,
// then the whole screen is updated and `redrawPending` cleared.
void DrawScreen(CalibrationState& state);
