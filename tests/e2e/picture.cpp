#include "picture.h"

#include <cstdio>

#include "sandbox.h"

namespace {

// ImageMagick's `command` writes the picture as 8-bit RGB on its standard output.
Picture ReadRgb(const std::string& command, int width, int height) {
    Picture picture;
    std::string bytes = CommandOutput(command + " 2>/dev/null");
    if (width <= 0 || height <= 0 || bytes.size() != static_cast<size_t>(width * height * 3)) {
        return picture;
    }
    picture.width = width;
    picture.height = height;
    picture.rgb.assign(bytes.begin(), bytes.end());
    return picture;
}

}  // namespace

bool IsWhite(const Picture& picture, int x, int y) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) {
        return false;
    }
    const unsigned char* rgb = &picture.rgb[static_cast<size_t>((y * picture.width + x) * 3)];
    return rgb[0] >= 0xF8 && rgb[1] >= 0xFC && rgb[2] >= 0xF8;
}

Picture PictureOfProgramWindow(const std::string& display) {
    // Without a window manager the window is a child of the root; where the
    // library places it there is the library's choice, its size the program's.
    // The root's picture, cut to the window: a window's own picture waits
    // for a window that has gone.
    std::string geometry = CommandOutput("xwininfo -display " + display +
                                         " -root -children 2>/dev/null | awk '/\"touchtest\"/ {print $(NF-1); exit}'");
    int width = 0, height = 0, x = 0, y = 0;
    if (sscanf(geometry.c_str(), "%dx%d+%d+%d", &width, &height, &x, &y) != 4) {
        return {};
    }
    char crop[64];
    snprintf(crop, sizeof crop, "%dx%d+%d+%d", width, height, x, y);
    return ReadRgb("import -display " + display + " -window root -crop " + crop + " +repage -depth 8 rgb:-", width,
                   height);
}

Picture PictureOfFile(const std::string& path) {
    int width = 0, height = 0;
    std::string size = CommandOutput("identify -format '%w %h' '" + path + "' 2>/dev/null");
    if (sscanf(size.c_str(), "%d %d", &width, &height) != 2) {
        return {};
    }
    return ReadRgb("convert '" + path + "' -depth 8 rgb:-", width, height);
}

std::string SquareState(const Picture& picture, ScreenPoint target) {
    if (picture.rgb.empty()) {
        return "no picture";
    }
    int left = target.x - kMarkerHalf, top = target.y - kMarkerHalf;
    int whiteInside = 0, whiteAround = 0;
    for (int y = top - 1; y <= top + kMarkerSize; y++) {
        for (int x = left - 1; x <= left + kMarkerSize; x++) {
            bool inside = x >= left && x < left + kMarkerSize && y >= top && y < top + kMarkerSize;
            if (IsWhite(picture, x, y)) (inside ? whiteInside : whiteAround)++;
        }
    }
    if (whiteInside == kMarkerSize * kMarkerSize && whiteAround == 0) return "square";
    if (whiteInside == 0 && whiteAround == 0) return "none";
    return std::to_string(whiteInside) + " white pixels inside, " + std::to_string(whiteAround) + " around";
}
