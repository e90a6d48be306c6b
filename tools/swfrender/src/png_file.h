// Writes straight-alpha RGBA pixels (rows top-down, no padding) as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace swfrender {

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              std::string* error);

}  // namespace swfrender
