// The program's window on the X server: finding it, what the screen shows
// there, and the pointer over it.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "image.h"

// The display `name` ("" for $DISPLAY); null (and said) when it cannot be opened.
Display* OpenDisplay(const std::string& name);

// The program's 320 x 240 window once it is shown (10 s at most); 0 (and
// said) when none appeared.
Window WaitForProgramWindow(Display* display);

// What the screen shows where the window is (as a person sees it, other
// windows on top included). False when the window is gone or off-screen.
bool TakeView(Display* display, Window window, Image& view);

struct Pointer {
    int x, y;      // in the window's pixels
    bool inside;   // over the window
    bool pressed;  // the left button is down
};

// False when the window is gone.
bool ReadPointer(Display* display, Window window, Pointer& pointer);
