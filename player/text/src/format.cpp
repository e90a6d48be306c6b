// Formats: equality, patches over complete formats, intersection over ranges.
#include "text/format.h"

#include <cctype>

namespace text {

bool Format::operator==(const Format& o) const {
    return font == o.font && size == o.size && color == o.color && bold == o.bold && italic == o.italic &&
           underline == o.underline && url == o.url && target == o.target && align == o.align &&
           leftMargin == o.leftMargin && rightMargin == o.rightMargin && indent == o.indent &&
           blockIndent == o.blockIndent && leading == o.leading && letterSpacing == o.letterSpacing &&
           kerning == o.kerning && bullet == o.bullet;
}

FormatPatch FormatPatch::from(const Format& f) {
    FormatPatch p;
    p.font = f.font;
    p.size = f.size;
    p.color = f.color;
    p.bold = f.bold;
    p.italic = f.italic;
    p.underline = f.underline;
    p.url = f.url;
    p.target = f.target;
    p.align = f.align;
    p.leftMargin = f.leftMargin;
    p.rightMargin = f.rightMargin;
    p.indent = f.indent;
    p.blockIndent = f.blockIndent;
    p.leading = f.leading;
    p.letterSpacing = f.letterSpacing;
    p.kerning = f.kerning;
    p.bullet = f.bullet;
    return p;
}

Format FormatPatch::applyTo(Format b) const {
    if (font) b.font = *font;
    if (size) b.size = *size;
    if (color) b.color = *color & 0xFFFFFF;
    if (bold) b.bold = *bold;
    if (italic) b.italic = *italic;
    if (underline) b.underline = *underline;
    if (url) b.url = *url;
    if (target) b.target = *target;
    if (align) b.align = *align;
    if (leftMargin) b.leftMargin = *leftMargin;
    if (rightMargin) b.rightMargin = *rightMargin;
    if (indent) b.indent = *indent;
    if (blockIndent) b.blockIndent = *blockIndent;
    if (leading) b.leading = *leading;
    if (letterSpacing) b.letterSpacing = *letterSpacing;
    if (kerning) b.kerning = *kerning;
    if (bullet) b.bullet = *bullet;
    return b;
}

namespace {
template <class T>
void keepIfSame(std::optional<T>& field, const T& value) {
    if (field && *field != value) field.reset();
}
}  // namespace

void FormatPatch::intersect(const Format& f) {
    keepIfSame(font, f.font);
    keepIfSame(size, f.size);
    keepIfSame(color, f.color);
    keepIfSame(bold, f.bold);
    keepIfSame(italic, f.italic);
    keepIfSame(underline, f.underline);
    keepIfSame(url, f.url);
    keepIfSame(target, f.target);
    keepIfSame(align, f.align);
    keepIfSame(leftMargin, f.leftMargin);
    keepIfSame(rightMargin, f.rightMargin);
    keepIfSame(indent, f.indent);
    keepIfSame(blockIndent, f.blockIndent);
    keepIfSame(leading, f.leading);
    keepIfSame(letterSpacing, f.letterSpacing);
    keepIfSame(kerning, f.kerning);
    keepIfSame(bullet, f.bullet);
}

bool FormatPatch::hasParagraphFields() const {
    return align || leftMargin || rightMargin || indent || blockIndent || leading || bullet;
}

const char* alignName(Align a) {
    switch (a) {
    case Align::Right: return "right";
    case Align::Center: return "center";
    case Align::Justify: return "justify";
    default: return "left";
    }
}

std::optional<Align> alignFromName(const std::string& name) {
    std::string l;
    for (char c : name) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (l == "left") return Align::Left;
    if (l == "right") return Align::Right;
    if (l == "center") return Align::Center;
    if (l == "justify") return Align::Justify;
    return std::nullopt;
}

}  // namespace text
