// Image file decoding for texture resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h3d {

// Decodes a PNG file of any colour type into B, G, R, A bytes, rows top to bottom. False with a
// reason in error for data that is not a PNG or is damaged.
bool decodePng(const char* data, int size, int& width, int& height, std::vector<uint8_t>& bgra,
               std::string& error);

}  // namespace h3d
