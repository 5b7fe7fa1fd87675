// What the program showed, read as a person would look at it: the X server's
// screen, or a PNG the simulated panel wrote, both through ImageMagick as
// 8-bit RGB; and the white square of a target found in it.
#pragma once

#include <string>
#include <vector>

#include "calibration.h"

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // row by row; empty when it could not be read
};

// The program's window on the X server at `display`, at its size; empty while
// there is none.
Picture PictureOfProgramWindow(const std::string& display);
// A picture file, at its own size.
Picture PictureOfFile(const std::string& path);

// The program's 16-bit white: all five, six and five bits set, whatever the
// library makes of the low bits on a deeper screen (F8 FC F8 from the classic
// library, FF FE FF from sdl12-compat); false outside the picture.
bool IsWhite(const Picture& picture, int x, int y);

// The 10x10 white square the program draws around a target point: "square"
// when all of it is white and no pixel of the ring around it is, "none" when
// no pixel of either is; otherwise how many are white inside and around.
std::string SquareState(const Picture& picture, ScreenPoint target);
