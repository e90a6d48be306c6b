// A decoded bitmap definition (DefineBits*, DefineBitsLossless*): pixels premultiplied, one
// 32-bit word per pixel 0xAARRGGBB in native order (Cairo's ARGB32), rows top-down, no padding.
#pragma once

#include <cstdint>
#include <vector>

#include "swf/character.h"

namespace swf {

struct Bitmap : Character {
    Bitmap() : Character(Kind::Bitmap) {}
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // width * height
};

}  // namespace swf
