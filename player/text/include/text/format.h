// Character and paragraph formats of a text field, as scripts see them (TextFormat): sizes and
// margins in pixels, colours as 0xRRGGBB. A Format is complete; a FormatPatch has only the
// fields that are set (setTextFormat) or that are the same over a range (getTextFormat).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace text {

enum class Align : uint8_t { Left, Right, Center, Justify };

struct Format {
    std::string font = "Times New Roman";
    double size = 12;
    uint32_t color = 0x000000;
    bool bold = false, italic = false, underline = false;
    std::string url, target;
    Align align = Align::Left;
    double leftMargin = 0, rightMargin = 0, indent = 0, blockIndent = 0, leading = 0;
    double letterSpacing = 0;
    bool kerning = false;
    bool bullet = false;

    bool operator==(const Format& o) const;
    bool operator!=(const Format& o) const { return !(*this == o); }
};

struct FormatPatch {
    std::optional<std::string> font;
    std::optional<double> size;
    std::optional<uint32_t> color;
    std::optional<bool> bold, italic, underline;
    std::optional<std::string> url, target;
    std::optional<Align> align;
    std::optional<double> leftMargin, rightMargin, indent, blockIndent, leading;
    std::optional<double> letterSpacing;
    std::optional<bool> kerning;
    std::optional<bool> bullet;

    // Every field set, from a complete format.
    static FormatPatch from(const Format& f);
    // The fields of `f` that are set, over `base`.
    Format applyTo(Format base) const;
    // Keeps only the fields that `f` has the same (the getTextFormat of a range).
    void intersect(const Format& f);
    // Whether a paragraph field (align, margins, indents, leading, bullet) is set.
    bool hasParagraphFields() const;
};

const char* alignName(Align a);                               // "left", "right", "center", "justify"
std::optional<Align> alignFromName(const std::string& name);  // case-insensitive

}  // namespace text
