/*
 * Builds SDL events by hand and passes them through SDL's own queue. Each builder starts from the
 * zeroed event Blank returns, then sets the fields its type needs. PushEvents and DrainEvents work
 * on that shared queue, so SDL must be started first.
 */
#include "test_events.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls.h"

namespace {

// The device has one joystick; the program does not look at the number, so
// the events come from another one.
constexpr Uint8 kSomeJoystick = 3;

// Zeroing the whole union makes fields a builder leaves unset read as 0, not stack garbage.
SDL_Event Blank(Uint8 type) {
    SDL_Event event;
    memset(&event, 0, sizeof event);
    event.type = type;
    return event;
}

SDL_Event Button(Uint8 type, Uint8 button) {
    SDL_Event event = Blank(type);
    event.jbutton.which = kSomeJoystick;
    event.jbutton.button = button;
    // Derived from type, so the two agree: SDL_JOYBUTTONUP gives SDL_RELEASED.
    event.jbutton.state = type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return event;
}

SDL_Event Key(Uint8 type, SDLKey sym, int mod) {
    SDL_Event event = Blank(type);
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = static_cast<SDLMod>(mod);
    return event;
}

}  // namespace

SDL_Event ButtonDown(Uint8 button) {
    return Button(SDL_JOYBUTTONDOWN, button);
}
SDL_Event ButtonUp(Uint8 button) {
    return Button(SDL_JOYBUTTONUP, button);
}
SDL_Event KeyDown(SDLKey sym, int mod) {
    return Key(SDL_KEYDOWN, sym, mod);
}
SDL_Event KeyUp(SDLKey sym, int mod) {
    return Key(SDL_KEYUP, sym, mod);
}
SDL_Event QuitButton() {
    return ButtonDown(kQuitButton);
}
SDL_Event ControlC() {
    return KeyDown(SDLK_c, KMOD_LCTRL);
}
SDL_Event QuitEvent() {
    return Blank(SDL_QUIT);
}

SDL_Event MouseDown() {
    SDL_Event event = Blank(SDL_MOUSEBUTTONDOWN);
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = SDL_PRESSED;
    return event;
}

SDL_Event StickMoved() {
    SDL_Event event = Blank(SDL_JOYAXISMOTION);
    event.jaxis.which = kSomeJoystick;
    // Well off centre on an axis running from -32768 to 32767; axis stays 0.
    event.jaxis.value = 20000;
    return event;
}

void PushEvents(const std::vector<SDL_Event>& events) {
    // Copied because SDL_PushEvent takes a non-const pointer.
    for (SDL_Event event : events) {
        if (SDL_PushEvent(&event) != 0) {
            fprintf(stderr, "test: SDL_PushEvent: %s\n", SDL_GetError());
            abort();
        }
    }
}

void DrainEvents() {
    SDL_Event event;
    // Returns 0 once the queue is empty; polling also pumps in pending input, which is dropped
    // too.
    while (SDL_PollEvent(&event)) {
    }
}
