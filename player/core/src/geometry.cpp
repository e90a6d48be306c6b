#include "core/geometry.h"

#include <algorithm>
#include <cmath>

namespace core {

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

}  // namespace core
