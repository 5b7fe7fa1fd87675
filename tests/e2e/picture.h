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

// The root window of the X server at `display` (StartXServer's 640x480 screen).
Picture PictureOfScreen(const std::string& display);
// A picture file, at its own size.
Picture PictureOfFile(const std::string& path);

// The program's 16-bit white, which reaches 8-bit RGB with its low bits zero
// (F8 FC F8); false outside the picture.
bool IsWhite(const Picture& picture, int x, int y);

// The 10x10 white square the program draws around a target point: "square"
// when all of it is white and no pixel of the ring around it is, "none" when
// no pixel of either is; otherwise how many are white inside and around.
std::string SquareState(const Picture& picture, ScreenPoint target);
