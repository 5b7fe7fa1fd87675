// Input events as the library delivers them, for the tests to push: the
// joystick's buttons, keys, the quit event and a few that mean nothing here.
#pragma once

#include <SDL/SDL.h>

#include <ostream>
#include <vector>

SDL_Event ButtonDown(Uint8 button);
SDL_Event ButtonUp(Uint8 button);
SDL_Event KeyDown(SDLKey sym, int mod);
SDL_Event KeyUp(SDLKey sym, int mod);
SDL_Event QuitButton();  // joystick button 8 down
SDL_Event ControlC();    // C with the left Control key
SDL_Event QuitEvent();
SDL_Event MouseDown();
SDL_Event StickMoved();

// Onto the library's queue, in order; ends the test program if one does not fit.
void PushEvents(const std::vector<SDL_Event>& events);
// Empties the queue, so that nothing of one test reaches the next.
void DrainEvents();

// The three ways a user ends a run early.
struct WayToQuit {
    const char* name;
    SDL_Event (*event)();
};
constexpr WayToQuit kWaysToQuit[] = {
    {"button 8", QuitButton},
    {"Control+C", ControlC},
    {"the quit event", QuitEvent},
};
inline void PrintTo(const WayToQuit& way, std::ostream* out) {
    *out << way.name;
}
