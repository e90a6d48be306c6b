#include "core/geometry.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <variant>

namespace core {

swf::Matrix concatTwips(const swf::Matrix& parent, const swf::Matrix& child) {
    swf::Matrix m = parent * child;
    m.tx = std::round(m.tx);
    m.ty = std::round(m.ty);
    return m;
}

swf::Rect transformRect(const swf::Matrix& m, const swf::Rect& r) {
    const double xs[2] = {static_cast<double>(r.xMin), static_cast<double>(r.xMax)};
    const double ys[2] = {static_cast<double>(r.yMin), static_cast<double>(r.yMax)};
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool first = true;
    for (double x : xs) {
        for (double y : ys) {
            double tx = m.a * x + m.c * y + m.tx;
            double ty = m.b * x + m.d * y + m.ty;
            if (first) {
                x0 = x1 = tx;
                y0 = y1 = ty;
                first = false;
            } else {
                x0 = std::min(x0, tx);
                x1 = std::max(x1, tx);
                y0 = std::min(y0, ty);
                y1 = std::max(y1, ty);
            }
        }
    }
    // To the nearest twip, as the desktop player keeps bounds.
    return swf::Rect{static_cast<int32_t>(std::lround(x0)), static_cast<int32_t>(std::lround(x1)),
                     static_cast<int32_t>(std::lround(y0)), static_cast<int32_t>(std::lround(y1))};
}

swf::Rect unite(const std::optional<swf::Rect>& a, const swf::Rect& b) {
    if (!a) return b;
    return swf::Rect{std::min(a->xMin, b.xMin), std::max(a->xMax, b.xMax), std::min(a->yMin, b.yMin),
                     std::max(a->yMax, b.yMax)};
}

namespace {

// One straight piece of an edge, with the styles on its sides. Styles are numbered per layer
// (each new-styles record starts a layer with tables of its own).
struct Piece {
    double x0, y0, x1, y1;
    uint32_t layer, fill0, fill1;
    double lineWidth;  // twips; negative for no line
};

void pieces(const swf::Shape& shape, std::vector<Piece>& out) {
    double px = 0, py = 0;
    uint32_t layer = 0, fill0 = 0, fill1 = 0, line = 0;
    const std::vector<swf::LineStyle>* lines = &shape.lines;
    for (const swf::ShapeRecord& rec : shape.records) {
        if (const auto* sc = std::get_if<swf::StyleChange>(&rec)) {
            if (sc->hasNewStyles) {
                fill0 = fill1 = line = 0;
                ++layer;
                lines = &sc->lines;
            }
            if (sc->hasMove) {
                px = sc->moveX;
                py = sc->moveY;
            }
            if (sc->hasFill0) fill0 = sc->fill0;
            if (sc->hasFill1) fill1 = sc->fill1;
            if (sc->hasLine) line = sc->line;
            continue;
        }
        const auto& e = std::get<swf::Edge>(rec);
        double width = line >= 1 && line <= lines->size() ? (*lines)[line - 1].width : -1.0;
        if (!e.curve) {
            out.push_back({px, py, double(e.toX), double(e.toY), layer, fill0, fill1, width});
        } else {
            // Quadratic curves in eight straight pieces: finer than a hit test needs.
            double lx = px, ly = py;
            for (int i = 1; i <= 8; ++i) {
                double t = i / 8.0, u = 1 - t;
                double x = u * u * px + 2 * u * t * e.controlX + t * t * e.toX;
                double y = u * u * py + 2 * u * t * e.controlY + t * t * e.toY;
                out.push_back({lx, ly, x, y, layer, fill0, fill1, width});
                lx = x;
                ly = y;
            }
        }
        px = e.toX;
        py = e.toY;
    }
}

}  // namespace

bool shapeContains(const swf::Shape& shape, double x, double y) {
    const swf::Rect& b = shape.bounds;
    if (x < b.xMin || x > b.xMax || y < b.yMin || y > b.yMax) return false;
    std::vector<Piece> all;
    pieces(shape, all);
    auto near = [x, y](const Piece& p, double reach) {
        double dx = p.x1 - p.x0, dy = p.y1 - p.y0, len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? std::clamp(((x - p.x0) * dx + (y - p.y0) * dy) / len2, 0.0, 1.0) : 0;
        double ex = p.x0 + t * dx - x, ey = p.y0 + t * dy - y;
        return ex * ex + ey * ey <= reach * reach;
    };
    // Even-odd per fill style, by the crossings of a ray to the right; the outline itself counts
    // as inside.
    std::map<std::pair<uint32_t, uint32_t>, int> crossings;  // (layer, style) -> count
    for (const Piece& p : all) {
        if (p.fill0 == p.fill1) continue;
        if (near(p, 0.5)) return true;
        if ((p.y0 > y) == (p.y1 > y)) continue;
        double cx = p.x0 + (y - p.y0) * (p.x1 - p.x0) / (p.y1 - p.y0);
        if (cx <= x) continue;
        if (p.fill0) ++crossings[{p.layer, p.fill0}];
        if (p.fill1) ++crossings[{p.layer, p.fill1}];
    }
    for (const auto& [style, n] : crossings)
        if (n % 2) return true;
    // Strokes: within half the line's width of its edge.
    for (const Piece& p : all) {
        if (p.lineWidth < 0) continue;
        if (near(p, p.lineWidth / 2.0)) return true;
    }
    return false;
}

}  // namespace core
