/*
 * Draws text as open polylines on a ShapeBuilder and computes how wide such text will be. Each
 * character is upper-cased, looked up as a string of grid points, split into strokes and scaled to
 * the wanted height. Each stroke begins with a moveTo and so takes the line and fill then set on
 * the shape, which the caller must choose beforehand. strokeTextWidth uses the same grid and
 * advance, so the two must change together.
 */
#include "swfbuild/stroke_font.h"

#include <cctype>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace swfbuild {

namespace {

// Glyphs on a 4 x 6 grid, y down; strokes separated by ';', points "x,y".
const char* glyph(char c) {
    // Null means the font lacks the character, which strokeText reports as an exception. Letters
    // have upper-case entries only, since the caller folds case first. Coordinates must be whole
    // numbers because they are read with stoi.
    switch (c) {
    case 'A': return "0,6 0,2 2,0 4,2 4,6;0,4 4,4";
    case 'B': return "0,0 0,6 3,6 4,5 4,4 3,3 0,3;0,0 3,0 4,1 4,2 3,3";
    case 'C': return "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5";
    case 'D': return "0,0 0,6 2,6 4,4 4,2 2,0 0,0";
    case 'E': return "4,0 0,0 0,6 4,6;0,3 3,3";
    case 'F': return "4,0 0,0 0,6;0,3 3,3";
    case 'G': return "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5 4,3 2,3";
    case 'H': return "0,0 0,6;4,0 4,6;0,3 4,3";
    case 'I': return "1,0 3,0;2,0 2,6;1,6 3,6";
    case 'J': return "4,0 4,5 3,6 1,6 0,5";
    case 'K': return "0,0 0,6;4,0 0,4;1,3 4,6";
    case 'L': return "0,0 0,6 4,6";
    case 'M': return "0,6 0,0 2,3 4,0 4,6";
    case 'N': return "0,6 0,0 4,6 4,0";
    case 'O': return "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0";
    case 'P': return "0,6 0,0 3,0 4,1 4,2 3,3 0,3";
    case 'Q': return "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0;2,4 4,6";
    case 'R': return "0,6 0,0 3,0 4,1 4,2 3,3 0,3;2,3 4,6";
    case 'S': return "4,1 3,0 1,0 0,1 0,2 1,3 3,3 4,4 4,5 3,6 1,6 0,5";
    // Two strokes: the bar from (0,0) to (4,0), then the stem from (2,0) down to (2,6).
    case 'T': return "0,0 4,0;2,0 2,6";
    case 'U': return "0,0 0,5 1,6 3,6 4,5 4,0";
    case 'V': return "0,0 2,6 4,0";
    case 'W': return "0,0 1,6 2,3 3,6 4,0";
    case 'X': return "0,0 4,6;4,0 0,6";
    case 'Y': return "0,0 2,3 4,0;2,3 2,6";
    case 'Z': return "0,0 4,0 0,6 4,6";
    case '0': return "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0;0,5 4,1";
    case '1': return "1,1 2,0 2,6;1,6 3,6";
    case '2': return "0,1 1,0 3,0 4,1 4,2 0,6 4,6";
    case '3': return "0,1 1,0 3,0 4,1 4,2 3,3 4,4 4,5 3,6 1,6 0,5;1,3 3,3";
    case '4': return "3,6 3,0 0,4 4,4";
    case '5': return "4,0 0,0 0,3 3,3 4,4 4,5 3,6 0,6";
    case '6': return "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5 4,4 3,3 0,3";
    case '7': return "0,0 4,0 1,6";
    case '8': return "1,0 3,0 4,1 4,2 3,3 1,3 0,4 0,5 1,6 3,6 4,5 4,4 3,3;1,3 0,2 0,1 1,0";
    case '9': return "4,3 1,3 0,2 0,1 1,0 3,0 4,1 4,5 3,6 1,6";
    case '-': return "1,3 3,3";
    case '+': return "0,3 4,3;2,1 2,5";
    case '.': return "2,5 2,6";
    case ':': return "2,1 2,2;2,4 2,5";
    case '/': return "0,6 4,0";
    case '%': return "0,6 4,0;0,0 1,0 1,1 0,1 0,0;3,5 4,5 4,6 3,6 3,5";
    case ' ': return "";
    default: return nullptr;
    }
}

// Glyphs are at most 4 units wide, which leaves a gap of at least 2.
constexpr int kAdvance = 6;  // grid units per letter, gap included

}  // namespace

// x and y give the top left corner of the text, not a baseline. An unsupported character throws
// midway, and the letters before it stay in the shape.
void strokeText(ShapeBuilder& shape, const std::string& text, int32_t x, int32_t y, int32_t height) {
    const double unit = height / 6.0;
    for (size_t i = 0; i < text.size(); ++i) {
        // toupper is undefined for negative values other than EOF, so a plain char has to pass
        // through unsigned char.
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        const char* g = glyph(c);
        if (!g) throw std::runtime_error(std::string("the stroke font has no '") + text[i] + "'");
        // Computed from the index and rounded only per point, so rounding errors don't add up
        // along the text. At height 120 a unit is 20 and letters start 120 apart.
        const double left = x + i * kAdvance * unit;
        std::istringstream strokes(g);
        std::string stroke;
        while (std::getline(strokes, stroke, ';')) {
            std::istringstream pts(stroke);
            std::string pt;
            bool first = true;
            while (pts >> pt) {
                const size_t comma = pt.find(',');
                const Point p{static_cast<int32_t>(std::lround(left + std::stoi(pt.substr(0, comma)) * unit)),
                              static_cast<int32_t>(std::lround(y + std::stoi(pt.substr(comma + 1)) * unit))};
                if (first)
                    shape.moveTo(p);
                else
                    shape.lineTo(p);
                first = false;
            }
        }
    }
}

// The last letter counts 4 units without its gap: three letters at height 60 give (2 * 6 + 4) * 10
// = 160. Line thickness is not included. Without the test for empty text, size() - 1 would wrap
// around.
int32_t strokeTextWidth(const std::string& text, int32_t height) {
    if (text.empty()) return 0;
    const double unit = height / 6.0;
    return static_cast<int32_t>(std::lround(((text.size() - 1) * kAdvance + 4) * unit));
}

}  // namespace swfbuild
