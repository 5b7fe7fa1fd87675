/*
 * Empties SDL's event queue on each call, setting the quit flag in the shared CalibrationState or
 * restarting the calibration on the spot.
 */
#include "controls.h"

#include <SDL/SDL.h>

namespace {

bool IsControlC(const SDL_keysym& key) {
    // Either Ctrl key is enough, and other modifiers held with it, such as Shift, make no
    // difference.
    return key.sym == SDLK_c && (key.mod & (KMOD_LCTRL | KMOD_RCTRL)) != 0;
}

void HandleEvent(CalibrationState& state, const SDL_Event& event) {
    switch (event.type) {
    case SDL_JOYBUTTONDOWN:
        // Any joystick: the device has one, and its number is not examined.
        if (event.jbutton.button == kQuitButton) {
            // Events queued behind this one are still handled, a restart included.
            state.quitRequested = true;
        } else if (event.jbutton.button == kRestartButton) {
            RestartCalibration(state);
        }
        break;
    case SDL_KEYDOWN:
        if (IsControlC(event.key.keysym)) {
            state.quitRequested = true;
        }
        break;
    case SDL_QUIT:
        state.quitRequested = true;
        break;
    default:
        break;
    }
}

}  // namespace

void PollControls(CalibrationState& state) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        HandleEvent(state, event);
    }
}
