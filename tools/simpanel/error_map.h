// The picture of a stored calibration's error over the screen: for every
// pixel, how far from it the noise-free reading of its centre lands, in
// colour, with the scale in pixels and the two targets outlined.
#pragma once

#include "../panel_model.h"
#include "image.h"

struct ErrorMap {
    Image picture;     // 320 x 240
    double largest;    // pixels, over every pixel of the screen
    panel::Pixel worst;
};

ErrorMap DrawErrorMap(const panel::Panel& model, const panel::Calibration& calibration);
