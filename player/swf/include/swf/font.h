// Font definitions (DefineFont, DefineFont2, DefineFont3, with DefineFontInfo/DefineFontInfo2
// merged into the font they describe). Glyph outlines are ordinary shapes in the font's em square
// (1024 units, 20480 for DefineFont3), one solid fill, so they draw through the shape path.
// Immutable once loaded; shared by the movie and the texts that use them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "swf/character.h"
#include "swf/reader.h"
#include "swf/shape.h"
#include "swf/types.h"

namespace swf {

struct Glyph {
    std::shared_ptr<const Shape> shape;  // never null; empty records for a blank glyph
    uint16_t code = 0;                   // character code (UCS-2 for wide codes), 0 when unknown
    int32_t advance = 0;                 // em units; 0 without layout
    Rect bounds;                         // em units, from the layout or from the outline
};

struct KerningPair {
    uint16_t left = 0, right = 0;  // character codes
    int16_t adjustment = 0;        // em units
};

struct Font : Character {
    Font() : Character(Kind::Font) {}

    uint8_t version = 1;  // 1 DefineFont, 2 DefineFont2, 3 DefineFont3
    std::string name;     // UTF-8; empty for a DefineFont without DefineFontInfo
    bool bold = false, italic = false, smallText = false, shiftJis = false, ansi = false;
    bool wideCodes = false;
    uint8_t language = 0;
    bool hasLayout = false;
    int32_t ascent = 0, descent = 0, leading = 0;  // em units, with layout
    std::vector<Glyph> glyphs;
    std::vector<KerningPair> kerning;

    // Em square in the units of the outlines and the layout.
    double emSquare() const { return version >= 3 ? 20480.0 : 1024.0; }
    // Index of the first glyph for a character code; -1 when the font has none.
    int glyphIndex(uint32_t code) const;
    // The first pair for these codes in the kerning table, 0 when there is none.
    int32_t kerningAdjustment(uint16_t left, uint16_t right) const;
    // Sorts the codes and the kerning pairs for the two lookups above (a font may have 65,535
    // glyphs, and text looks up every character); call after changing `glyphs` or `kerning`.
    void index();

  private:
    std::vector<std::pair<uint16_t, uint16_t>> byCode_;  // (code, glyph), by code, first glyph per code
    std::vector<KerningPair> kerningByCodes_;            // by (left, right), first pair per codes
};

// Parsers, each reading one tag body (starting with the font id); they throw ParseError on a
// malformed body. The movie loader calls them for every font tag; `swfVersion` picks the text
// encoding of names (UTF-8 from version 6, Windows-1252 before).
std::shared_ptr<Font> parseDefineFont(Reader& r, uint16_t tagCode, uint8_t swfVersion);
// DefineFontInfo (13) or DefineFontInfo2 (62) body applied to `font`: a new font with its name,
// style flags and code table.
std::shared_ptr<Font> applyFontInfo(const Font& font, Reader& r, uint16_t tagCode, uint8_t swfVersion);

// Extent of an outline's points, control points included (the bounds of a glyph).
Rect outlineBounds(const std::vector<ShapeRecord>& records);

// Bytes of a string in the movie's encoding -> UTF-8.
std::string movieText(const std::string& bytes, uint8_t swfVersion);

}  // namespace swf
