/*
 * Hands the image's RGB bytes to libpng's simplified API, where a row stride of 0 means rows
 * packed without padding.
 */
#include "png_writer.h"

#include <png.h>

bool WritePng(const std::string& path, const Image& image) {
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    int written = png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr);
    png_image_free(&png);
    return written != 0;
}
