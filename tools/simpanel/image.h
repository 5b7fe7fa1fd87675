// A picture in memory: 8-bit RGB, row by row, as the screen is captured and
// as the pictures are written.
#pragma once

#include <cstddef>
#include <vector>

struct Rgb {
    unsigned char r, g, b;
};
static_assert(sizeof(Rgb) == 3, "the rows are handed to the PNG writer as bytes");

struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
};

inline Image BlankImage(int width, int height, Rgb fill) {
    return {width, height, std::vector<Rgb>(static_cast<size_t>(width) * static_cast<size_t>(height), fill)};
}

inline bool Contains(const Image& image, int x, int y) {
    return x >= 0 && y >= 0 && x < image.width && y < image.height;
}

inline Rgb& PixelAt(Image& image, int x, int y) {
    return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
}

inline const Rgb& PixelAt(const Image& image, int x, int y) {
    return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
}
