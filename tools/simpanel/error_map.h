// The picture of a stored calibration's error over the screen: for every
// pixel, how far from it the noise-free reading of its centre lands, in
// colour, with the two targets outlined. The screen's pixels are the
// picture's first 320 x 240; the legend is a strip below them.
#pragma once

#include "../panel_model.h"
#include "image.h"

struct ErrorMap {
    Image picture;        // 320 wide, the screen's 240 rows and the legend's below
    double largest;       // pixels, over every pixel of the screen
    panel::Pixel worst;   // the first pixel of that error
    double exactLargest;  // the largest without the truncation to whole pixels (ExactErrorAt)
    double scaleTop;      // pixels at the colour scale's right end
};

ErrorMap DrawErrorMap(const panel::Panel& model, const panel::Calibration& calibration);
