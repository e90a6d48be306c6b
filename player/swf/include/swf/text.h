// Text definitions: static text (DefineText, DefineText2) as runs of glyphs of embedded fonts,
// and text fields (DefineEditText) as the field's initial settings. Fonts are resolved from the
// dictionary when the tag is read (a run whose font is missing keeps a null font and draws
// nothing, as the desktop player does). Immutable once loaded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "swf/character.h"
#include "swf/font.h"
#include "swf/reader.h"
#include "swf/types.h"

namespace swf {

struct GlyphEntry {
    uint32_t index = 0;   // into the font's glyphs
    int32_t advance = 0;  // twips, to the next glyph's origin
};

// A run of glyphs with its style carried over from earlier records already resolved.
struct TextRecord {
    uint16_t fontId = 0;
    std::shared_ptr<const Font> font;
    Rgba color;
    int32_t x = 0, y = 0;  // origin of the first glyph (baseline), text twips
    uint16_t height = 0;   // em square size, twips
    std::vector<GlyphEntry> glyphs;
};

struct StaticText : Character {
    StaticText() : Character(Kind::Text) {}
    uint8_t version = 1;    // 1 DefineText (RGB colours), 2 DefineText2 (RGBA)
    bool advanced = false;  // CSMTextSettings asks for advanced anti-aliasing
    Rect bounds;
    Matrix matrix;  // text twips -> character twips
    std::vector<TextRecord> records;
};

struct EditText : Character {
    EditText() : Character(Kind::EditText) {}
    enum class Align : uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };

    Rect bounds;
    bool wordWrap = false, multiline = false, password = false, readOnly = false;
    bool autoSize = false, noSelect = false, border = false, wasStatic = false;
    bool html = false, useOutlines = false;
    std::optional<uint16_t> fontId;
    std::shared_ptr<const Font> font;  // resolved fontId; null if absent
    std::string fontClass;             // SWF 9+ font by export name
    uint16_t fontHeight = 240;         // twips (12 px when the tag gives none)
    std::optional<Rgba> textColor;
    std::optional<uint16_t> maxLength;
    bool hasLayout = false;
    Align align = Align::Left;
    uint16_t leftMargin = 0, rightMargin = 0, indent = 0;  // twips
    int16_t leading = 0;                                   // twips
    std::string variableName;                              // UTF-8
    std::string initialText;                               // UTF-8; HTML when `html`
    bool hasText = false;
};

using FontDictionary = std::map<uint16_t, std::shared_ptr<const Character>>;

// Tag body parsers (starting with the character id); they throw ParseError on a malformed body.
std::shared_ptr<StaticText> parseDefineText(Reader& r, uint16_t tagCode, const FontDictionary& dict);
std::shared_ptr<EditText> parseDefineEditText(Reader& r, uint8_t swfVersion, const FontDictionary& dict);

}  // namespace swf
