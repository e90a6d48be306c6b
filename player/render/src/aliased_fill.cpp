#include "aliased_fill.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {

constexpr int64_t kSub = 256;  // sub-pixel steps per pixel

struct Point {
    int64_t x, y;  // 1/256 pixel
};

struct Crossing {
    int32_t row;
    int32_t x;  // first pixel whose centre lies at or right of the edge
    int32_t winding;
};

Point snap(const swf::Matrix& m, double x, double y) {
    double dx = m.a * x + m.c * y + m.tx, dy = m.b * x + m.d * y + m.ty;
    // Far outside any canvas: clamp so the integer arithmetic below cannot overflow.
    auto fix = [](double v) {
        return static_cast<int64_t>(std::floor(std::clamp(v, -1e6, 1e6) * kSub + 0.5));
    };
    return {fix(dx), fix(dy)};
}

int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

class Scanner {
  public:
    Scanner(int clipW, int clipH) : clipW_(clipW), clipH_(clipH) {}

    void edge(Point p, Point q) {
        if (p.y == q.y) return;
        int winding = q.y > p.y ? 1 : -1;
        if (p.y > q.y) std::swap(p, q);
        // Rows whose centre y (row*256 + 128) lies in [p.y, q.y): top inclusive, bottom exclusive.
        int64_t first = std::max<int64_t>(0, floorDiv(p.y - kSub / 2 + kSub - 1, kSub));
        int64_t last = std::min<int64_t>(clipH_ - 1, floorDiv(q.y - kSub / 2 - 1, kSub));
        int64_t dy = q.y - p.y, dx = q.x - p.x;
        for (int64_t row = first; row <= last; ++row) {
            int64_t yc = row * kSub + kSub / 2;
            // Crossing x = p.x + (yc - p.y) * dx / dy; the first pixel with centre >= it is
            // ceil((crossing - 128) / 256), computed exactly over the common denominator.
            int64_t num = (p.x - kSub / 2) * dy + (yc - p.y) * dx;
            int64_t den = dy * kSub;
            int64_t px = -floorDiv(-num, den);
            px = std::clamp<int64_t>(px, -1, clipW_ + 1);
            crossings_.push_back({static_cast<int32_t>(row), static_cast<int32_t>(px), winding});
        }
    }

    void fill(bool evenOdd, int samples, Coverage& out) {
        out = Coverage();
        if (crossings_.empty()) return;
        sortCrossings();
        // Spans first, to size the coverage to what is hit.
        struct Span {
            int32_t row, x0, x1;
        };
        std::vector<Span> spans;
        size_t i = 0;
        while (i < crossings_.size()) {
            int32_t row = crossings_[i].row;
            int wind = 0;
            int32_t start = 0;
            for (; i < crossings_.size() && crossings_[i].row == row; ++i) {
                bool wasIn = evenOdd ? (wind & 1) : wind != 0;
                wind += crossings_[i].winding;
                bool isIn = evenOdd ? (wind & 1) : wind != 0;
                if (!wasIn && isIn) start = crossings_[i].x;
                if (wasIn && !isIn) {
                    int32_t x0 = std::max(start, 0), x1 = std::min(crossings_[i].x, clipW_);
                    if (x0 < x1) spans.push_back({row, x0, x1});
                }
            }
        }
        if (spans.empty()) return;
        // With `samples` sub-pixels a side, sample rows and columns are sub-pixel ones; a pixel's
        // coverage is the share of its samples inside.
        const int n = samples;
        int32_t minX = clipW_, maxX = 0;
        for (const Span& s : spans) minX = std::min(minX, s.x0), maxX = std::max(maxX, s.x1);
        minX /= n;
        maxX = (maxX + n - 1) / n;
        out.x = minX;
        out.y = spans.front().row / n;
        out.width = maxX - minX;
        out.height = spans.back().row / n - out.y + 1;
        out.stride = (out.width + 3) & ~3;
        out.alpha.assign(static_cast<size_t>(out.stride) * out.height, 0);
        if (n == 1) {
            for (const Span& s : spans)
                std::fill_n(
                    out.alpha.begin() + static_cast<size_t>(s.row - out.y) * out.stride + (s.x0 - minX),
                    s.x1 - s.x0, uint8_t(255));
            return;
        }
        std::vector<uint16_t> counts(static_cast<size_t>(out.width) * out.height, 0);
        for (const Span& s : spans) {
            uint16_t* row = counts.data() + static_cast<size_t>(s.row / n - out.y) * out.width - minX;
            int32_t first = s.x0 / n, last = (s.x1 - 1) / n;  // pixels of sub-pixel columns [x0, x1)
            if (first == last) {
                row[first] = static_cast<uint16_t>(row[first] + s.x1 - s.x0);
                continue;
            }
            row[first] = static_cast<uint16_t>(row[first] + (first + 1) * n - s.x0);
            for (int32_t x = first + 1; x < last; ++x) row[x] = static_cast<uint16_t>(row[x] + n);
            row[last] = static_cast<uint16_t>(row[last] + s.x1 - last * n);
        }
        const int full = n * n;
        uint8_t level[17];
        for (int c = 0; c <= full; ++c) level[c] = static_cast<uint8_t>((c * 255 + full / 2) / full);
        for (int y = 0; y < out.height; ++y) {
            const uint16_t* c = counts.data() + static_cast<size_t>(y) * out.width;
            uint8_t* a = out.alpha.data() + static_cast<size_t>(y) * out.stride;
            for (int x = 0; x < out.width; ++x) a[x] = level[std::min<int>(c[x], full)];
        }
    }

  private:
    // By row with a counting sort (rows are few and dense), then by x within each row.
    void sortCrossings() {
        int32_t lo = crossings_.front().row, hi = lo;
        for (const Crossing& c : crossings_) lo = std::min(lo, c.row), hi = std::max(hi, c.row);
        std::vector<uint32_t> start(static_cast<size_t>(hi - lo) + 2, 0);
        for (const Crossing& c : crossings_) ++start[c.row - lo + 1];
        for (size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
        sorted_.resize(crossings_.size());
        std::vector<uint32_t> fillAt(start.begin(), start.end() - 1);
        for (const Crossing& c : crossings_) sorted_[fillAt[c.row - lo]++] = c;
        for (size_t r = 0; r + 1 < start.size(); ++r) {
            auto first = sorted_.begin() + start[r], last = sorted_.begin() + start[r + 1];
            for (auto it = first + (first != last); it < last; ++it)  // insertion sort: rows hold a few
                for (auto j = it; j > first && j->x < (j - 1)->x; --j) std::iter_swap(j, j - 1);
        }
        crossings_.swap(sorted_);
    }

    int clipW_, clipH_;
    std::vector<Crossing> crossings_, sorted_;
};

// Cubic segments (the shapes' quadratic edges) are cut into straight pieces no further than a
// tenth of a pixel from the curve.
int pieces(const swf::Matrix& m, const double* p) {
    auto dev = [&](double x, double y, double& ox, double& oy) {
        ox = m.a * x + m.c * y + m.tx;
        oy = m.b * x + m.d * y + m.ty;
    };
    double x0, y0, x1, y1, x2, y2, x3, y3;
    dev(p[0], p[1], x0, y0);
    dev(p[2], p[3], x1, y1);
    dev(p[4], p[5], x2, y2);
    dev(p[6], p[7], x3, y3);
    double ddx = std::max(std::fabs(x0 - 2 * x1 + x2), std::fabs(x1 - 2 * x2 + x3));
    double ddy = std::max(std::fabs(y0 - 2 * y1 + y2), std::fabs(y1 - 2 * y2 + y3));
    double dd = std::sqrt(ddx * ddx + ddy * ddy);
    if (!std::isfinite(dd)) return 1;
    return std::clamp(static_cast<int>(std::ceil(std::sqrt(dd * 0.75 / 0.1))), 1, 256);
}

}  // namespace

void rasterize(const Path& path, const swf::Matrix& toDevice, bool evenOdd, int samples, int clipWidth,
               int clipHeight, Coverage& out) {
    // Sub-pixels become pixels of a finer grid whose centres are the sample points.
    const swf::Matrix m = swf::Matrix::scale(samples, samples) * toDevice;
    Scanner scan(clipWidth * samples, clipHeight * samples);
    double cx = 0, cy = 0, sx = 0, sy = 0;
    Point cur{0, 0}, start{0, 0};
    const auto& d = path.data;
    for (size_t i = 0; i < d.size(); i += d[i].header.length) {
        switch (d[i].header.type) {
        case CAIRO_PATH_MOVE_TO:
            if (cur.x != start.x || cur.y != start.y) scan.edge(cur, start);
            sx = cx = d[i + 1].point.x;
            sy = cy = d[i + 1].point.y;
            start = cur = snap(m, cx, cy);
            break;
        case CAIRO_PATH_LINE_TO: {
            cx = d[i + 1].point.x;
            cy = d[i + 1].point.y;
            Point q = snap(m, cx, cy);
            scan.edge(cur, q);
            cur = q;
            break;
        }
        case CAIRO_PATH_CURVE_TO: {
            double p[8] = {cx,
                           cy,
                           d[i + 1].point.x,
                           d[i + 1].point.y,
                           d[i + 2].point.x,
                           d[i + 2].point.y,
                           d[i + 3].point.x,
                           d[i + 3].point.y};
            int n = pieces(m, p);
            for (int k = 1; k <= n; ++k) {
                double t = static_cast<double>(k) / n, u = 1 - t;
                double x = u * u * u * p[0] + 3 * u * u * t * p[2] + 3 * u * t * t * p[4] + t * t * t * p[6];
                double y = u * u * u * p[1] + 3 * u * u * t * p[3] + 3 * u * t * t * p[5] + t * t * t * p[7];
                // The points between are whole twips of the shape, as Flash's are, with halves
                // rounded up (towards +y and +x, not away from zero) as its fixed-point
                // arithmetic rounds them.
                auto twip = [](double v) { return std::floor(v + 0.5); };
                Point q = k == n ? snap(m, p[6], p[7]) : snap(m, twip(x), twip(y));
                scan.edge(cur, q);
                cur = q;
            }
            cx = p[6];
            cy = p[7];
            break;
        }
        case CAIRO_PATH_CLOSE_PATH:
            scan.edge(cur, start);
            cur = start;
            cx = sx;
            cy = sy;
            break;
        }
    }
    if (cur.x != start.x || cur.y != start.y) scan.edge(cur, start);
    scan.fill(evenOdd, samples, out);
}

}  // namespace render
