/*
 * Drains SDL's event queue into the run's state, where quitting only sets a flag but a restart
 * runs at once, between two events. Signals come in through a separate flag, read once the queue
 * is empty.
 */
#include "controls.h"

#include <SDL/SDL.h>

#include <csignal>
#include <initializer_list>

namespace {

// Never reset, so each later poll asks to quit again.
volatile sig_atomic_t stopRequested = 0;

void NoteStopRequest(int) {
    stopRequested = 1;
}

bool IsControlC(const SDL_keysym& key) {
    // The mask ignores other modifier bits, so Control+C still counts with Caps Lock or Num Lock
    // on.
    return key.sym == SDLK_c && (key.mod & (KMOD_LCTRL | KMOD_RCTRL)) != 0;
}

void HandleEvent(CalibrationState& state, const SDL_Event& event) {
    switch (event.type) {
    case SDL_JOYBUTTONDOWN:
        // Any joystick: the device has one, and its number is not examined.
        if (event.jbutton.button == kQuitButton) {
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

void TakeStopRequests() {
    for (int signalNumber : {SIGINT, SIGTERM}) {
        struct sigaction current;
        // A signal that already has a handler is skipped too, so a second call changes nothing.
        if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction noted = {};
        noted.sa_handler = NoteStopRequest;
        // A read the signal interrupts resumes instead of failing with EINTR.
        noted.sa_flags = SA_RESTART;
        sigemptyset(&noted.sa_mask);
        sigaction(signalNumber, &noted, nullptr);
    }
}

void PollControls(CalibrationState& state) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        HandleEvent(state, event);
    }
    if (stopRequested) {
        state.quitRequested = true;  // as a quit event after the others
    }
}
