// Fonts as the text layout sees them: a Face answers glyph outlines, advances and metrics in its
// own em units. Two kinds: an embedded font of the movie (swf::Font, shared with the movie) and
// a device font found through fontconfig and read with FreeType, whose outlines become shapes
// once per glyph so that device text draws through the same fill path as embedded text.
//
// Faces are shared and immutable to their users; a device face fills its glyph cache lazily.
// Everything runs on the player's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "swf/font.h"
#include "swf/movie.h"
#include "swf/shape.h"

namespace text {

class Face {
  public:
    virtual ~Face() = default;

    struct GlyphInfo {
        const swf::Shape* shape = nullptr;  // null: nothing to draw (no such glyph, or blank)
        double advance = 0;                 // em units
        bool found = false;                 // the face has a glyph for the code point
    };

    // Units of outlines, advances and metrics per em.
    virtual double emSquare() const = 0;
    // Above and below the baseline and the gap between lines, em units, all >= 0.
    virtual double ascent() const = 0;
    virtual double descent() const = 0;
    virtual double leading() const = 0;
    virtual GlyphInfo glyph(uint32_t codePoint) const = 0;
    virtual double kerning(uint32_t /*left*/, uint32_t /*right*/) const { return 0; }
    // The family name the face answers to (the embedded font's name, or the device family).
    virtual const std::string& family() const = 0;
    virtual bool embedded() const = 0;
};

// The glyphs of a DefineFont2/3 (or DefineFont with DefineFontInfo), by character code.
std::shared_ptr<const Face> embeddedFace(std::shared_ptr<const swf::Font> font);

// A device font: "_sans", "_serif", "_typewriter" or any family name (fontconfig substitutes a
// near match when the family is missing). Never null. Faces are cached for the process.
std::shared_ptr<const Face> deviceFace(const std::string& family, bool bold, bool italic);

// Finds an embedded font by name and style for text fields with embedFonts; null when none.
using EmbeddedFontLookup =
    std::function<std::shared_ptr<const swf::Font>(const std::string& name, bool bold, bool italic)>;

// Lookup over a movie's dictionary: the font of that name (case-insensitive) that has glyphs,
// preferring the exact style. The movie is kept alive by the lookup.
EmbeddedFontLookup movieFontLookup(const std::shared_ptr<const swf::Movie>& movie);

}  // namespace text
