/*
 * Turns shape and morph tags into style tables and lists of edges and style changes in absolute
 * coordinates. Both kinds share the fill, gradient and record readers, with the tag version
 * deciding which fields exist. A morph is parsed into a start and an end shape, and its records
 * are then aligned so that both lists hold the same kinds at the same indexes. shapeAt() depends
 * on that pairing when it blends the two into an ordinary shape.
 */
#include <cmath>

#include "parsers.h"

namespace swf {

namespace {

// Null if the id is undefined so far or names something other than a bitmap. The kind check is
// what makes the static cast valid. Only definitions that precede the shape in the file can be
// found.
std::shared_ptr<const Bitmap> findBitmap(const Dictionary& dict, uint16_t id) {
    auto it = dict.find(id);
    if (it == dict.end() || it->second->kind != Character::Kind::Bitmap) return nullptr;
    return std::static_pointer_cast<const Bitmap>(it->second);
}

Rgba color(Reader& r, int version) { return version >= 3 ? r.rgba() : r.rgb(); }

bool knownFillType(uint8_t t) {
    switch (t) {
    case FillStyle::Solid:
    case FillStyle::LinearGradient:
    case FillStyle::RadialGradient:
    case FillStyle::FocalGradient:
    case FillStyle::RepeatingBitmap:
    case FillStyle::ClippedBitmap:
    case FillStyle::NonSmoothedRepeatingBitmap:
    case FillStyle::NonSmoothedClippedBitmap: return true;
    default: return false;
    }
}

// Checks the byte before it is cast to the enum. An unknown type has to stop the parse, as the
// length of its data can't be known.
uint8_t fillType(Reader& r) {
    uint8_t t = r.u8();
    if (!knownFillType(t)) throw ParseError("unknown fill style type " + std::to_string(t));
    return t;
}

// One byte holds three fields: 0x53 gives spread 1, interpolation 1 (linear RGB) and 3 stops. The
// unassigned spread 3 falls back to Pad, and any interpolation but 1 to plain RGB. The count can't
// pass 15.
void gradientHeader(Reader& r, Gradient& g, unsigned& count) {
    uint8_t b = r.u8();
    uint8_t spread = b >> 6;
    g.spread = spread >= 3 ? Gradient::Spread::Pad : static_cast<Gradient::Spread>(spread);
    g.interpolation = ((b >> 4) & 3) == 1 ? Gradient::Interpolation::LinearRgb : Gradient::Interpolation::Rgb;
    count = b & 0x0f;
}

FillStyle fillStyle(Reader& r, int version, const Dictionary& dict) {
    FillStyle f;
    f.type = static_cast<FillStyle::Type>(fillType(r));
    if (f.type == FillStyle::Solid) {
        f.color = color(r, version);
    } else if (f.isGradient()) {
        f.matrix = r.matrix();
        unsigned count;
        gradientHeader(r, f.gradient, count);
        for (unsigned i = 0; i < count; ++i) {
            GradientStop s;
            s.ratio = r.u8();
            s.color = color(r, version);
            f.gradient.stops.push_back(s);
        }
        // Stored after the stops, and present for this type alone.
        if (f.type == FillStyle::FocalGradient) f.gradient.focalPoint = r.fixed8();
    } else {
        f.bitmapId = r.u16();
        f.matrix = r.matrix();
        // May be null; the id is kept in either case.
        f.bitmap = findBitmap(dict, f.bitmapId);
    }
    return f;
}

std::vector<FillStyle> fillStyles(Reader& r, int version, const Dictionary& dict) {
    unsigned n = r.u8();
    // From version 2 on, 255 announces a 16-bit count. In version 1 it is simply 255 fills.
    if (n == 0xff && version >= 2) n = r.u16();
    std::vector<FillStyle> v;
    v.reserve(n);
    for (unsigned i = 0; i < n; ++i) v.push_back(fillStyle(r, version, dict));
    return v;
}

void lineStyle2Flags(Reader& r, LineStyle& l) {
    // Two bytes: caps/join/fill/scale/hinting, then reserved/noClose/end cap.
    uint8_t hi = r.u8();
    uint8_t lo = r.u8();
    // Two bits can hold 3, which has no cap style, so it becomes Round before the cast. Joins are
    // treated alike below. A first byte of 0x68 means start cap 1, join 2 and a fill.
    auto cap = [](unsigned v) { return v >= 3 ? LineStyle::Cap::Round : static_cast<LineStyle::Cap>(v); };
    l.startCap = cap(hi >> 6);
    unsigned join = (hi >> 4) & 3;
    l.join = join >= 3 ? LineStyle::Join::Round : static_cast<LineStyle::Join>(join);
    l.hasFill = (hi >> 3) & 1;
    l.noHScale = (hi >> 2) & 1;
    l.noVScale = (hi >> 1) & 1;
    l.pixelHinting = hi & 1;
    l.noClose = (lo >> 2) & 1;
    l.endCap = cap(lo & 3);
}

std::vector<LineStyle> lineStyles(Reader& r, int version, const Dictionary& dict) {
    unsigned n = r.u8();
    if (n == 0xff) n = r.u16();
    std::vector<LineStyle> v;
    v.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        LineStyle l;
        l.width = r.u16();
        if (version >= 4) {
            lineStyle2Flags(r, l);
            // The limit is in the file only for miter joins, so a wrong join would shift
            // everything read after it.
            if (l.join == LineStyle::Join::Miter) l.miterLimit = r.fixed8();
            if (l.hasFill) {
                l.fill = fillStyle(r, version, dict);
                // A solid fill also sets the plain colour; with other fills it keeps its default.
                if (l.fill.type == FillStyle::Solid) l.color = l.fill.color;
            } else {
                l.color = r.rgba();
            }
        } else {
            l.color = color(r, version);
        }
        v.push_back(l);
    }
    return v;
}

// Shape records until the end record. New styles (version >= 2) are read by `newStyles`.
template <class NewStyles>
void shapeRecords(Reader& r, int version, std::vector<ShapeRecord>& out, NewStyles newStyles) {
    // Widths of the style indexes in the records below. They hold until a record with new styles
    // brings its own pair.
    unsigned fillBits = r.ubits(4);
    unsigned lineBits = r.ubits(4);
    // The pen. Edges are stored as distances from it, and the output holds absolute positions.
    int32_t x = 0, y = 0;
    for (;;) {
        if (r.bit()) {
            Edge e;
            bool straight = r.bit();
            // The width is stored less 2, so edge distances take 2 to 17 bits.
            unsigned n = r.ubits(4) + 2;
            if (straight) {
                int32_t dx = 0, dy = 0;
                // A set bit means both distances follow. Otherwise one more bit tells a vertical
                // line from a horizontal one, and the other distance stays 0.
                if (r.bit()) {
                    dx = r.sbits(n);
                    dy = r.sbits(n);
                } else if (r.bit()) {
                    dy = r.sbits(n);
                } else {
                    dx = r.sbits(n);
                }
                // A straight edge gets its midpoint as control point, so it can later be treated
                // as a curve without bending. The halves are cut toward zero: a distance of 5 puts
                // it 2 away.
                e.controlX = x + dx / 2;
                e.controlY = y + dy / 2;
                x += dx;
                y += dy;
            } else {
                e.curve = true;
                // The first pair leads from the pen to the control point, the second from there to
                // the end point. From (0,0), the distances (10,0) and (0,10) give control (10,0)
                // and end (10,10).
                x += r.sbits(n);
                y += r.sbits(n);
                e.controlX = x;
                e.controlY = y;
                x += r.sbits(n);
                y += r.sbits(n);
            }
            e.toX = x;
            e.toY = y;
            out.push_back(e);
            continue;
        }
        unsigned flags = r.ubits(5);
        // A style change with no flags is the end record.
        if (flags == 0) break;
        StyleChange s;
        if (flags & 1) {
            unsigned n = r.ubits(5);
            s.hasMove = true;
            // A move is an absolute position, not a distance from the pen, and it resets the pen
            // for the edges that follow.
            x = s.moveX = r.sbits(n);
            y = s.moveY = r.sbits(n);
        }
        if (flags & 2) {
            s.hasFill0 = true;
            s.fill0 = r.ubits(fillBits);
        }
        if (flags & 4) {
            s.hasFill1 = true;
            s.fill1 = r.ubits(fillBits);
        }
        if (flags & 8) {
            s.hasLine = true;
            s.line = r.ubits(lineBits);
        }
        // Version 1 has no new styles and ignores the flag. The index widths must be read after
        // the tables, since they apply to the new ones.
        if ((flags & 16) && version >= 2) {
            s.hasNewStyles = true;
            newStyles(r, s);
            fillBits = r.ubits(4);
            lineBits = r.ubits(4);
        }
        out.push_back(std::move(s));
    }
    r.align();
}

}  // namespace

void parseShapeRecords(Reader& r, std::vector<ShapeRecord>& out) {
    // With version 1 the callback isn't called, so it can be empty.
    shapeRecords(r, 1, out, [](Reader&, StyleChange&) {});
}

std::shared_ptr<Shape> parseDefineShape(Reader& r, int version, const Dictionary& dict) {
    auto shape = std::make_shared<Shape>();
    shape->id = r.u16();
    shape->version = static_cast<uint8_t>(version);
    shape->bounds = r.rect();
    // Before version 4 there is only one rectangle, which serves as both bounds.
    shape->edgeBounds = shape->bounds;
    if (version >= 4) {
        shape->edgeBounds = r.rect();
        uint8_t flags = r.u8();
        shape->usesFillWindingRule = flags & 4;
        shape->usesNonScalingStrokes = flags & 2;
        shape->usesScalingStrokes = flags & 1;
    }
    shape->fills = fillStyles(r, version, dict);
    shape->lines = lineStyles(r, version, dict);
    // Styles found among the records are stored with their style change; the shape's own tables
    // stay as they were.
    shapeRecords(r, version, shape->records, [&](Reader& rr, StyleChange& s) {
        s.fills = fillStyles(rr, version, dict);
        s.lines = lineStyles(rr, version, dict);
    });
    return shape;
}

namespace {

// Morph styles: each record carries its start and end value side by side.
void morphFill(Reader& r, const Dictionary& dict, int version, FillStyle& a, FillStyle& b) {
    // Both ends share one type, so a fill can't change from, say, solid to gradient during the
    // morph.
    a.type = b.type = static_cast<FillStyle::Type>(fillType(r));
    if (a.type == FillStyle::Solid) {
        a.color = r.rgba();
        b.color = r.rgba();
    } else if (a.isGradient()) {
        a.matrix = r.matrix();
        b.matrix = r.matrix();
        unsigned count;
        gradientHeader(r, a.gradient, count);
        // Version 1 ignores the spread and interpolation bits and uses the plain settings. The
        // stop count from the same byte still counts.
        if (version < 2)
            a.gradient.spread = Gradient::Spread::Pad,
            a.gradient.interpolation = Gradient::Interpolation::Rgb;
        b.gradient.spread = a.gradient.spread;
        b.gradient.interpolation = a.gradient.interpolation;
        for (unsigned i = 0; i < count; ++i) {
            GradientStop s, e;
            s.ratio = r.u8();
            s.color = r.rgba();
            e.ratio = r.u8();
            e.color = r.rgba();
            // Pushed in pairs, so both gradients have the same number of stops.
            a.gradient.stops.push_back(s);
            b.gradient.stops.push_back(e);
        }
        if (a.type == FillStyle::FocalGradient) {
            a.gradient.focalPoint = r.fixed8();
            b.gradient.focalPoint = r.fixed8();
        }
    } else {
        a.bitmapId = b.bitmapId = r.u16();
        a.matrix = r.matrix();
        b.matrix = r.matrix();
        a.bitmap = b.bitmap = findBitmap(dict, a.bitmapId);
    }
}

// Gives `end` the same sequence of record kinds as `start`: edges pair in order, curves meet
// straight edges as curves, style changes of the start get a matching move in the end.
std::vector<ShapeRecord> alignMorphRecords(const std::vector<ShapeRecord>& start,
                                           const std::vector<ShapeRecord>& end) {
    std::vector<ShapeRecord> out;
    out.reserve(start.size());
    // Next unused record of `end`. It moves on its own, as the two lists may differ in length and
    // in where their style changes stand.
    size_t j = 0;
    int32_t x = 0, y = 0;
    for (const ShapeRecord& rec : start) {
        if (auto* sc = std::get_if<StyleChange>(&rec)) {
            // Only the move is taken over; style indexes are left to the start shape. If the next
            // end record is an edge, it isn't used up here.
            StyleChange m;
            if (j < end.size()) {
                if (auto* esc = std::get_if<StyleChange>(&end[j])) {
                    if (esc->hasMove) m.hasMove = true, m.moveX = esc->moveX, m.moveY = esc->moveY;
                    ++j;
                }
            }
            // Without a move of its own the end stays at the start's position, so a start with a
            // move has a partner with one.
            if (!m.hasMove && sc->hasMove) m.hasMove = true, m.moveX = sc->moveX, m.moveY = sc->moveY;
            if (m.hasMove) x = m.moveX, y = m.moveY;
            out.push_back(m);
            continue;
        }
        const Edge& se = std::get<Edge>(rec);
        // Style changes with no partner in the start are passed over, but their moves still place
        // the pen.
        while (j < end.size() && std::holds_alternative<StyleChange>(end[j])) {
            const auto& esc = std::get<StyleChange>(end[j]);
            if (esc.hasMove) x = esc.moveX, y = esc.moveY;
            ++j;
        }
        Edge e;
        if (j < end.size()) {
            e = std::get<Edge>(end[j++]);
        } else {
            // The end has run out of edges, so this one shrinks to a point at the pen. If the
            // start has two edges and the end one, the second closes up where the first one ended.
            // Surplus end edges, in turn, are dropped.
            e.toX = e.controlX = x;
            e.toY = e.controlY = y;
        }
        e.curve = e.curve || se.curve;
        x = e.toX;
        y = e.toY;
        out.push_back(e);
    }
    return out;
}

// Makes straight start edges curves where their partner is one. `other` must come from
// alignMorphRecords(), which gives an edge at the same index for each edge here and has already
// combined both curve flags. The midpoint control point keeps a promoted edge straight.
void promoteCurves(std::vector<ShapeRecord>& records, const std::vector<ShapeRecord>& other) {
    for (size_t i = 0; i < records.size(); ++i) {
        if (auto* e = std::get_if<Edge>(&records[i])) e->curve = std::get<Edge>(other[i]).curve;
    }
}

}  // namespace

std::shared_ptr<MorphShape> parseDefineMorphShape(Reader& r, int version, const Dictionary& dict) {
    auto morph = std::make_shared<MorphShape>();
    morph->id = r.u16();
    morph->version = static_cast<uint8_t>(version);
    Shape& a = morph->start;
    Shape& b = morph->end;
    a.id = b.id = morph->id;
    // Morph colours carry alpha in both versions, so the shapes are given versions that have it
    // too.
    a.version = b.version = version >= 2 ? 4 : 3;
    a.bounds = a.edgeBounds = r.rect();
    b.bounds = b.edgeBounds = r.rect();
    if (version >= 2) {
        a.edgeBounds = r.rect();
        b.edgeBounds = r.rect();
        uint8_t flags = r.u8();
        a.usesNonScalingStrokes = b.usesNonScalingStrokes = flags & 2;
        a.usesScalingStrokes = b.usesScalingStrokes = flags & 1;
    }
    uint32_t offset = r.u32();
    // The offset counts from just after its own field, so the position has to be taken here.
    size_t offsetBase = r.position();
    unsigned nFills = r.u8();
    if (nFills == 0xff) nFills = r.u16();
    for (unsigned i = 0; i < nFills; ++i) {
        FillStyle fa, fb;
        morphFill(r, dict, version, fa, fb);
        // Start and end lists grow together; shapeAt() uses one index for both.
        a.fills.push_back(fa);
        b.fills.push_back(fb);
    }
    unsigned nLines = r.u8();
    if (nLines == 0xff) nLines = r.u16();
    for (unsigned i = 0; i < nLines; ++i) {
        LineStyle la, lb;
        la.width = r.u16();
        lb.width = r.u16();
        if (version >= 2) {
            lineStyle2Flags(r, la);
            if (la.join == LineStyle::Join::Miter) la.miterLimit = r.fixed8();
            if (la.hasFill) {
                morphFill(r, dict, version, la.fill, lb.fill);
                la.color = la.fill.color;
                lb.color = lb.fill.color;
            } else {
                la.color = r.rgba();
                lb.color = r.rgba();
            }
            // The flags are stored once and were read into the start style only. The end style is
            // made a copy of it, and its own width, fill and colour are saved first and put back
            // after.
            uint16_t width = lb.width;
            FillStyle fill = lb.fill;
            Rgba c = lb.color;
            lb = la;
            lb.width = width;
            lb.fill = fill;
            lb.color = c;
        } else {
            la.color = r.rgba();
            lb.color = r.rgba();
        }
        a.lines.push_back(la);
        b.lines.push_back(lb);
    }
    auto noNewStyles = [](Reader&, StyleChange&) { throw ParseError("new styles inside a morph shape"); };
    std::vector<ShapeRecord> endRecords;
    // Where the end shape's edges begin. With the base at 40 and an offset of 100 that is 140; if
    // the styles ended at 90, the start records get the 50 bytes between.
    size_t endEdges = offsetBase + offset;
    // The end edges can't begin before the styles are over or beyond the tag. The order of the
    // tests matters: the second one keeps the subtraction in the third from wrapping.
    if (offset == 0 || endEdges < r.position() || endEdges - r.position() > r.remaining())
        throw ParseError("end edges offset " + std::to_string(offset) + " outside the tag");
    Reader starts = r.sub(endEdges - r.position());
    shapeRecords(starts, 1, a.records, noNewStyles);
    // r now stands at the end edges, which bring their own index widths. With nothing left the
    // list stays empty, and every start edge shrinks to a point.
    if (!r.atEnd()) shapeRecords(r, 1, endRecords, noNewStyles);
    b.records = alignMorphRecords(a.records, endRecords);
    // Must follow the alignment, which settles the curve flags that are copied back here.
    promoteCurves(a.records, b.records);
    return morph;
}

namespace {

int32_t lerpI(int32_t a, int32_t b, double t) { return static_cast<int32_t>(std::lround(a + (b - a) * t)); }
double lerpD(double a, double b, double t) { return a + (b - a) * t; }
// Rounds to the nearest value, halves away from zero: 10 to 20 at 0.25 is 12.5 and gives 13. With
// t from 0 to 1 the result stays between a and b and fits the byte.
uint8_t lerpU8(uint8_t a, uint8_t b, double t) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); }
Rgba lerpC(Rgba a, Rgba b, double t) {
    return {lerpU8(a.r, b.r, t), lerpU8(a.g, b.g, t), lerpU8(a.b, b.b, t), lerpU8(a.a, b.a, t)};
}
Rect lerpR(const Rect& a, const Rect& b, double t) {
    return {lerpI(a.xMin, b.xMin, t), lerpI(a.xMax, b.xMax, t), lerpI(a.yMin, b.yMin, t),
            lerpI(a.yMax, b.yMax, t)};
}
Matrix lerpM(const Matrix& a, const Matrix& b, double t) {
    return {lerpD(a.a, b.a, t), lerpD(a.b, b.b, t),   lerpD(a.c, b.c, t),
            lerpD(a.d, b.d, t), lerpD(a.tx, b.tx, t), lerpD(a.ty, b.ty, t)};
}
FillStyle lerpF(const FillStyle& a, const FillStyle& b, double t) {
    // What can't be blended, such as the type, the bitmap and the spread, comes from the start.
    FillStyle f = a;
    f.color = lerpC(a.color, b.color, t);
    f.matrix = lerpM(a.matrix, b.matrix, t);
    f.gradient.focalPoint = lerpD(a.gradient.focalPoint, b.gradient.focalPoint, t);
    for (size_t i = 0; i < f.gradient.stops.size() && i < b.gradient.stops.size(); ++i) {
        f.gradient.stops[i].ratio = lerpU8(a.gradient.stops[i].ratio, b.gradient.stops[i].ratio, t);
        f.gradient.stops[i].color = lerpC(a.gradient.stops[i].color, b.gradient.stops[i].color, t);
    }
    return f;
}

}  // namespace

// Builds a new shape on each call and leaves the morph unchanged. Ratio 0 gives the start and
// 65535 the end; a width going from 20 to 60 is 40 at ratio 32768. Fills, lines and records are
// paired by index, which holds because the parser filled both sides in step.
std::shared_ptr<const Shape> MorphShape::shapeAt(uint16_t ratio) const {
    double t = ratio / 65535.0;
    auto s = std::make_shared<Shape>();
    s->id = id;
    s->version = start.version;
    s->bounds = lerpR(start.bounds, end.bounds, t);
    s->edgeBounds = lerpR(start.edgeBounds, end.edgeBounds, t);
    s->usesNonScalingStrokes = start.usesNonScalingStrokes;
    s->usesScalingStrokes = start.usesScalingStrokes;
    for (size_t i = 0; i < start.fills.size(); ++i)
        s->fills.push_back(lerpF(start.fills[i], end.fills[i], t));
    for (size_t i = 0; i < start.lines.size(); ++i) {
        LineStyle l = start.lines[i];
        const LineStyle& e = end.lines[i];
        l.width = static_cast<uint16_t>(lerpI(l.width, e.width, t));
        l.color = lerpC(l.color, e.color, t);
        // The end line has the same flags, so its fill is present whenever this one is.
        if (l.hasFill) l.fill = lerpF(l.fill, e.fill, t);
        s->lines.push_back(l);
    }
    s->records.reserve(start.records.size());
    for (size_t i = 0; i < start.records.size(); ++i) {
        if (auto* sc = std::get_if<StyleChange>(&start.records[i])) {
            // The copy keeps the start's style indexes; only the position is blended.
            StyleChange c = *sc;
            // std::get throws if the kinds differ at this index, so any change to the records has
            // to keep both lists aligned.
            const auto& ec = std::get<StyleChange>(end.records[i]);
            if (c.hasMove) {
                c.moveX = lerpI(c.moveX, ec.hasMove ? ec.moveX : c.moveX, t);
                c.moveY = lerpI(c.moveY, ec.hasMove ? ec.moveY : c.moveY, t);
            }
            s->records.push_back(std::move(c));
        } else {
            const Edge& a = std::get<Edge>(start.records[i]);
            const Edge& b = std::get<Edge>(end.records[i]);
            Edge e;
            // Either side would do, as promoteCurves() made the flags equal.
            e.curve = a.curve;
            // Positions are absolute, so each edge is blended on its own and rounding errors don't
            // add up along the path.
            e.controlX = lerpI(a.controlX, b.controlX, t);
            e.controlY = lerpI(a.controlY, b.controlY, t);
            e.toX = lerpI(a.toX, b.toX, t);
            e.toY = lerpI(a.toY, b.toY, t);
            s->records.push_back(e);
        }
    }
    return s;
}

}  // namespace swf
