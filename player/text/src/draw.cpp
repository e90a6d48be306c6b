// Texts drawn as glyph shapes through render::Canvas.
#include "text/draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace text {

namespace {

// Glyph outlines are filled white; this turns white into `color` before `cx` applies.
swf::ColorTransform tint(const swf::ColorTransform& cx, swf::Rgba color) {
    swf::ColorTransform t;
    t.rMul = t.gMul = t.bMul = t.aMul = 0;
    t.rAdd = color.r;
    t.gAdd = color.g;
    t.bAdd = color.b;
    t.aAdd = color.a;
    return cx * t;
}

swf::Rgba rgb(uint32_t c) {
    return swf::Rgba{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                     255};
}

// An axis-aligned rectangle in twips, filled and/or outlined with a hairline.
swf::Shape box(double x0, double y0, double x1, double y1, const swf::Rgba* fill, const swf::Rgba* line) {
    swf::Shape s;
    auto tw = [](double v) { return static_cast<int32_t>(std::lround(v)); };
    int32_t ax = tw(x0), ay = tw(y0), bx = tw(x1), by = tw(y1);
    s.bounds = s.edgeBounds = swf::Rect{ax, bx, ay, by};
    swf::StyleChange start;
    start.hasMove = true;
    start.moveX = ax;
    start.moveY = ay;
    if (fill) {
        swf::FillStyle f;
        f.color = *fill;
        s.fills.push_back(f);
        start.hasFill1 = true;
        start.fill1 = 1;
    }
    if (line) {
        swf::LineStyle l;
        l.width = 0;  // hairline: one device pixel
        l.color = *line;
        l.startCap = l.endCap = swf::LineStyle::Cap::Square;
        l.join = swf::LineStyle::Join::Miter;
        s.lines.push_back(l);
        start.hasLine = true;
        start.line = 1;
    }
    s.records.push_back(start);
    auto edge = [&](int32_t x, int32_t y) {
        swf::Edge e;
        e.toX = e.controlX = x;
        e.toY = e.controlY = y;
        s.records.push_back(e);
    };
    edge(bx, ay);
    edge(bx, by);
    edge(ax, by);
    edge(ax, ay);
    return s;
}

// Filled axis-aligned rectangles {x0, y0, x1, y1} in twips, one shape.
swf::Shape rects(std::initializer_list<std::array<double, 4>> list, swf::Rgba color) {
    swf::Shape s;
    swf::FillStyle f;
    f.color = color;
    s.fills.push_back(f);
    bool first = true;
    for (const auto& r : list) {
        if (r[2] <= r[0] || r[3] <= r[1]) continue;
        swf::Shape one = box(r[0], r[1], r[2], r[3], &color, nullptr);
        s.bounds = first ? one.bounds
                         : swf::Rect{std::min(s.bounds.xMin, one.bounds.xMin),
                                     std::max(s.bounds.xMax, one.bounds.xMax),
                                     std::min(s.bounds.yMin, one.bounds.yMin),
                                     std::max(s.bounds.yMax, one.bounds.yMax)};
        first = false;
        s.records.insert(s.records.end(), one.records.begin(), one.records.end());
    }
    s.edgeBounds = s.bounds;
    return s;
}

// The field's background and border. When the field is not rotated or skewed, the box snaps to
// whole device pixels as the desktop player draws it: the edges cover the pixels they start in,
// so a box from 0 to 10 px outlines 11 pixels, less its bottom-right corner.
void drawFrame(render::Canvas& canvas, double x0, double y0, double x1, double y1, const swf::Matrix& toStage,
               const swf::ColorTransform& cx, const swf::Rgba* fill, const swf::Rgba* line) {
    const swf::Matrix d = canvas.stageTransform() * toStage;
    swf::Matrix fromDevice;
    if (d.b != 0 || d.c != 0 || !canvas.stageTransform().invert(fromDevice)) {
        canvas.drawShape(box(x0, y0, x1, y1, fill, line), toStage, cx);
        return;
    }
    auto snap = [](double v) { return std::ceil(v - 0.5); };  // halves go down, as the player's do
    // The box's first corner snaps, and the far one moves with it before it snaps: a scaled field
    // keeps its size in pixels wherever it sits.
    auto span = [&](double p, double q, double& a, double& b) {
        if (p > q) std::swap(p, q);
        a = snap(p);
        b = snap(q + a - p);
    };
    double ax, bx, ay, by;
    span(d.a * x0 + d.tx, d.a * x1 + d.tx, ax, bx);
    span(d.d * y0 + d.ty, d.d * y1 + d.ty, ay, by);
    // Twentieths of a device pixel, through the canvas's stage transform.
    const swf::Matrix devicePixels = fromDevice * swf::Matrix::scale(1 / 20.0, 1 / 20.0);
    auto tw = [](double px) { return px * 20; };
    if (fill) canvas.drawShape(box(tw(ax), tw(ay), tw(bx + 1), tw(by + 1), fill, nullptr), devicePixels, cx);
    if (line) {
        swf::Shape frame = rects({{tw(ax), tw(ay), tw(bx + 1), tw(ay + 1)},      // top
                                  {tw(ax), tw(ay + 1), tw(ax + 1), tw(by + 1)},  // left
                                  {tw(bx), tw(ay + 1), tw(bx + 1), tw(by)},      // right
                                  {tw(ax + 1), tw(by), tw(bx), tw(by + 1)}},     // bottom
                                 *line);
        canvas.drawShape(frame, devicePixels, cx);
    }
}

}  // namespace

swf::Matrix glyphMatrix(double x, double y, double size, double em) {
    double k = 20 * size / em;
    return swf::Matrix{k, 0, 0, k, 20 * x, 20 * y};
}

void drawStaticText(render::Canvas& canvas, const swf::StaticText& text, const swf::Matrix& toDevice,
                    const swf::ColorTransform& cx) {
    swf::Matrix base = toDevice * text.matrix;
    for (const swf::TextRecord& rec : text.records) {
        if (!rec.font) continue;
        const swf::Font& font = *rec.font;
        double k = rec.height / font.emSquare();
        swf::ColorTransform color = tint(cx, rec.color);
        double x = rec.x;
        for (const swf::GlyphEntry& g : rec.glyphs) {
            if (g.index < font.glyphs.size()) {
                const swf::Shape& shape = *font.glyphs[g.index].shape;
                if (!shape.records.empty())
                    canvas.drawShape(shape, base * swf::Matrix{k, 0, 0, k, x, static_cast<double>(rec.y)},
                                     color);
            }
            x += g.advance;
        }
    }
}

void drawTextField(render::Canvas& canvas, const TextField& field, const swf::Matrix& toDevice,
                   const swf::ColorTransform& cx, bool showCaret) {
    const Layout& layout = field.layout();
    double fx = field.x(), fy = field.y(), fw = field.width(), fh = field.height();
    if (field.background() || field.border()) {
        swf::Rgba bg = rgb(field.backgroundColor()), bc = rgb(field.borderColor());
        drawFrame(canvas, fx * 20, fy * 20, (fx + fw) * 20, (fy + fh) * 20, toDevice, cx,
                  field.background() ? &bg : nullptr, field.border() ? &bc : nullptr);
    }
    int first = field.scroll() - 1;
    double dy = layout.lines[static_cast<size_t>(first)].top - kGutter;
    double dx = field.hscroll();
    bool overflow =
        dy > 0 || dx > 0 || layout.textWidth + 2 * kGutter > fw || layout.textHeight + 2 * kGutter > fh;
    if (overflow) {
        swf::Rgba white{255, 255, 255, 255};
        canvas.beginMask();
        canvas.drawShape(box(fx * 20, fy * 20, (fx + fw) * 20, (fy + fh) * 20, &white, nullptr), toDevice,
                         cx);
        canvas.beginMasked();
    }
    int last = field.bottomScroll();
    for (int n = first; n < last && n < static_cast<int>(layout.lines.size()); ++n) {
        const Line& line = layout.lines[static_cast<size_t>(n)];
        double baseline = fy + line.baseline() - dy;
        for (const GlyphRun& run : line.runs) {
            if (!run.face) continue;
            swf::ColorTransform color = tint(cx, rgb(run.color));
            double em = run.face->emSquare();
            for (const PlacedGlyph& g : run.glyphs) {
                // Glyphs wholly outside the box are masked away: skip them (an outline may
                // reach an em past its advance).
                double gx = fx + g.x - dx;
                if (gx + g.advance + run.size < fx || gx - run.size > fx + fw) continue;
                Face::GlyphInfo info = run.face->glyph(g.code);
                if (!info.shape) continue;
                canvas.drawShape(*info.shape, toDevice * glyphMatrix(gx, baseline, run.size, em), color);
            }
            if (run.underline && !run.glyphs.empty()) {
                double x0 = fx + run.glyphs.front().x - dx;
                double x1 = fx + run.glyphs.back().x + run.glyphs.back().advance - dx;
                swf::Rgba c = rgb(run.color);
                double y = baseline + std::max(1.0, run.size / 16);
                swf::Shape u =
                    box(x0 * 20, y * 20, x1 * 20, (y + std::max(1.0, run.size / 20)) * 20, &c, nullptr);
                canvas.drawShape(u, toDevice, cx);
            }
        }
    }
    if (showCaret) {
        TextField::CaretBox c = field.caretBox();
        swf::Rgba black = rgb(field.newTextFormat().color);
        double x = fx + c.x - dx, top = fy + c.top - dy;
        canvas.drawShape(box(x * 20, top * 20, (x + 1) * 20, (top + c.height) * 20, &black, nullptr),
                         toDevice, cx);
    }
    if (overflow) canvas.endMask();
}

}  // namespace text
