// Text for the pictures' legends: a 5 x 7 pixel font of the digits, a few
// signs and the lower-case letters.
#pragma once

#include "image.h"

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = kGlyphWidth + 1;

// Pixels per character along a line of text.
inline int TextWidth(const char* text) {
    int length = 0;
    while (text[length]) length++;
    return length > 0 ? length * kGlyphAdvance - 1 : 0;
}

// `text` with its top-left corner at (x, y); a character without a glyph is
// left blank, and what falls outside the image is cut off.
void DrawText(Image& image, int x, int y, const char* text, Rgb colour);
