#include "render/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "aliased_fill.h"
#include "gradient.h"
#include "shape_paths.h"

namespace render {

namespace {

// Cairo refuses singular or non-finite matrices by putting the whole context into an error state,
// which would drop everything drawn after. An object scaled to nothing, or beyond reason, is
// simply not drawn.
bool drawable(const swf::Matrix& m) {
    double det = m.a * m.d - m.b * m.c;
    for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty})
        if (!std::isfinite(v) || std::fabs(v) > 1e15) return false;
    return det != 0 && std::isfinite(det);
}

cairo_matrix_t toCairo(const swf::Matrix& m) {
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.a, m.b, m.c, m.d, m.tx, m.ty);
    return c;
}

cairo_extend_t extendOf(swf::Gradient::Spread s) {
    switch (s) {
    case swf::Gradient::Spread::Reflect: return CAIRO_EXTEND_REFLECT;
    case swf::Gradient::Spread::Repeat: return CAIRO_EXTEND_REPEAT;
    default: return CAIRO_EXTEND_PAD;
    }
}

// How a layer meets what is under it. Where Cairo has the operator it does the work (its separable
// modes follow the same compositing formula as blend() below); Subtract and Invert have none.
// Normal and Layer draw over; Alpha and Erase keep or remove what is under by the layer's alpha.
cairo_operator_t operatorOf(swf::BlendMode m) {
    switch (m) {
    case swf::BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case swf::BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case swf::BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case swf::BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case swf::BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case swf::BlendMode::Add: return CAIRO_OPERATOR_ADD;
    case swf::BlendMode::Alpha: return CAIRO_OPERATOR_DEST_IN;
    case swf::BlendMode::Erase: return CAIRO_OPERATOR_DEST_OUT;
    case swf::BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case swf::BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    default: return CAIRO_OPERATOR_OVER;
    }
}

// One premultiplied pixel through a colour transform: back to straight colour, transformed, and
// premultiplied again.
uint32_t transformPixel(uint32_t p, const swf::ColorTransform& cx) {
    unsigned a = p >> 24;
    swf::Rgba c;
    c.a = static_cast<uint8_t>(a);
    c.r = a ? static_cast<uint8_t>(std::min(255u, (((p >> 16) & 0xff) * 255 + a / 2) / a)) : 0;
    c.g = a ? static_cast<uint8_t>(std::min(255u, (((p >> 8) & 0xff) * 255 + a / 2) / a)) : 0;
    c.b = a ? static_cast<uint8_t>(std::min(255u, ((p & 0xff) * 255 + a / 2) / a)) : 0;
    c = cx.apply(c);
    unsigned na = c.a;
    return (na << 24) | (((c.r * na + 127) / 255) << 16) | (((c.g * na + 127) / 255) << 8) |
           ((c.b * na + 127) / 255);
}

// Subtract (under minus layer, at least 0) and Invert (255 minus under, the layer's colour unused)
// by the separable compositing formula on premultiplied pixels: with layer s, under b and B the
// mode on straight colours, out = s(1 - ab) + b(1 - as) + as ab B(b, s), alpha as + ab - as ab.
void blend(swf::BlendMode mode, const uint32_t* layer, uint32_t* under, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t s = layer[i], b = under[i];
        int as = s >> 24, ab = b >> 24;
        if (as == 0) continue;
        uint32_t out = static_cast<uint32_t>(as + ab - (as * ab + 127) / 255) << 24;
        for (int shift = 0; shift < 24; shift += 8) {
            int cs = (s >> shift) & 0xff, cb = (b >> shift) & 0xff;
            // B(b, s) * as * ab in 255ths, from the premultiplied channels.
            int mixed = mode == swf::BlendMode::Invert ? ab * as - cb * as : std::max(0, cb * as - cs * ab);
            int v = (cs * (255 - ab) + cb * (255 - as) + mixed + 127) / 255;
            out |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
        }
        under[i] = out;
    }
}

// The smallest rectangle of an image surface's pixels that holds every pixel not fully
// transparent.
cairo_rectangle_int_t drawnArea(cairo_surface_t* image) {
    cairo_surface_flush(image);
    const auto* data = cairo_image_surface_get_data(image);
    int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    int stride = cairo_image_surface_get_stride(image);
    int x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (int y = 0; data && y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x)
            if (row[x] >> 24)
                x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = y + 1;
    }
    return x0 < x1 ? cairo_rectangle_int_t{x0, y0, x1 - x0, y1 - y0} : cairo_rectangle_int_t{0, 0, 0, 0};
}

// A bitmap as a Cairo surface, colour-transformed into `scratch` when the transform is not the
// identity; null when the copy does not fit the memory budget (it is charged to `held`). The
// surface borrows the pixels; destroy it before they change.
cairo_surface_t* bitmapSurface(const swf::Bitmap& bmp, const swf::ColorTransform& cx,
                               std::vector<uint32_t>& scratch, budget::Charge& held) {
    const uint32_t* src = bmp.pixels.data();
    if (!cx.isIdentity()) {
        if (bmp.pixels.size() > scratch.capacity()) {
            // Exactly as big as the bitmap, so the charge is what is held.
            if (!held.tryResizeIfRoom(bmp.pixels.size() * sizeof(uint32_t))) return nullptr;
            std::vector<uint32_t>().swap(scratch);
            scratch.reserve(bmp.pixels.size());
        }
        scratch.resize(bmp.pixels.size());
        for (size_t i = 0; i < bmp.pixels.size(); ++i) scratch[i] = transformPixel(bmp.pixels[i], cx);
        src = scratch.data();
    }
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(src)),
                                               CAIRO_FORMAT_ARGB32, bmp.width, bmp.height, bmp.width * 4);
}

}  // namespace

struct Canvas::Impl {
    // Past kMaxGroups nested masks and layers no more offscreen surfaces are made (a movie must not
    // make us allocate one per level without end): a flat mask's own shapes are not drawn and the
    // layers under it are not clipped; a flat layer is drawn straight onto its parent.
    // AlphaMask: a mask drawn with its colours, whose alpha masks.
    enum class Group { Mask, AlphaMask, Masked, Layer, FlatMask, FlatMasked, FlatLayer };
    static constexpr size_t kMaxGroups = 32;
    int flatMasks = 0;  // FlatMask entries in `groups`: drawing is suppressed while any is open

    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    int width = 0, height = 0;
    bool bottomUp = false;
    uint8_t* pixels = nullptr;
    int stride = 0;
    bool rowsTopDown = true;  // a bottom-up canvas holds its rows top-down while drawing
    swf::Matrix device;       // stage twips -> pixels
    std::vector<Group> groups;
    std::vector<cairo_pattern_t*> masks;  // one per Masked group
    std::vector<uint32_t> scratch;        // colour-transformed bitmaps
    budget::Charge scratchCharge;
    Coverage coverage;
    ShapeCache own;  // what this frame draws, without a cache of the owner's
    ShapeCache::Impl* cache = own.impl_.get();

    bool drawingMask() const { return !groups.empty() && groups.back() == Group::Mask; }

    // Bottom-up memory is drawn top-down and its rows put back at finish, rather than drawn with a
    // flipping matrix: aliased edges that fall exactly between two pixels must land on the same
    // pixel whichever way the caller stores its rows.
    void flipRows() {
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return;  // bad size or stride
        std::vector<uint8_t> tmp(static_cast<size_t>(width) * 4);
        for (int y = 0; y < height / 2; ++y) {
            uint8_t* a = pixels + static_cast<size_t>(y) * stride;
            uint8_t* b = pixels + static_cast<size_t>(height - 1 - y) * stride;
            std::memcpy(tmp.data(), a, tmp.size());
            std::memcpy(a, b, tmp.size());
            std::memcpy(b, tmp.data(), tmp.size());
        }
    }
    void setRowsTopDown(bool topDown) {
        if (!bottomUp || rowsTopDown == topDown) return;
        cairo_surface_flush(surface);
        flipRows();
        cairo_surface_mark_dirty(surface);
        rowsTopDown = topDown;
    }
    void prepare() { setRowsTopDown(true); }

    // Sets the source for a fill style drawn with `m` (shape twips -> device pixels) over the
    // device pixels `area`; the current matrix must be the identity. Patterns map device pixels to
    // texels directly: gradient space is 32768 units wide, and Cairo's fixed-point pattern
    // matrices overflow when it is in between. Returns false when the style draws nothing.
    bool setFillSource(const swf::FillStyle& f, const swf::ColorTransform& cx, const swf::Matrix& m,
                       GradientTextureCache* cache, const cairo_rectangle_int_t& area) {
        if (drawingMask()) {
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            return true;
        }
        if (f.type == swf::FillStyle::Solid) {
            swf::Rgba c = cx.apply(f.color);
            cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
            return true;
        }
        swf::Matrix full = m * f.matrix;
        swf::Matrix inv;
        if (!drawable(full) || !full.invert(inv) || !drawable(inv)) return false;
        if (f.isGradient()) {
            const auto& g = f.gradient;
            if (g.stops.empty()) return false;
            if (g.stops.size() == 1) {
                swf::Rgba c = cx.apply(g.stops[0].color);
                cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
                return true;
            }
            setGradientSource(f, cx, full, inv, cache, area);
            return true;
        }
        cairo_matrix_t pm = toCairo(inv);
        if (!f.bitmap || f.bitmap->pixels.empty()) return false;
        cairo_surface_t* s = bitmapSurface(*f.bitmap, cx, scratch, scratchCharge);
        if (!s) return false;
        cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
        cairo_surface_destroy(s);
        cairo_pattern_set_matrix(p, &pm);
        cairo_pattern_set_extend(p, f.bitmapRepeats() ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(
            p, f.bitmapSmoothed() && quality != Quality::Low ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        return true;
    }

    // Linear gradients, and radial ones that pad, are drawn from a texture of the ramp (kept in
    // `cache` between frames when given); radial gradients that repeat or reflect are computed per
    // pixel over `area`. `full` maps gradient space to device pixels, `inv` is its inverse.
    void setGradientSource(const swf::FillStyle& f, const swf::ColorTransform& cx, const swf::Matrix& full,
                           const swf::Matrix& inv, GradientTextureCache* cache,
                           const cairo_rectangle_int_t& area) {
        const swf::Gradient& g = f.gradient;
        const bool linear = f.type == swf::FillStyle::LinearGradient;
        const double focal = f.type == swf::FillStyle::FocalGradient ? g.focalPoint : 0;
        double k = std::sqrt(std::fabs(full.a * full.d - full.b * full.c));  // device px per gradient unit
        cairo_pattern_t* p;
        if (linear || g.spread == swf::Gradient::Spread::Pad) {
            int size = kLinearTexels;
            if (!linear) {
                size = 32;
                while (size < kMaxRadialTexels && size < 2 * 16384 * k) size *= 2;
            }
            SurfacePtr texture;
            if (cache && cache->texture && cache->size == size && sameTransform(cache->cx, cx)) {
                texture = cache->texture;
            } else {
                Ramp ramp = gradientRamp(g, cx);
                texture = linear ? linearTexture(ramp) : radialTexture(ramp, focal, size);
                size_t bytes = static_cast<size_t>(size) * (linear ? 1 : size) * 4;
                if (cache && cache->charge.tryResizeIfRoom(bytes)) {
                    cache->texture = texture;
                    cache->cx = cx;
                    cache->size = size;
                } else if (cache) {
                    cache->texture.reset();
                    cache->charge.reset();
                }
            }
            p = cairo_pattern_create_for_surface(texture.get());
            double texel = size / 32768.0;  // texels per gradient unit
            cairo_matrix_t pm =
                toCairo(swf::Matrix{texel, 0, 0, texel, size / 2.0, linear ? 0.5 : size / 2.0} * inv);
            cairo_pattern_set_matrix(p, &pm);
            cairo_pattern_set_extend(p, linear ? extendOf(g.spread) : CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(p, linear ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        } else {
            // Repeating and reflecting radial gradients are computed per pixel over the area drawn.
            int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
            int x1 = std::min(area.x + area.width, width), y1 = std::min(area.y + area.height, height);
            if (x0 >= x1 || y0 >= y1) {
                cairo_set_source_rgba(cr, 0, 0, 0, 0);
                return;
            }
            SurfacePtr image =
                radialImage(gradientRamp(g, cx), focal, g.spread, inv, x0, y0, x1 - x0, y1 - y0);
            p = cairo_pattern_create_for_surface(image.get());
            cairo_matrix_t pm;
            cairo_matrix_init_translate(&pm, -x0, -y0);
            cairo_pattern_set_matrix(p, &pm);
            cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
        }
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
    }

    static bool sameTransform(const swf::ColorTransform& a, const swf::ColorTransform& b) {
        return a.rMul == b.rMul && a.gMul == b.gMul && a.bMul == b.bMul && a.aMul == b.aMul &&
               a.rAdd == b.rAdd && a.gAdd == b.gAdd && a.bAdd == b.bAdd && a.aAdd == b.aAdd;
    }

    // Device pixels that the current path (with `margin` around it) can touch.
    cairo_rectangle_int_t currentPathArea(double margin) {
        double x1, y1, x2, y2;
        cairo_path_extents(cr, &x1, &y1, &x2, &y2);
        auto lo = [](double v) { return static_cast<int>(std::floor(std::clamp(v, -1e6, 1e6))); };
        auto hi = [](double v) { return static_cast<int>(std::ceil(std::clamp(v, -1e6, 1e6))); };
        int ax = lo(x1 - margin), ay = lo(y1 - margin);
        return {ax, ay, hi(x2 + margin) - ax, hi(y2 + margin) - ay};
    }

    void stroke(const ShapePaths::Stroke& s, const swf::Matrix& m, const swf::ColorTransform& cx) {
        const swf::LineStyle& ls = *s.style;
        // Width in device pixels: scaled by the object's matrix unless the style says otherwise.
        double objScale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
        double stageScale = std::sqrt(std::fabs(device.a * device.d - device.b * device.c));
        double devWidth = (ls.noHScale || ls.noVScale) ? ls.width * stageScale : ls.width * objScale;
        if (devWidth < 1.0) devWidth = 1.0;  // hairline: never thinner than one pixel
        cairo_matrix_t cm = toCairo(m);
        cairo_set_matrix(cr, &cm);
        cairo_path_t view = s.path.view();
        cairo_new_path(cr);
        cairo_append_path(cr, &view);
        // The path is in device space now; stroke it there so the width is exact.
        cairo_identity_matrix(cr);
        swf::FillStyle solid;
        solid.color = ls.color;
        double reach = devWidth / 2 * std::max(1.0, ls.miterLimit) + 1;
        if (!setFillSource(ls.hasFill ? ls.fill : solid, cx, m, nullptr, currentPathArea(reach))) return;
        cairo_set_line_cap(cr, ls.startCap == swf::LineStyle::Cap::None     ? CAIRO_LINE_CAP_BUTT
                               : ls.startCap == swf::LineStyle::Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                            : CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, ls.join == swf::LineStyle::Join::Bevel   ? CAIRO_LINE_JOIN_BEVEL
                                : ls.join == swf::LineStyle::Join::Miter ? CAIRO_LINE_JOIN_MITER
                                                                         : CAIRO_LINE_JOIN_ROUND);
        cairo_set_miter_limit(cr, std::max(1.0, ls.miterLimit));
        cairo_set_line_width(cr, devWidth);
        cairo_stroke(cr);
    }

    // Fills: our own coverage at the quality's sample count, then the fill's source through it.
    void fillPath(const ShapePaths::Fill& f, bool evenOdd, const swf::Matrix& m,
                  const swf::ColorTransform& cx) {
        int samples = quality == Quality::Low ? 1 : quality == Quality::Medium ? 2 : 4;
        rasterize(f.path, m, evenOdd, samples, width, height, coverage);
        if (coverage.empty()) return;
        cairo_identity_matrix(cr);
        cairo_rectangle_int_t area = {coverage.x, coverage.y, coverage.width, coverage.height};
        if (!setFillSource(*f.style, cx, m, &f.gradientCache, area)) return;
        cairo_surface_t* mask = cairo_image_surface_create_for_data(
            coverage.alpha.data(), CAIRO_FORMAT_A8, coverage.width, coverage.height, coverage.stride);
        cairo_mask_surface(cr, mask, coverage.x, coverage.y);
        cairo_surface_destroy(mask);
    }

    void drawPaths(const ShapePaths& paths, bool evenOdd, const swf::Matrix& object,
                   const swf::ColorTransform& cx) {
        swf::Matrix m = device * object;
        if (!drawable(m)) return;
        cairo_save(cr);
        cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        for (const auto& layer : paths.layers) {
            for (const auto& f : layer.fills) {
                fillPath(f, evenOdd, m, cx);
            }
            for (const auto& s : layer.strokes) stroke(s, m, cx);
        }
        cairo_restore(cr);
    }

    // Composites a popped layer onto what is under it (and destroys the pattern).
    void composite(cairo_pattern_t* layer, swf::BlendMode mode, const swf::ColorTransform& cx) {
        // Alpha and Erase work on the enclosing layer; with none they change nothing, as in Flash.
        bool enclosed = std::any_of(groups.begin(), groups.end(), [](Impl::Group g) {
            return g == Impl::Group::Layer || g == Impl::Group::FlatLayer;
        });
        if ((mode == swf::BlendMode::Alpha || mode == swf::BlendMode::Erase) && !enclosed) {
            cairo_pattern_destroy(layer);
            return;
        }
        if (drawingMask()) mode = swf::BlendMode::Normal;  // a mask's coverage counts, not its colour
        cairo_surface_t* pixels = nullptr;
        cairo_pattern_get_surface(layer, &pixels);
        const bool byHand = mode == swf::BlendMode::Subtract || mode == swf::BlendMode::Invert;
        if (pixels && (byHand || (!cx.isIdentity() && !drawingMask()))) {
            cairo_surface_flush(pixels);
            auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(pixels));
            int w = cairo_image_surface_get_width(pixels), h = cairo_image_surface_get_height(pixels);
            int stride = cairo_image_surface_get_stride(pixels) / 4;
            // The layer as a whole takes the object's colour transform; what it does not cover stays
            // uncovered.
            if (px && !cx.isIdentity() && !drawingMask())
                for (int y = 0; y < h; ++y)
                    for (uint32_t* p = px + static_cast<size_t>(y) * stride;
                         p < px + static_cast<size_t>(y) * stride + w; ++p)
                        if (*p >> 24) *p = transformPixel(*p, cx);
            cairo_surface_mark_dirty(pixels);
            cairo_surface_t* under = cairo_get_group_target(cr);
            if (px && byHand && cairo_image_surface_get_format(under) == CAIRO_FORMAT_ARGB32) {
                cairo_surface_flush(under);
                double lx, ly, ux, uy;
                cairo_surface_get_device_offset(pixels, &lx, &ly);
                cairo_surface_get_device_offset(under, &ux, &uy);
                auto* upx = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(under));
                int uw = cairo_image_surface_get_width(under), uh = cairo_image_surface_get_height(under);
                int ustride = cairo_image_surface_get_stride(under) / 4;
                // Device pixel d is pixel d + offset of each surface.
                int dx = static_cast<int>(ux - lx), dy = static_cast<int>(uy - ly);
                int x0 = std::max(0, -dx), x1 = std::min(w, uw - dx);
                for (int y = std::max(0, -dy); y < std::min(h, uh - dy) && upx && x0 < x1; ++y)
                    blend(mode, px + static_cast<size_t>(y) * stride + x0,
                          upx + static_cast<size_t>(y + dy) * ustride + x0 + dx,
                          static_cast<size_t>(x1 - x0));
                cairo_surface_mark_dirty(under);
                cairo_pattern_destroy(layer);
                return;
            }
        }
        cairo_save(cr);
        cairo_identity_matrix(cr);
        // Alpha reaches only as far as the object draws: what is under it elsewhere stays.
        if (mode == swf::BlendMode::Alpha && pixels) {
            cairo_rectangle_int_t box = drawnArea(pixels);
            double ox, oy;
            cairo_surface_get_device_offset(pixels, &ox, &oy);
            cairo_rectangle(cr, box.x - ox, box.y - oy, box.width, box.height);
            cairo_clip(cr);
        }
        cairo_set_source(cr, layer);
        cairo_set_operator(cr, operatorOf(mode));
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_pattern_destroy(layer);
    }

    Quality quality = Quality::High;
};

Canvas::Canvas(uint8_t* pixels, int width, int height, int stride, bool bottomUp) : impl_(new Impl) {
    impl_->width = width;
    impl_->height = height;
    impl_->bottomUp = bottomUp;
    impl_->rowsTopDown = !bottomUp;
    impl_->pixels = pixels;
    impl_->stride = stride;
    impl_->surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
    impl_->cr = cairo_create(impl_->surface);
    setQuality(Quality::High);
}

void Canvas::useCache(ShapeCache& cache) {
    impl_->cache = cache.impl_.get();
    impl_->cache->sweep();  // a new frame: what was drawn of definitions now gone goes
}

Canvas::~Canvas() {
    finish();
    for (cairo_pattern_t* p : impl_->masks) cairo_pattern_destroy(p);
    cairo_destroy(impl_->cr);
    cairo_surface_destroy(impl_->surface);
}

int Canvas::width() const { return impl_->width; }
int Canvas::height() const { return impl_->height; }

void Canvas::setQuality(Quality q) {
    impl_->quality = q;
    cairo_set_antialias(impl_->cr, q == Quality::Low      ? CAIRO_ANTIALIAS_NONE
                                   : q == Quality::Medium ? CAIRO_ANTIALIAS_FAST
                                                          : CAIRO_ANTIALIAS_GOOD);
}

void Canvas::setStageTransform(const swf::Matrix& m) { impl_->device = m; }

const swf::Matrix& Canvas::stageTransform() const { return impl_->device; }

swf::Matrix Canvas::alignedToPixels(const swf::Matrix& m, const swf::Rect& bounds) const {
    const swf::Matrix d = impl_->device * m;
    swf::Matrix back;
    if (!drawable(d) || !impl_->device.invert(back)) return m;
    double left = HUGE_VAL, top = HUGE_VAL;
    for (double x : {double(bounds.xMin), double(bounds.xMax)})
        for (double y : {double(bounds.yMin), double(bounds.yMax)}) {
            left = std::min(left, d.a * x + d.c * y + d.tx);
            top = std::min(top, d.b * x + d.d * y + d.ty);
        }
    // The pixel shift, taken back to stage twips.
    double dx = std::floor(left + 0.5) - left, dy = std::floor(top + 0.5) - top;
    return swf::Matrix::translate(back.a * dx + back.c * dy, back.b * dx + back.d * dy) * m;
}

void Canvas::fill(swf::Rgba c) {
    impl_->prepare();
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    cairo_paint(cr);
    cairo_restore(cr);
}

void Canvas::clear() { fill({0, 0, 0, 0}); }

void Canvas::drawShape(const swf::Shape& shape, const swf::Matrix& m, const swf::ColorTransform& cx) {
    impl_->prepare();
    if (impl_->flatMasks) return;
    impl_->drawPaths(impl_->cache->paths(shape), !shape.usesFillWindingRule, m, cx);
}

void Canvas::drawMorphShape(const swf::MorphShape& morph, uint16_t ratio, const swf::Matrix& m,
                            const swf::ColorTransform& cx) {
    impl_->prepare();
    if (impl_->flatMasks) return;
    impl_->drawPaths(impl_->cache->paths(impl_->cache->morphAt(morph, ratio)), true, m, cx);
}

void Canvas::drawBitmap(const swf::Bitmap& bitmap, const swf::Matrix& m, const swf::ColorTransform& cx,
                        bool smoothed) {
    impl_->prepare();
    if (impl_->flatMasks) return;
    swf::Matrix full = impl_->device * m * swf::Matrix::scale(swf::kTwipsPerPixel, swf::kTwipsPerPixel);
    if (bitmap.pixels.empty() || !drawable(full)) return;
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    cairo_matrix_t cm = toCairo(full);
    cairo_set_matrix(cr, &cm);
    cairo_rectangle(cr, 0, 0, bitmap.width, bitmap.height);
    if (impl_->drawingMask()) {
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_fill(cr);
    } else {
        cairo_surface_t* s = bitmapSurface(bitmap, cx, impl_->scratch, impl_->scratchCharge);
        if (!s) {
            cairo_new_path(cr);
            cairo_restore(cr);
            return;
        }
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), smoothed && impl_->quality != Quality::Low
                                                           ? CAIRO_FILTER_GOOD
                                                           : CAIRO_FILTER_NEAREST);
        cairo_fill(cr);
        cairo_surface_destroy(s);
    }
    cairo_restore(cr);
}

void Canvas::fillRect(const swf::Rect& rect, const swf::Matrix& m, swf::Rgba color) {
    impl_->prepare();
    if (impl_->flatMasks) return;
    const swf::Matrix d = impl_->device * m;
    if (!drawable(d)) return;
    // Through the fills' own scan conversion, so the edges fall on the pixels a shape's would.
    swf::FillStyle solid;
    solid.color = color;
    ShapePaths::Fill box{&solid, {}, {}};
    auto point = [&](cairo_path_data_type_t type, double x, double y) {
        cairo_path_data_t h, p;
        h.header.type = type;
        h.header.length = 2;
        p.point.x = x;
        p.point.y = y;
        box.path.data.push_back(h);
        box.path.data.push_back(p);
    };
    point(CAIRO_PATH_MOVE_TO, rect.xMin, rect.yMin);
    point(CAIRO_PATH_LINE_TO, rect.xMax, rect.yMin);
    point(CAIRO_PATH_LINE_TO, rect.xMax, rect.yMax);
    point(CAIRO_PATH_LINE_TO, rect.xMin, rect.yMax);
    cairo_save(impl_->cr);
    impl_->fillPath(box, false, d, swf::ColorTransform{});
    cairo_restore(impl_->cr);
}

void Canvas::beginMask(bool byAlpha) {
    impl_->prepare();
    if (impl_->groups.size() >= Impl::kMaxGroups) {
        impl_->groups.push_back(Impl::Group::FlatMask);
        ++impl_->flatMasks;
        return;
    }
    cairo_push_group_with_content(impl_->cr, CAIRO_CONTENT_ALPHA);
    impl_->groups.push_back(byAlpha ? Impl::Group::AlphaMask : Impl::Group::Mask);
}

void Canvas::beginMasked() {
    if (!impl_->groups.empty() && impl_->groups.back() == Impl::Group::FlatMask) {
        impl_->groups.back() = Impl::Group::FlatMasked;
        --impl_->flatMasks;
        return;
    }
    if (impl_->groups.empty() ||
        (impl_->groups.back() != Impl::Group::Mask && impl_->groups.back() != Impl::Group::AlphaMask))
        return;
    impl_->masks.push_back(cairo_pop_group(impl_->cr));
    impl_->groups.back() = Impl::Group::Masked;
    cairo_push_group(impl_->cr);
}

void Canvas::endMask() {
    if (impl_->groups.empty()) return;
    Impl::Group g = impl_->groups.back();
    if (g == Impl::Group::FlatMask || g == Impl::Group::FlatMasked) {
        if (g == Impl::Group::FlatMask) --impl_->flatMasks;
        impl_->groups.pop_back();
        return;
    }
    if (g == Impl::Group::Mask || g == Impl::Group::AlphaMask) beginMasked();  // a mask with nothing under it
    if (impl_->groups.back() != Impl::Group::Masked) return;
    cairo_t* cr = impl_->cr;
    cairo_pattern_t* content = cairo_pop_group(cr);
    cairo_pattern_t* mask = impl_->masks.back();
    impl_->masks.pop_back();
    impl_->groups.pop_back();
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source(cr, content);
    cairo_mask(cr, mask);
    cairo_restore(cr);
    cairo_pattern_destroy(content);
    cairo_pattern_destroy(mask);
}

bool Canvas::beginLayer(const std::optional<swf::Rect>& bounds, const swf::Matrix& m) {
    impl_->prepare();
    if (impl_->groups.size() >= Impl::kMaxGroups) {
        impl_->groups.push_back(Impl::Group::FlatLayer);
        return false;
    }
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    // The layer's surface covers only what the object can draw on (with a pixel around for
    // anti-aliased edges), not the whole canvas.
    const swf::Matrix d = impl_->device * m;
    if (bounds && drawable(d)) {
        const swf::Rect& b = *bounds;
        double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
        for (double x : {double(b.xMin), double(b.xMax)})
            for (double y : {double(b.yMin), double(b.yMax)}) {
                double px = d.a * x + d.c * y + d.tx, py = d.b * x + d.d * y + d.ty;
                x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
            }
        auto clampPx = [](double v) { return std::clamp(v, -1e6, 1e6); };
        x0 = std::floor(clampPx(x0)) - 1, y0 = std::floor(clampPx(y0)) - 1;
        x1 = std::ceil(clampPx(x1)) + 1, y1 = std::ceil(clampPx(y1)) + 1;
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        cairo_clip(cr);
    }
    cairo_push_group(cr);
    impl_->groups.push_back(Impl::Group::Layer);
    return true;
}

void Canvas::endLayer(swf::BlendMode mode, const swf::ColorTransform& cx) {
    if (!impl_->groups.empty() && impl_->groups.back() == Impl::Group::FlatLayer) {
        impl_->groups.pop_back();
        return;
    }
    if (impl_->groups.empty() || impl_->groups.back() != Impl::Group::Layer) return;
    cairo_pattern_t* layer = cairo_pop_group(impl_->cr);
    impl_->groups.pop_back();
    impl_->composite(layer, mode, cx);
    cairo_restore(impl_->cr);  // the layer's clip
}

void Canvas::finish() {
    // Unbalanced groups (a display list cut short) are closed so their drawing is not lost.
    while (!impl_->groups.empty()) {
        Impl::Group g = impl_->groups.back();
        if (g == Impl::Group::Layer || g == Impl::Group::FlatLayer)
            endLayer(swf::BlendMode::Normal, {});
        else
            endMask();
    }
    cairo_surface_flush(impl_->surface);
    impl_->setRowsTopDown(false);
}

}  // namespace render
