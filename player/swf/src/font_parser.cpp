// DefineFont, DefineFont2, DefineFont3 and DefineFontInfo/2 bodies -> swf::Font.
#include <algorithm>
#include <limits>

#include "parsers.h"
#include "swf/font.h"
#include "swf/tags.h"

namespace swf {

namespace {

// Windows-1252 0x80..0x9F; the rest of the code page is Latin-1. Unassigned bytes map to U+FFFD.
const uint16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Glyph `i` of a table whose offsets are relative to `table` (the offset table's start).
std::shared_ptr<Shape> glyphShape(const Reader& table, size_t offset, size_t end) {
    if (offset > end || end > table.remaining()) throw ParseError("glyph offset out of range");
    Reader r = table;
    r.skip(offset);
    Reader body = r.sub(end - offset);
    auto shape = std::make_shared<Shape>();
    FillStyle fill;
    fill.color = Rgba{255, 255, 255, 255};
    shape->fills.push_back(fill);  // the one implicit fill of a glyph; text colour comes from cx
    if (end > offset) parseShapeRecords(body, shape->records);
    shape->bounds = shape->edgeBounds = outlineBounds(shape->records);
    return shape;
}

bool codesBefore(const KerningPair& a, const KerningPair& b) {
    return a.left != b.left ? a.left < b.left : a.right < b.right;
}

void setFlagsFromInfo(Font& f, uint8_t flags) {
    f.smallText = flags & 0x20;
    f.shiftJis = flags & 0x10;
    f.ansi = flags & 0x08;
    f.italic = flags & 0x04;
    f.bold = flags & 0x02;
    f.wideCodes = flags & 0x01;
}

std::shared_ptr<Font> defineFont1(Reader& r) {
    auto font = std::make_shared<Font>();
    font->id = r.u16();
    font->version = 1;
    if (r.atEnd()) return font;  // no glyphs (device font placeholder)
    const Reader table = r;
    uint16_t first = r.u16();
    if (first % 2 != 0 || first == 0) throw ParseError("bad glyph offset table");
    size_t count = first / 2;
    std::vector<size_t> offsets{first};
    for (size_t i = 1; i < count; ++i) offsets.push_back(r.u16());
    offsets.push_back(table.remaining());
    for (size_t i = 0; i < count; ++i) {
        Glyph g;
        g.shape = glyphShape(table, offsets[i], offsets[i + 1]);
        g.bounds = g.shape->bounds;
        font->glyphs.push_back(std::move(g));
    }
    return font;
}

std::shared_ptr<Font> defineFont23(Reader& r, int version, uint8_t swfVersion) {
    auto font = std::make_shared<Font>();
    font->id = r.u16();
    font->version = static_cast<uint8_t>(version);
    uint8_t flags = r.u8();
    font->hasLayout = flags & 0x80;
    font->shiftJis = flags & 0x40;
    font->smallText = flags & 0x20;
    font->ansi = flags & 0x10;
    bool wideOffsets = flags & 0x08;
    font->wideCodes = flags & 0x04;  // DefineFont3 included: files with 8-bit codes there play
    font->italic = flags & 0x02;
    font->bold = flags & 0x01;
    font->language = r.u8();
    unsigned nameLength = r.u8();
    std::vector<uint8_t> name = r.bytes(nameLength);
    std::string raw(name.begin(), name.end());
    raw.erase(std::find(raw.begin(), raw.end(), '\0'), raw.end());  // writers may count the NUL
    font->name = movieText(raw, swfVersion);
    size_t count = r.u16();

    const Reader table = r;
    auto offset = [&] { return wideOffsets ? size_t{r.u32()} : size_t{r.u16()}; };
    std::vector<size_t> offsets;
    for (size_t i = 0; i < count; ++i) offsets.push_back(offset());
    size_t codeTable = 0;
    // Without glyphs some writers leave out the code table offset.
    if (count > 0 || (font->hasLayout && r.remaining() >= (wideOffsets ? 4u : 2u) + 8u)) codeTable = offset();
    if (count > 0) {
        offsets.push_back(codeTable);
        for (size_t i = 0; i < count; ++i) {
            Glyph g;
            g.shape = glyphShape(table, offsets[i], offsets[i + 1]);
            g.bounds = g.shape->bounds;
            font->glyphs.push_back(std::move(g));
        }
        if (codeTable > table.remaining()) throw ParseError("code table offset out of range");
        r = table;
        r.skip(codeTable);
        for (Glyph& g : font->glyphs) g.code = font->wideCodes ? r.u16() : r.u8();
    }
    if (font->hasLayout) {
        font->ascent = r.u16();
        font->descent = r.u16();
        font->leading = r.s16();
        for (Glyph& g : font->glyphs) g.advance = r.s16();
        for (Glyph& g : font->glyphs) g.bounds = r.rect();
        // Some writers end the tag before the kerning table.
        size_t kerningCount = r.atEnd() ? 0 : r.u16();
        for (size_t i = 0; i < kerningCount; ++i) {
            KerningPair k;
            k.left = font->wideCodes ? r.u16() : r.u8();
            k.right = font->wideCodes ? r.u16() : r.u8();
            k.adjustment = r.s16();
            font->kerning.push_back(k);
        }
    }
    return font;
}

}  // namespace

Rect outlineBounds(const std::vector<ShapeRecord>& records) {
    bool any = false;
    Rect b;
    auto add = [&](int32_t x, int32_t y) {
        if (!any) {
            b = Rect{x, x, y, y};
            any = true;
            return;
        }
        b.xMin = std::min(b.xMin, x);
        b.xMax = std::max(b.xMax, x);
        b.yMin = std::min(b.yMin, y);
        b.yMax = std::max(b.yMax, y);
    };
    for (const ShapeRecord& rec : records) {
        if (const auto* e = std::get_if<Edge>(&rec)) {
            if (e->curve) add(e->controlX, e->controlY);
            add(e->toX, e->toY);
        } else {
            const auto& s = std::get<StyleChange>(rec);
            if (s.hasMove) add(s.moveX, s.moveY);
        }
    }
    return b;
}

std::string movieText(const std::string& bytes, uint8_t swfVersion) {
    if (swfVersion >= 6) return bytes;
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) appendUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
    return out;
}

int Font::glyphIndex(uint32_t code) const {
    auto it =
        std::lower_bound(byCode_.begin(), byCode_.end(), code,
                         [](const std::pair<uint16_t, uint16_t>& e, uint32_t c) { return e.first < c; });
    return it != byCode_.end() && it->first == code ? it->second : -1;
}

int32_t Font::kerningAdjustment(uint16_t left, uint16_t right) const {
    KerningPair key{left, right, 0};
    auto it = std::lower_bound(kerningByCodes_.begin(), kerningByCodes_.end(), key, codesBefore);
    return it != kerningByCodes_.end() && it->left == left && it->right == right ? it->adjustment : 0;
}

void Font::index() {
    byCode_.clear();
    byCode_.reserve(glyphs.size());
    for (size_t i = 0; i < glyphs.size(); ++i) byCode_.emplace_back(glyphs[i].code, static_cast<uint16_t>(i));
    // Stable, so the first glyph of a code stays first and wins, as a search from the start finds it.
    std::stable_sort(byCode_.begin(), byCode_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    byCode_.erase(std::unique(byCode_.begin(), byCode_.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  byCode_.end());
    kerningByCodes_ = kerning;
    std::stable_sort(kerningByCodes_.begin(), kerningByCodes_.end(), codesBefore);
    kerningByCodes_.erase(std::unique(kerningByCodes_.begin(), kerningByCodes_.end(),
                                      [](const KerningPair& a, const KerningPair& b) {
                                          return a.left == b.left && a.right == b.right;
                                      }),
                          kerningByCodes_.end());
}

std::shared_ptr<Font> parseDefineFont(Reader& r, uint16_t tagCode, uint8_t swfVersion) {
    std::shared_ptr<Font> font;
    switch (tagCode) {
    case kDefineFont: font = defineFont1(r); break;
    case kDefineFont2: font = defineFont23(r, 2, swfVersion); break;
    case kDefineFont3: font = defineFont23(r, 3, swfVersion); break;
    default: throw ParseError(std::string("not a font tag: ") + tagName(tagCode));
    }
    font->index();
    return font;
}

std::shared_ptr<Font> applyFontInfo(const Font& font, Reader& r, uint16_t tagCode, uint8_t swfVersion) {
    auto out = std::make_shared<Font>(font);
    r.u16();  // font id, matched by the caller
    unsigned nameLength = r.u8();
    std::vector<uint8_t> name = r.bytes(nameLength);
    std::string raw(name.begin(), name.end());
    raw.erase(std::find(raw.begin(), raw.end(), '\0'), raw.end());
    out->name = movieText(raw, swfVersion);
    setFlagsFromInfo(*out, r.u8());
    if (tagCode == kDefineFontInfo2) {
        out->wideCodes = true;
        out->language = r.u8();
    }
    for (Glyph& g : out->glyphs) g.code = out->wideCodes ? r.u16() : r.u8();
    out->index();
    return out;
}

}  // namespace swf
