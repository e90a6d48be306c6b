/*
 * Builds a movie clip's script-drawn vector shape from moves, lines, curves, fills and line
 * styles. The MovieClip methods convert pixels and percentages to twips and colour bytes, then
 * pass style changes and edges to a Drawing created on first use, which appends them to one record
 * list. Order matters, because a style applies to the edges that follow it. The pen position and
 * the start of the current contour are kept alongside, so that an open fill can be closed. Readers
 * get a cached copy from drawn(), dropped whenever a record is appended.
 */
#include "drawing.h"

#include <algorithm>
#include <cmath>

#include "core/player.h"

namespace core {

namespace {

int32_t twips(double px) {
    // The clamp keeps the cast in range for huge or infinite input and leaves int32 headroom for
    // the line margin include() adds.
    double t = std::round(px * swf::kTwipsPerPixel);
    return static_cast<int32_t>(std::clamp(t, -1e9, 1e9));
}

swf::Rgba rgba(uint32_t rgb, double alphaPercent) {
    // For example, 50 percent gives 127.5, which lround takes to 128.
    double a = std::clamp(alphaPercent, 0.0, 100.0) * 255.0 / 100.0;
    return swf::Rgba{static_cast<uint8_t>((rgb >> 16) & 0xFF), static_cast<uint8_t>((rgb >> 8) & 0xFF),
                     static_cast<uint8_t>(rgb & 0xFF), static_cast<uint8_t>(std::lround(a))};
}

}  // namespace

std::unique_ptr<MovieClip::Drawing> MovieClip::Drawing::clone() const {
    auto copy = std::make_unique<Drawing>(*this);
    // The member-wise copy shares the shape pointer; without a Shape of its own, an edge added to
    // one drawing would appear in the other.
    copy->shape = std::make_shared<swf::Shape>(*shape);
    return copy;
}

const swf::Shape& MovieClip::Drawing::drawn() const {
    if (!shown) {
        auto now = std::make_shared<swf::Shape>(*shape);
        // The closing edge goes only into the copy, so an unfinished fill is shown closed while
        // later lines still continue from the real pen position.
        if (fillOpen && (penX != fillStartX || penY != fillStartY)) {
            swf::Edge back;
            back.toX = fillStartX;
            back.toY = fillStartY;
            now->records.emplace_back(back);
        }
        shown = std::move(now);
    }
    return *shown;
}

void MovieClip::Drawing::style(const swf::StyleChange& change) {
    shape->records.emplace_back(change);
    shown.reset();
}

void MovieClip::Drawing::edge(const swf::Edge& e) {
    shape->records.emplace_back(e);
    shown.reset();
    // A quadratic curve stays within the triangle of its start, control and end points, so
    // including the control point bounds it, if sometimes loosely.
    if (e.curve) include(e.controlX, e.controlY);
    include(e.toX, e.toY);
    penX = e.toX;
    penY = e.toY;
}

void MovieClip::Drawing::openFill(const swf::FillStyle& fill) {
    shape->fills.push_back(fill);
    swf::StyleChange change;
    change.hasMove = true;
    change.moveX = penX;
    change.moveY = penY;
    change.hasFill1 = true;
    // Style indices count from 1 because 0 selects none, so the size after the push is the new
    // fill's index.
    change.fill1 = static_cast<uint32_t>(shape->fills.size());
    style(change);
    fillOpen = true;
    fillStartX = penX;
    fillStartY = penY;
}

// Leaves fillOpen set, so moveTo() can begin another contour within the same fill; endFill()
// clears it.
void MovieClip::Drawing::closeFill() {
    if (!fillOpen) return;
    if (penX != fillStartX || penY != fillStartY) {
        swf::Edge back;
        back.toX = fillStartX;
        back.toY = fillStartY;
        edge(back);
    }
}

void MovieClip::Drawing::include(int32_t x, int32_t y) {
    // Rounded up so the margin covers odd widths: 5 twips gives 2.5, then 3.
    auto grow = static_cast<int32_t>(std::ceil(halfLine));
    swf::Rect& b = shape->bounds;
    if (!hasBounds) {
        b = swf::Rect{x - grow, x + grow, y - grow, y + grow};
        hasBounds = true;
    } else {
        b.xMin = std::min(b.xMin, x - grow);
        b.xMax = std::max(b.xMax, x + grow);
        b.yMin = std::min(b.yMin, y - grow);
        b.yMax = std::max(b.yMax, y + grow);
    }
    shape->edgeBounds = b;
}

MovieClip::Drawing& MovieClip::drawing() {
    if (!drawing_) drawing_ = std::make_unique<Drawing>();
    return *drawing_;
}

void MovieClip::clearDrawing() {
    if (!drawing_) return;
    drawing_.reset();
    changed();
}

void MovieClip::beginFill(uint32_t rgb, double alpha) {
    Drawing& d = drawing();
    endFill();
    swf::FillStyle fill;
    fill.color = rgba(rgb, alpha);
    d.openFill(fill);
}

void MovieClip::beginGradientFill(const avm1::GradientSpec& spec) {
    Drawing& d = drawing();
    endFill();
    // The shortest list decides: 3 colours with 2 alphas make 2 stops. If one is empty, the
    // previous fill has still ended and no new one opens.
    size_t n = std::min({spec.colors.size(), spec.alphas.size(), spec.ratios.size(), size_t{15}});
    if (n == 0) return;
    swf::FillStyle fill;
    fill.type = spec.radial
                    ? (spec.focal != 0 ? swf::FillStyle::FocalGradient : swf::FillStyle::RadialGradient)
                    : swf::FillStyle::LinearGradient;
    // The script's matrix maps the gradient square (-819.2..819.2 pixels) onto the clip in pixels;
    // the format's maps -16384..16384 twips onto the shape in twips.
    fill.matrix = swf::Matrix{spec.matrix[0],
                              spec.matrix[1],
                              spec.matrix[2],
                              spec.matrix[3],
                              spec.matrix[4] * swf::kTwipsPerPixel,
                              spec.matrix[5] * swf::kTwipsPerPixel};
    fill.gradient.spread = static_cast<swf::Gradient::Spread>(std::clamp(spec.spread, 0, 2));
    fill.gradient.interpolation =
        spec.linearRgb ? swf::Gradient::Interpolation::LinearRgb : swf::Gradient::Interpolation::Rgb;
    // Held in the format's 8.8 fixed point, whole 256ths toward zero.
    fill.gradient.focalPoint = std::trunc(std::clamp(spec.focal, -1.0, 1.0) * 256) / 256;
    for (size_t i = 0; i < n; ++i)
        fill.gradient.stops.push_back(
            {static_cast<uint8_t>(std::clamp(spec.ratios[i], 0, 255)), rgba(spec.colors[i], spec.alphas[i])});
    d.openFill(fill);
}

void MovieClip::lineStyle(double thickness, uint32_t rgb, double alpha) {
    Drawing& d = drawing();
    swf::StyleChange change;
    change.hasLine = true;
    // NaN and infinity also select no line, whereas zero still adds a style of width 0.
    if (thickness < 0 || !std::isfinite(thickness)) {
        change.line = 0;
    } else {
        swf::LineStyle line;
        line.width = static_cast<uint16_t>(std::min(255.0, thickness) * swf::kTwipsPerPixel);
        line.color = rgba(rgb, alpha);
        d.shape->lines.push_back(line);
        change.line = static_cast<uint32_t>(d.shape->lines.size());
        d.halfLine = std::max(d.halfLine, line.width / 2.0);
    }
    d.style(change);
}

void MovieClip::moveTo(double x, double y) {
    Drawing& d = drawing();
    // Must run before the pen and fill start are overwritten, as it joins the old contour's two
    // ends.
    d.closeFill();
    swf::StyleChange change;
    change.hasMove = true;
    change.moveX = twips(x);
    change.moveY = twips(y);
    d.style(change);
    d.penX = d.fillStartX = change.moveX;
    d.penY = d.fillStartY = change.moveY;
}

void MovieClip::lineTo(double x, double y) {
    Drawing& d = drawing();
    // Seeds the bounds with the first segment's start, since edge() adds only the points it leads
    // to.
    if (!d.hasBounds) d.include(d.penX, d.penY);
    swf::Edge e;
    e.toX = twips(x);
    e.toY = twips(y);
    d.edge(e);
    changed();
}

void MovieClip::curveTo(double cx, double cy, double x, double y) {
    Drawing& d = drawing();
    if (!d.hasBounds) d.include(d.penX, d.penY);
    swf::Edge e;
    e.curve = true;
    e.controlX = twips(cx);
    e.controlY = twips(cy);
    e.toX = twips(x);
    e.toY = twips(y);
    d.edge(e);
    changed();
}

void MovieClip::endFill() {
    // Tests the pointer directly, so ending a fill that was never begun creates no Drawing.
    if (!drawing_ || !drawing_->fillOpen) return;
    Drawing& d = *drawing_;
    d.closeFill();
    swf::StyleChange change;
    change.hasFill1 = true;
    change.fill1 = 0;
    d.style(change);
    d.fillOpen = false;
    changed();
}

}  // namespace core
