// The engine's texture numbers that the library uses (resource elements, parameters, streams, format).
#pragma once

namespace qbl::engine {

inline constexpr int kImageElem = 701;  // the texture's images; index 0 is the base image
inline constexpr int kImgWidthI = 704;
inline constexpr int kImgHeightI = 705;
inline constexpr int kImgPixelStream = 706;  // 32-bit words, row after row
inline constexpr int kFormatBGRA8 = 1;
inline constexpr int kFlagsDynamicNoMipmaps = 16 | 4;

}  // namespace qbl::engine
