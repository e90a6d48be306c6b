// Image file decoding for texture resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h3d {

// Largest side of a texture, made or loaded: the biggest image (256 MiB) still fits an int's range
// of bytes.
constexpr int kMaxImageSide = 8192;

// Decodes a PNG file of any colour type into B, G, R, A bytes, rows top to bottom. False with a
// reason in error for data that is not a PNG, is damaged or has a side beyond kMaxImageSide.
bool decodePng(const char* data, int size, int& width, int& height, std::vector<uint8_t>& bgra,
               std::string& error);

}  // namespace h3d
