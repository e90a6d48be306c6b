// DefineText, DefineText2 and DefineEditText bodies -> swf::StaticText, swf::EditText.
#include <algorithm>
#include <climits>

#include "parsers.h"
#include "swf/tags.h"
#include "swf/text.h"

namespace swf {

namespace {

std::shared_ptr<const Font> findFont(const FontDictionary& dict, uint16_t id) {
    auto it = dict.find(id);
    if (it == dict.end() || it->second->kind != Character::Kind::Font) return nullptr;
    return std::static_pointer_cast<const Font>(it->second);
}

}  // namespace

std::shared_ptr<StaticText> parseDefineText(Reader& r, uint16_t tagCode, const FontDictionary& dict) {
    if (tagCode != kDefineText && tagCode != kDefineText2)
        throw ParseError(std::string("not a text tag: ") + tagName(tagCode));
    auto text = std::make_shared<StaticText>();
    text->id = r.u16();
    text->version = tagCode == kDefineText2 ? 2 : 1;
    text->bounds = r.rect();
    text->matrix = r.matrix();
    unsigned glyphBits = r.u8();
    unsigned advanceBits = r.u8();
    if (glyphBits > 32 || advanceBits > 32) throw ParseError("glyph or advance bit count above 32");
    TextRecord style;  // what the next record inherits
    while (!r.atEnd()) {
        uint8_t flags = r.u8();
        if ((flags & 0x80) == 0) break;  // end of records
        TextRecord rec = style;
        rec.glyphs.clear();
        if (flags & 0x08) {
            rec.fontId = r.u16();
            rec.font = findFont(dict, rec.fontId);
        }
        if (flags & 0x04) rec.color = text->version == 2 ? r.rgba() : r.rgb();
        if (flags & 0x01) rec.x = r.s16();
        if (flags & 0x02) rec.y = r.s16();
        if (flags & 0x08) rec.height = r.u16();
        unsigned count = r.u8();
        int32_t x = rec.x;
        for (unsigned i = 0; i < count; ++i) {
            GlyphEntry g;
            g.index = r.ubits(glyphBits);
            g.advance = r.sbits(advanceBits);
            x = static_cast<int32_t>(std::clamp<int64_t>(int64_t(x) + g.advance, INT32_MIN, INT32_MAX));
            rec.glyphs.push_back(g);
        }
        r.align();
        style = rec;
        style.x = x;  // a record without an x offset continues where this one ended
        text->records.push_back(std::move(rec));
    }
    return text;
}

std::shared_ptr<EditText> parseDefineEditText(Reader& r, uint8_t swfVersion, const FontDictionary& dict) {
    auto t = std::make_shared<EditText>();
    t->id = r.u16();
    t->bounds = r.rect();
    uint8_t f1 = r.u8();
    uint8_t f2 = r.u8();
    t->hasText = f1 & 0x80;
    t->wordWrap = f1 & 0x40;
    t->multiline = f1 & 0x20;
    t->password = f1 & 0x10;
    t->readOnly = f1 & 0x08;
    bool hasColor = f1 & 0x04;
    bool hasMaxLength = f1 & 0x02;
    bool hasFont = f1 & 0x01;
    bool hasFontClass = f2 & 0x80;
    t->autoSize = f2 & 0x40;
    t->hasLayout = f2 & 0x20;
    t->noSelect = f2 & 0x10;
    t->border = f2 & 0x08;
    t->wasStatic = f2 & 0x04;
    t->html = f2 & 0x02;
    t->useOutlines = f2 & 0x01;
    if (hasFont) {
        t->fontId = r.u16();
        t->font = findFont(dict, *t->fontId);
    }
    if (hasFontClass) t->fontClass = r.cstring();
    if (hasFont || hasFontClass) t->fontHeight = r.u16();
    if (hasColor) t->textColor = r.rgba();
    if (hasMaxLength) t->maxLength = r.u16();
    if (t->hasLayout) {
        uint8_t align = r.u8();
        t->align = align <= 3 ? static_cast<EditText::Align>(align) : EditText::Align::Left;
        t->leftMargin = r.u16();
        t->rightMargin = r.u16();
        t->indent = r.u16();
        t->leading = r.s16();
    }
    t->variableName = movieText(r.cstring(), swfVersion);
    if (t->hasText) t->initialText = movieText(r.cstring(), swfVersion);
    return t;
}

}  // namespace swf
