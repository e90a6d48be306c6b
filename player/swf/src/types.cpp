#include "swf/types.h"

#include <algorithm>
#include <cmath>

namespace swf {

bool Matrix::invert(Matrix& out) const {
    double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return false;
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    out = {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
    return true;
}

static uint8_t channel(uint8_t v, double mul, double add) {
    double x = v * mul + add;
    return static_cast<uint8_t>(std::clamp(x, 0.0, 255.0));
}

Rgba ColorTransform::apply(Rgba c) const {
    return {channel(c.r, rMul, rAdd), channel(c.g, gMul, gAdd), channel(c.b, bMul, bAdd),
            channel(c.a, aMul, aAdd)};
}

}  // namespace swf
