// Pictures written as PNG files, with libpng.
#pragma once

#include <string>

#include "image.h"

// False when the file cannot be written.
bool WritePng(const std::string& path, const Image& image);
