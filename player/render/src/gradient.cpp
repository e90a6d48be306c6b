#include "gradient.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace render {

namespace {

// Focal points nearer the circle than this are moved in to it, as the reference images show.
constexpr double kFocalLimit = 0.98;

double srgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double linearToSrgb(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

struct Colour {
    double r, g, b, a;  // straight, 0..255
};

Colour mix(const swf::Rgba& x, const swf::Rgba& y, double t, bool linear) {
    auto ch = [&](uint8_t p, uint8_t q) {
        if (!linear) return p + (q - p) * t;
        // Flash mixes linear-light values in whole 8-bit units, which shows as coarse steps near
        // black.
        auto toLinear = [](uint8_t v) { return std::round(srgbToLinear(v / 255.0) * 255); };
        double l = std::floor(toLinear(p) + (toLinear(q) - toLinear(p)) * t + 1e-9);
        return std::round(std::clamp(linearToSrgb(l / 255), 0.0, 1.0) * 255);
    };
    return {ch(x.r, y.r), ch(x.g, y.g), ch(x.b, y.b), x.a + (y.a - x.a) * t};
}

// Flash's ramp entries are whole units rounded down; the margin keeps values that are whole in
// exact arithmetic from falling a unit short.
double wholeUnits(double v) { return std::floor(std::clamp(v, 0.0, 255.0) + 1e-9); }

uint32_t premultiplied(const Colour& c) {
    double a = wholeUnits(c.a);
    auto ch = [&](double v) { return static_cast<uint32_t>(std::lround(wholeUnits(v) * a / 255)); };
    return (static_cast<uint32_t>(a) << 24) | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

SurfacePtr wrap(cairo_surface_t* s) { return SurfacePtr(s, cairo_surface_destroy); }

uint32_t lerpArgb(uint32_t p, uint32_t q, double t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        double a = (p >> shift) & 0xff, b = (q >> shift) & 0xff;
        out |= static_cast<uint32_t>(std::lround(a + (b - a) * t)) << shift;
    }
    return out;
}

}  // namespace

Ramp gradientRamp(const swf::Gradient& g, const swf::ColorTransform& cx) {
    std::vector<swf::GradientStop> stops = g.stops;
    for (auto& s : stops) s.color = cx.apply(s.color);
    const bool linear = g.interpolation == swf::Gradient::Interpolation::LinearRgb;
    Ramp ramp{};
    if (stops.empty()) return ramp;
    for (int i = 0; i < 256; ++i) {
        double r = i;
        // Stops are taken in file order, as Flash does even when ratios go down again: a ratio
        // is coloured by the first stop at or past it and the stop before that; past every
        // stop, by the last stop in the file.
        size_t k = 0;
        while (k < stops.size() && r > stops[k].ratio) ++k;
        Colour c;
        if (k == 0) {
            c = mix(stops.front().color, stops.front().color, 0, false);
        } else if (k == stops.size()) {
            c = mix(stops.back().color, stops.back().color, 0, false);
        } else {
            const auto& a = stops[k - 1];
            const auto& b = stops[k];
            c = mix(a.color, b.color, (r - a.ratio) / (b.ratio - a.ratio), linear);
        }
        ramp[i] = premultiplied(c);
    }
    return ramp;
}

// Colour at position t (0..1) along the ramp, between its entries.
static uint32_t rampAt(const Ramp& ramp, double t) {
    double u = std::clamp(t * 256 - 0.5, 0.0, 255.0);
    int i = static_cast<int>(u);
    return i >= 255 ? ramp[255] : lerpArgb(ramp[i], ramp[i + 1], u - i);
}

SurfacePtr linearTexture(const Ramp& ramp) {
    SurfacePtr s = wrap(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kLinearTexels, 1));
    cairo_surface_flush(s.get());
    auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s.get()));
    for (int j = 0; j < kLinearTexels; ++j) px[j] = rampAt(ramp, (j + 0.5) / kLinearTexels);
    cairo_surface_mark_dirty(s.get());
    return s;
}

// Position along a radial gradient of the point (px, py) in unit gradient space: its distance from
// the centre, or with a focal point F, |P - F| / |Q - F| where Q is where the ray from F through P
// meets the unit circle.
static double radialPosition(double px, double py, double f) {
    if (f == 0) return std::sqrt(px * px + py * py);
    double dx = px - f, dy = py;
    double dd = dx * dx + dy * dy;
    if (dd == 0) return 0;
    double fd = f * dx;
    double s = (-fd + std::sqrt(fd * fd - dd * (f * f - 1))) / dd;
    return 1 / s;
}

SurfacePtr radialTexture(const Ramp& ramp, double focalPoint, int size) {
    SurfacePtr s = wrap(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
    cairo_surface_flush(s.get());
    auto* data = cairo_image_surface_get_data(s.get());
    int stride = cairo_image_surface_get_stride(s.get());
    const double f = std::clamp(focalPoint, -kFocalLimit, kFocalLimit);
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        double py = (y + 0.5) / size * 2 - 1;
        for (int x = 0; x < size; ++x) {
            double t = radialPosition((x + 0.5) / size * 2 - 1, py, f);
            // The border texels stand for everything outside the square, all past the radius.
            bool border = x == 0 || y == 0 || x == size - 1 || y == size - 1;
            row[x] = rampAt(ramp, border ? std::max(t, 1.0) : t);
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

SurfacePtr radialImage(const Ramp& ramp, double focalPoint, swf::Gradient::Spread spread,
                       const swf::Matrix& m, int x0, int y0, int w, int h) {
    SurfacePtr s = wrap(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return s;
    cairo_surface_flush(s.get());
    auto* data = cairo_image_surface_get_data(s.get());
    int stride = cairo_image_surface_get_stride(s.get());
    const double f = std::clamp(focalPoint, -kFocalLimit, kFocalLimit);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        double dy = y0 + y + 0.5;
        for (int x = 0; x < w; ++x) {
            double dx = x0 + x + 0.5;
            double gx = (m.a * dx + m.c * dy + m.tx) / 16384, gy = (m.b * dx + m.d * dy + m.ty) / 16384;
            double t = radialPosition(gx, gy, f);
            if (!std::isfinite(t)) t = 0;
            if (spread == swf::Gradient::Spread::Repeat) {
                t -= std::floor(t);
            } else if (spread == swf::Gradient::Spread::Reflect) {
                t = std::fmod(t, 2.0);
                if (t > 1) t = 2 - t;
            }
            // The nearest ramp entry, not a blend of two: Flash's steps show where the ramp
            // changes slowly.
            row[x] = ramp[std::clamp(static_cast<int>(std::floor(t * 256)), 0, 255)];
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

}  // namespace render
