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
// A SHAPE without style tables (font glyphs): fill and line bit counts, then the records.
void parseShapeRecords(Reader& r, std::vector<ShapeRecord>& out);
// Skips a filter list (PlaceObject3, DefineButton2 records) of unknown length.
void skipFilters(Reader& r);

// Fonts, texts and buttons: the typed definition of a DefineFont/2/3, DefineText/2,
// DefineEditText or DefineButton/2 body; null for any other code.
std::shared_ptr<Character> parseTextOrButton(uint16_t code, Reader& r, const Movie& movie);
// DefineFontInfo/2 and DefineButtonCxform replace the definition they describe in the
// dictionary; false for other codes or when that definition is missing.
bool amendDefinition(uint16_t code, Reader& r, Movie& movie);
std::shared_ptr<MorphShape> parseDefineMorphShape(Reader& r, int version, const Dictionary& dict);

// Bitmaps. `tables` is the movie's JPEGTables body (may be empty).
std::shared_ptr<Bitmap> parseDefineBits(Reader& r, const std::vector<uint8_t>& tables);
std::shared_ptr<Bitmap> parseDefineBitsJPEG(Reader& r, int version);      // 2, 3 or 4
std::shared_ptr<Bitmap> parseDefineBitsLossless(Reader& r, int version);  // 1 or 2

}  // namespace swf
