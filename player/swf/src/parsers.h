// Parsers of the definition tags, each reading one tag body through a Reader bounded to it.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "swf/bitmap.h"
#include "swf/movie.h"
#include "swf/reader.h"
#include "swf/shape.h"

namespace swf {

using Dictionary = std::map<uint16_t, std::shared_ptr<const Character>>;

std::shared_ptr<Shape> parseDefineShape(Reader& r, int version, const Dictionary& dict);
std::shared_ptr<MorphShape> parseDefineMorphShape(Reader& r, int version, const Dictionary& dict);

// Bitmaps. `tables` is the movie's JPEGTables body (may be empty).
std::shared_ptr<Bitmap> parseDefineBits(Reader& r, const std::vector<uint8_t>& tables);
std::shared_ptr<Bitmap> parseDefineBitsJPEG(Reader& r, int version);  // 2 or 3
std::shared_ptr<Bitmap> parseDefineBitsLossless(Reader& r, int version);  // 1 or 2

}  // namespace swf
