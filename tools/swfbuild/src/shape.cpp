/*
 * Turns drawing calls into the body of an SWF DefineShape3 tag. setFill and setLine store a style
 * and remember its index, moveTo copies both indices into a new path, and lineTo and curveTo
 * append absolute points to the last path while pen_ follows the end. A style set halfway through
 * a path therefore shows only from the next moveTo. defineShape3 then writes the bounds, the style
 * tables and the paths, turning the absolute points into bit-packed deltas.
 */
#include "swfbuild/shape.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace swfbuild {

// Decides whether indexOf may share a table entry. A solid fill compares only its colour, so
// leftover stops or matrix values don't matter; the other kinds ignore the colour and need
// identical stops and matrix, compared exactly.
bool FillStyle::operator==(const FillStyle& o) const {
    if (kind != o.kind) return false;
    if (kind == Solid) return color == o.color;
    if (stops.size() != o.stops.size()) return false;
    for (size_t i = 0; i < stops.size(); ++i)
        if (stops[i].ratio != o.stops[i].ratio || !(stops[i].color == o.stops[i].color)) return false;
    return matrix.sx == o.matrix.sx && matrix.sy == o.matrix.sy && matrix.r0 == o.matrix.r0 &&
           matrix.r1 == o.matrix.r1 && matrix.tx == o.matrix.tx && matrix.ty == o.matrix.ty;
}

// SWF gradients are defined on a square from -16384 to 16384, hence the 32768. For a box from x 0
// to 200 at 0 degrees the centre is 100 and the scale 200/32768, so the square's edge at 16384
// lands on 100 + 100 = 200.
Matrix gradientBox(const Rect& box, double degrees) {
    const double w = box.xmax - box.xmin, h = box.ymax - box.ymin;
    return Matrix::make(w / 32768.0, h / 32768.0, degrees, (box.xmin + box.xmax) / 2,
                        (box.ymin + box.ymax) / 2);
}

namespace {

// Returns a 1-based index because 0 means "no style" in the shape records. Adding A, B, then A
// again gives 1, 2, 1. Entries must not be reordered or removed, since paths keep these numbers.
template <typename T>
unsigned indexOf(std::vector<T>& styles, const T& style) {
    auto it = std::find(styles.begin(), styles.end(), style);
    if (it != styles.end()) return static_cast<unsigned>(it - styles.begin()) + 1;
    styles.push_back(style);
    return static_cast<unsigned>(styles.size());
}

// 0xFF in the count byte announces a 16-bit count, so 254 takes one byte while 255 is already
// written as 0xFF followed by 255 in 16 bits.
void writeStyleCount(ByteWriter& w, size_t n) {
    if (n < 0xFF) {
        w.u8(static_cast<uint32_t>(n));
    } else {
        w.u8(0xFF);
        w.u16(static_cast<uint32_t>(n));
    }
}

// An edge record stores its field width minus 2 in four bits, which allows widths from 2 to 17.
// Seventeen signed bits reach 65535 twips, and at 20 twips per pixel that is the 3276 pixels of
// the message.
unsigned edgeBits(std::initializer_list<int32_t> values) {
    const unsigned n = std::max(2u, signedBits(values));
    if (n > 17) throw std::runtime_error("shape edge longer than 3276 pixels");
    return n;
}

}  // namespace

void ShapeBuilder::setFill(const FillStyle* fill) { fill_ = fill ? indexOf(fills_, *fill) : 0; }

// A line of width 0 counts as no line and never enters the table.
void ShapeBuilder::setLine(const LineStyle* line) {
    line_ = (line && line->width > 0) ? indexOf(lines_, *line) : 0;
}

// Drawing before any moveTo starts a path at pen_. The reference points into paths_, so don't hold
// it across a moveTo, which may reallocate the vector.
ShapeBuilder::Path& ShapeBuilder::current() {
    if (paths_.empty()) moveTo(pen_);
    return paths_.back();
}

void ShapeBuilder::moveTo(Point p) {
    Path path;
    path.fill = fill_;
    path.line = line_;
    path.start = p;
    paths_.push_back(path);
    pen_ = p;
}

// pen_ changes last because current() may still need the old position as the start of the first
// path.
void ShapeBuilder::lineTo(Point p) {
    current().edges.push_back({false, {}, p});
    pen_ = p;
}

void ShapeBuilder::curveTo(Point control, Point anchor) {
    current().edges.push_back({true, control, anchor});
    pen_ = anchor;
}

// Skips the closing line when the pen is already back at the start, which avoids a zero-length
// edge.
void ShapeBuilder::closePath() {
    const Point s = current().start;
    if (pen_.x != s.x || pen_.y != s.y) lineTo(s);
}

void ShapeBuilder::rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    moveTo({x, y});
    lineTo({x + w, y});
    lineTo({x + w, y + h});
    lineTo({x, y + h});
    lineTo({x, y});
}

// The radius is cut to half the shorter side: for w 10, h 30 and r 8 it becomes 5, and the top and
// bottom lines shrink to zero length. Each corner is one quadratic curve whose control point is
// the corner of the plain rectangle.
void ShapeBuilder::roundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r) {
    r = std::min({r, w / 2, h / 2});
    if (r <= 0) return rect(x, y, w, h);
    moveTo({x + r, y});
    lineTo({x + w - r, y});
    curveTo({x + w, y}, {x + w, y + r});
    lineTo({x + w, y + h - r});
    curveTo({x + w, y + h}, {x + w - r, y + h});
    lineTo({x + r, y + h});
    curveTo({x, y + h}, {x, y + h - r});
    lineTo({x, y + r});
    curveTo({x, y}, {x + r, y});
}

void ShapeBuilder::ellipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry) {
    // Eight quadratic arcs; the control point sits at r / cos(22.5 deg) on the bisector.
    const double k = 1.0 / std::cos(M_PI / 8);
    auto at = [&](double angle, double scale) {
        return Point{cx + static_cast<int32_t>(std::lround(std::cos(angle) * rx * scale)),
                     cy + static_cast<int32_t>(std::lround(std::sin(angle) * ry * scale))};
    };
    // With rx and ry 100 the first arc runs from (100,0) through control (100,41) to (71,71),
    // relative to the centre. The eighth anchor rounds back to the start, so no closePath is
    // needed.
    moveTo(at(0, 1));
    for (int i = 0; i < 8; ++i) {
        const double a0 = i * M_PI / 4;
        curveTo(at(a0 + M_PI / 8, k), at(a0 + M_PI / 4, 1));
    }
}

// Control points are included as well: a quadratic curve stays inside the triangle of its three
// points, so the box may be larger than the curve but never cuts it.
Rect ShapeBuilder::bounds() const {
    bool any = false;
    Rect r;
    auto add = [&](Point p) {
        // The first point replaces r entirely; otherwise the initial values of r would count as a
        // point and could stretch the box.
        if (!any) {
            r = {p.x, p.x, p.y, p.y};
            any = true;
        }
        r.xmin = std::min(r.xmin, p.x);
        r.xmax = std::max(r.xmax, p.x);
        r.ymin = std::min(r.ymin, p.y);
        r.ymax = std::max(r.ymax, p.y);
    };
    int32_t half = 0;
    for (const Path& p : paths_) {
        add(p.start);
        for (const Edge& e : p.edges) {
            if (e.curve) add(e.control);
            add(e.anchor);
        }
        // The widest line used by any path pads all four sides, so widths of 20 and 60 give 30.
        // Line indices are 1-based, hence the minus 1.
        if (p.line) half = std::max<int32_t>(half, lines_[p.line - 1].width / 2);
    }
    r.xmin -= half;
    r.ymin -= half;
    r.xmax += half;
    r.ymax += half;
    return r;
}

Bytes ShapeBuilder::defineShape3(uint16_t id) const {
    ByteWriter w;
    w.u16(id);
    w.bytes(rectBytes(bounds()));

    writeStyleCount(w, fills_.size());
    for (const FillStyle& f : fills_) {
        w.u8(f.kind);
        if (f.kind == FillStyle::Solid) {
            writeRgba(w, f.color);
            continue;
        }
        // Checked here and not in setFill, so a bad gradient surfaces only on writing, even if no
        // path uses it. The limit also keeps the count within the low four bits of its byte.
        if (f.stops.size() < 2 || f.stops.size() > 8)
            throw std::runtime_error("a gradient needs 2 to 8 stops");
        w.bytes(matrixBytes(f.matrix));
        w.u8(static_cast<uint32_t>(f.stops.size()));  // pad spread, normal interpolation
        for (const GradientStop& s : f.stops) {
            w.u8(s.ratio);
            writeRgba(w, s.color);
        }
    }
    writeStyleCount(w, lines_.size());
    for (const LineStyle& l : lines_) {
        w.u16(l.width);
        writeRgba(w, l.color);
    }

    // The highest index equals the table size, so the size sets the field width: 3 fills need 2
    // bits.
    const unsigned fillBits = unsignedBits(static_cast<uint32_t>(fills_.size()));
    const unsigned lineBits = unsignedBits(static_cast<uint32_t>(lines_.size()));
    BitWriter b;
    b.ubits(4, fillBits);
    b.ubits(4, lineBits);
    Point pen;
    for (const Path& p : paths_) {
        // Style change: every path states its move and all three styles.
        b.ubits(1, 0);
        b.ubits(1, 0);  // new styles
        b.flag(true);   // line style
        b.flag(true);   // fill style 1
        b.flag(true);   // fill style 0
        b.flag(true);   // move to
        // The move is measured from the shape's origin, not from the previous path's end, so the
        // start is written as it is.
        const unsigned mb = signedBits({p.start.x, p.start.y});
        b.ubits(5, mb);
        b.sbits(mb, p.start.x);
        b.sbits(mb, p.start.y);
        // The values follow in the reverse order of the flags above: fill 0, fill 1, line. Each
        // path's fill goes into fill style 0, and fill style 1 is cleared.
        b.ubits(fillBits, p.fill);
        b.ubits(fillBits, 0);
        b.ubits(lineBits, p.line);
        pen = p.start;
        for (const Edge& e : p.edges) {
            b.ubits(1, 1);  // edge
            if (!e.curve) {
                const int32_t dx = e.anchor.x - pen.x, dy = e.anchor.y - pen.y;
                const unsigned n = edgeBits({dx, dy});
                b.ubits(1, 1);
                b.ubits(4, n - 2);
                // A line along one axis stores a single delta. For dx 40 and dy 0, n is 7, so 5 is
                // written as the width, then two clear flags and 40 in 7 bits. A zero-length line
                // is written as vertical with 0.
                const bool general = dx != 0 && dy != 0;
                b.flag(general);
                if (general) {
                    b.sbits(n, dx);
                    b.sbits(n, dy);
                } else {
                    b.flag(dx == 0);  // vertical
                    b.sbits(n, dx == 0 ? dy : dx);
                }
            } else {
                // The control point is relative to the pen, but the anchor is relative to the
                // control point. From (100,0) via (100,41) to (71,71) this gives 0, 41, -29, 30.
                const int32_t cx = e.control.x - pen.x, cy = e.control.y - pen.y;
                const int32_t ax = e.anchor.x - e.control.x, ay = e.anchor.y - e.control.y;
                const unsigned n = edgeBits({cx, cy, ax, ay});
                b.ubits(1, 0);
                b.ubits(4, n - 2);
                b.sbits(n, cx);
                b.sbits(n, cy);
                b.sbits(n, ax);
                b.sbits(n, ay);
            }
            pen = e.anchor;
        }
    }
    // A non-edge record with no flags set ends the shape; the path records above can't be mistaken
    // for it because they set four.
    b.ubits(6, 0);  // end of shape
    w.bytes(b.take());
    return w.take();
}

}  // namespace swfbuild
