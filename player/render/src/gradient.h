// Gradient fills as images: the colour ramp of a gradient (Flash's 256 entries, its stop rules,
// sRGB or linear-light interpolation) and textures made from it, which Cairo samples far faster
// than it evaluates gradient patterns per pixel.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <memory>

#include "budget/memory_budget.h"
#include "swf/shape.h"
#include "swf/types.h"

namespace render {

// Premultiplied ARGB; entry i is the colour at ratio i, and is drawn at (i + 0.5) / 256 of the way
// along the gradient, as in Flash (so ratio 255 lands a little short of the end).
using Ramp = std::array<uint32_t, 256>;
Ramp gradientRamp(const swf::Gradient& g, const swf::ColorTransform& cx);

using SurfacePtr = std::shared_ptr<cairo_surface_t>;

// The ramp as a kLinearTexels x 1 image across the gradient square, fine enough to be sampled
// without filtering (so a repeating gradient keeps its hard edge where it starts over).
constexpr int kLinearTexels = 1024;
SurfacePtr linearTexture(const Ramp& ramp);
// Radial textures grow with the gradient on screen up to this many texels a side (a 1 MB image),
// so a fill's cached texture stays small; larger gradients are magnified smoothly.
constexpr int kMaxRadialTexels = 512;
// A radial or focal gradient over the gradient square, `size` texels a side; everything outside
// the square lies past the radius, so padding the edge texels is exact.
SurfacePtr radialTexture(const Ramp& ramp, double focalPoint, int size);

// A repeating or reflecting radial gradient computed for the device pixels [x, x + w) x [y, y + h);
// `deviceToGradient` maps device pixels to gradient space.
SurfacePtr radialImage(const Ramp& ramp, double focalPoint, swf::Gradient::Spread spread,
                       const swf::Matrix& m, int x, int y, int w, int h);

// A fill's texture kept between frames, remade when the colour transform or the size changes.
// Kept only while its pixels fit the memory budget, and charged to it while kept.
struct GradientTextureCache {
    SurfacePtr texture;
    swf::ColorTransform cx;
    int size = 0;
    budget::Charge charge;
};

}  // namespace render
