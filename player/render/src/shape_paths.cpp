#include "shape_paths.h"

#include <array>
#include <climits>
#include <unordered_map>

namespace render {

namespace {

struct Segment {
    int32_t x0, y0, cx, cy, x1, y1;
    bool curve;
    Segment reversed() const { return {x1, y1, cx, cy, x0, y0, curve}; }
};

uint64_t pointKey(int32_t x, int32_t y) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
}

void moveTo(Path& p, double x, double y) {
    cairo_path_data_t h, pt;
    h.header.type = CAIRO_PATH_MOVE_TO;
    h.header.length = 2;
    pt.point.x = x;
    pt.point.y = y;
    p.data.push_back(h);
    p.data.push_back(pt);
}

void lineTo(Path& p, double x, double y) {
    cairo_path_data_t h, pt;
    h.header.type = CAIRO_PATH_LINE_TO;
    h.header.length = 2;
    pt.point.x = x;
    pt.point.y = y;
    p.data.push_back(h);
    p.data.push_back(pt);
}

void closePath(Path& p) {
    cairo_path_data_t h;
    h.header.type = CAIRO_PATH_CLOSE_PATH;
    h.header.length = 1;
    p.data.push_back(h);
}

// Quadratic segments become cubics with the classic 2/3 control points.
void segmentTo(Path& p, const Segment& s) {
    if (!s.curve) return lineTo(p, s.x1, s.y1);
    cairo_path_data_t h, a, b, c;
    h.header.type = CAIRO_PATH_CURVE_TO;
    h.header.length = 4;
    a.point.x = s.x0 + 2.0 / 3.0 * (s.cx - s.x0);
    a.point.y = s.y0 + 2.0 / 3.0 * (s.cy - s.y0);
    b.point.x = s.x1 + 2.0 / 3.0 * (s.cx - s.x1);
    b.point.y = s.y1 + 2.0 / 3.0 * (s.cy - s.y1);
    c.point.x = s.x1;
    c.point.y = s.y1;
    p.data.push_back(h);
    p.data.push_back(a);
    p.data.push_back(b);
    p.data.push_back(c);
}

// Joins a fill's edges into closed contours. The edges of one style arrive in any order and
// direction-corrected (fill0 edges reversed), so each contour is found by following end points.
Path joinContours(const std::vector<Segment>& segs) {
    Path path;
    std::unordered_multimap<uint64_t, size_t> starts;
    starts.reserve(segs.size());
    for (size_t i = 0; i < segs.size(); ++i) starts.emplace(pointKey(segs[i].x0, segs[i].y0), i);
    std::vector<bool> used(segs.size(), false);
    auto take = [&](int32_t x, int32_t y, size_t hint) -> long {
        if (hint < segs.size() && !used[hint] && segs[hint].x0 == x && segs[hint].y0 == y)
            return static_cast<long>(hint);
        auto range = starts.equal_range(pointKey(x, y));
        for (auto it = range.first; it != range.second; ++it)
            if (!used[it->second]) return static_cast<long>(it->second);
        return -1;
    };
    for (size_t i = 0; i < segs.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        const Segment& first = segs[i];
        moveTo(path, first.x0, first.y0);
        segmentTo(path, first);
        int32_t x = first.x1, y = first.y1;
        size_t last = i;
        while (x != first.x0 || y != first.y0) {
            long next = take(x, y, last + 1);
            if (next < 0) break;  // an open contour: closed by a straight edge, as Flash fills it
            used[static_cast<size_t>(next)] = true;
            segmentTo(path, segs[static_cast<size_t>(next)]);
            x = segs[static_cast<size_t>(next)].x1;
            y = segs[static_cast<size_t>(next)].y1;
            last = static_cast<size_t>(next);
        }
        closePath(path);
    }
    return path;
}

class Builder {
  public:
    explicit Builder(const swf::Shape& s) { startLayer(s.fills, s.lines); }

    void startLayer(const std::vector<swf::FillStyle>& fills, const std::vector<swf::LineStyle>& lines) {
        flush();
        fills_ = &fills;
        lines_ = &lines;
        fillSegs_.assign(fills.size(), {});
        strokes_.assign(lines.size(), {});
        strokeEnd_.assign(lines.size(), {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN});
    }

    void edge(const Segment& s, uint32_t fill0, uint32_t fill1, uint32_t line) {
        // An edge with the same fill on both sides bounds nothing.
        if (fill0 != fill1) {
            if (fill1 >= 1 && fill1 <= fillSegs_.size()) fillSegs_[fill1 - 1].push_back(s);
            if (fill0 >= 1 && fill0 <= fillSegs_.size()) fillSegs_[fill0 - 1].push_back(s.reversed());
        }
        if (line >= 1 && line <= strokes_.size()) {
            Path& p = strokes_[line - 1];
            auto& end = strokeEnd_[line - 1];
            if (end[2] != s.x0 || end[3] != s.y0) {
                closeIfRound(line - 1);
                moveTo(p, s.x0, s.y0);
                end[0] = s.x0;
                end[1] = s.y0;
            }
            segmentTo(p, s);
            end[2] = s.x1;
            end[3] = s.y1;
        }
    }

    std::shared_ptr<const ShapePaths> finish() {
        flush();
        return std::make_shared<const ShapePaths>(std::move(out_));
    }

  private:
    // A stroke that comes back to its start point is joined there instead of capped.
    void closeIfRound(size_t i) {
        auto& end = strokeEnd_[i];
        if (end[0] == end[2] && end[1] == end[3] && end[0] != INT32_MIN && !(*lines_)[i].noClose)
            closePath(strokes_[i]);
    }

    void flush() {
        if (!fills_) return;
        ShapePaths::Layer layer;
        for (size_t i = 0; i < fillSegs_.size(); ++i) {
            if (fillSegs_[i].empty()) continue;
            layer.fills.push_back({&(*fills_)[i], joinContours(fillSegs_[i]), {}});
        }
        for (size_t i = 0; i < strokes_.size(); ++i) {
            if (strokes_[i].empty()) continue;
            closeIfRound(i);
            layer.strokes.push_back({&(*lines_)[i], std::move(strokes_[i])});
        }
        if (!layer.fills.empty() || !layer.strokes.empty()) out_.layers.push_back(std::move(layer));
        fills_ = nullptr;
    }

    const std::vector<swf::FillStyle>* fills_ = nullptr;
    const std::vector<swf::LineStyle>* lines_ = nullptr;
    std::vector<std::vector<Segment>> fillSegs_;
    std::vector<Path> strokes_;
    std::vector<std::array<int32_t, 4>> strokeEnd_;  // subpath start x,y and current end x,y
    ShapePaths out_;
};

std::shared_ptr<const ShapePaths> buildShapePaths(const swf::Shape& shape) {
    Builder b(shape);
    uint32_t fill0 = 0, fill1 = 0, line = 0;
    int32_t x = 0, y = 0;
    for (const swf::ShapeRecord& rec : shape.records) {
        if (const auto* sc = std::get_if<swf::StyleChange>(&rec)) {
            if (sc->hasNewStyles) {
                b.startLayer(sc->fills, sc->lines);
                fill0 = fill1 = line = 0;
            }
            if (sc->hasFill0) fill0 = sc->fill0;
            if (sc->hasFill1) fill1 = sc->fill1;
            if (sc->hasLine) line = sc->line;
            if (sc->hasMove) x = sc->moveX, y = sc->moveY;
            continue;
        }
        const auto& e = std::get<swf::Edge>(rec);
        Segment s{x, y, e.controlX, e.controlY, e.toX, e.toY, e.curve};
        b.edge(s, fill0, fill1, line);
        x = e.toX;
        y = e.toY;
    }
    return b.finish();
}

}  // namespace

ShapeCache::Impl::Entry* ShapeCache::Impl::entry(const swf::Character& definition) {
    std::weak_ptr<const swf::Character> held = definition.weak_from_this();
    if (held.expired()) return nullptr;
    if (entries_.size() >= sweepAt_) sweep();
    Entry& e = entries_[&definition];
    // A definition gone and another made at its address: the entry starts again.
    if (e.definition.owner_before(held) || held.owner_before(e.definition)) {
        e = Entry();
        e.definition = std::move(held);
    }
    return &e;
}

const ShapePaths& ShapeCache::Impl::paths(const swf::Shape& shape) {
    Entry* e = entry(shape);
    std::shared_ptr<const ShapePaths>& paths = e ? e->paths : unheld_;
    if (!e || !paths) paths = buildShapePaths(shape);
    return *paths;
}

const swf::Shape& ShapeCache::Impl::morphAt(const swf::MorphShape& morph, uint16_t ratio) {
    Entry* e = entry(morph);
    if (!e) {
        unheldMorph_ = morph.shapeAt(ratio);
        return *unheldMorph_;
    }
    if (!e->shapeAtRatio || e->ratio != ratio) {
        e->shapeAtRatio = morph.shapeAt(ratio);
        e->ratio = ratio;
    }
    return *e->shapeAtRatio;
}

void ShapeCache::Impl::sweep() {
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->second.definition.expired() ? entries_.erase(it) : std::next(it);
    sweepAt_ = std::max<size_t>(64, entries_.size() * 2);
}

void ShapeCache::Impl::clear() {
    entries_.clear();
    unheld_.reset();
    unheldMorph_.reset();
    sweepAt_ = 64;
}

ShapeCache::ShapeCache() : impl_(std::make_unique<Impl>()) {}
ShapeCache::~ShapeCache() = default;
void ShapeCache::clear() { impl_->clear(); }
size_t ShapeCache::size() const { return impl_->entries_.size(); }

}  // namespace render
