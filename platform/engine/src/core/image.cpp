#include "image.h"

#include <png.h>

#include <cstring>

namespace h3d {

bool decodePng(const char* data, int size, int& width, int& height, std::vector<uint8_t>& bgra,
               std::string& error) {
    if (size < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(data), 0, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, static_cast<size_t>(size))) {
        error = std::string("damaged PNG: ") + image.message;
        return false;
    }
    // Frees libpng's state on every way out, an exception from the allocation below included
    // (freeing twice is harmless).
    struct Release {
        png_image& image;
        ~Release() { png_image_free(&image); }
    } release{image};
    if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide) {
        error = "PNG size out of range (1 to " + std::to_string(kMaxImageSide) + ")";
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    bgra.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) {
        error = std::string("damaged PNG: ") + image.message;
        bgra.clear();
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

}  // namespace h3d
