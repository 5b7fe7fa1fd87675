// Screenshots of each step of the program's screen, taken as soon as the
// screen shows that step.
#pragma once

#include <X11/Xlib.h>

#include <string>

enum class ScreenStep { FirstTarget, SecondTarget, Finished };

struct Shots {
    Display* display = nullptr;
    Window window = 0;  // 0: no screenshots
    std::string folder;
};

// Connects to the display and finds the program's window when `folder` is
// given; without a folder, or without a window, nothing is taken.
Shots StartShots(const std::string& folder, const std::string& displayName);

// Waits until the screen shows `step`, then saves it.
void ShootWhenShown(const Shots& shots, ScreenStep step);

// Saves the finished view. It lasts one pass before the program tears its
// window down to hand over to the menu; with the exit-hold library in the
// program (its folder `holdFolder`) the window stays until it is taken,
// without it this is a race.
void ShootFinished(const Shots& shots, const std::string& holdFolder);
