// Lines and glyph positions of formatted text in a field's box, measurable without pixels.
// Units are pixels in the field's own space: (0, 0) is the box's top-left corner, and the text
// starts inside the 2-pixel gutter the desktop player keeps on every side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "text/face.h"
#include "text/format.h"

namespace text {

constexpr double kGutter = 2;

// A stretch of characters with one format; a field's spans cover its text end to end.
struct Span {
    size_t length = 0;
    Format format;
};

struct PlacedGlyph {
    uint32_t code = 0;
    double x = 0;  // origin on the baseline
    double advance = 0;
    size_t index = 0;  // of the character in the text
};

struct GlyphRun {
    std::shared_ptr<const Face> face;
    double size = 12;    // pixels per em
    uint32_t color = 0;  // 0xRRGGBB
    bool underline = false;
    std::vector<PlacedGlyph> glyphs;
};

struct Line {
    size_t begin = 0, end = 0;  // characters [begin, end), line break excluded
    double x = 0, width = 0;    // left edge of the first glyph and the extent of the glyphs
    double top = 0, ascent = 0, descent = 0, leading = 0;
    double baseline() const { return top + ascent; }
    double height() const { return ascent + descent + leading; }
    std::vector<GlyphRun> runs;
};

struct Layout {
    std::vector<Line> lines;  // at least one
    double textWidth = 0, textHeight = 0;
};

struct LayoutBox {
    double width = 100, height = 100;  // the field's box
    bool wordWrap = false;
    bool password = false;
};

// The face a format draws with (embedded or device).
using FaceChooser = std::function<std::shared_ptr<const Face>(const Format&)>;

// Paragraphs end at '\r' or '\n' ("\r\n" counts once); with wordWrap, lines break after spaces
// (a word wider than the line breaks between characters).
Layout layoutText(const std::u32string& text, const std::vector<Span>& spans, const LayoutBox& box,
                  const FaceChooser& faces);

}  // namespace text
