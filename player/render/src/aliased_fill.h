// Scan conversion of fills the way Flash samples them: at low quality a pixel is inside when its
// centre is; at medium and high quality its coverage is the share of a 2x2 or 4x4 grid of sample
// points inside. Edges are snapped to 1/256 of a sample step and ties decided by a top-left rule
// (an edge owns the sample points on its left and top sides). Cairo's own aliased rasteriser
// breaks those ties the other way in one direction, which shows wherever an edge passes exactly
// through a pixel centre; its anti-aliasing is also several times slower.
#pragma once

#include <cstdint>
#include <vector>

#include "shape_paths.h"
#include "swf/types.h"

namespace render {

// Coverage (0..255) of a closed path within [0, clipWidth) x [0, clipHeight) device pixels.
struct Coverage {
    int x = 0, y = 0, width = 0, height = 0, stride = 0;
    std::vector<uint8_t> alpha;  // height rows of stride bytes
    bool empty() const { return width <= 0 || height <= 0; }
};

// `toDevice` maps the path's coordinates to device pixels; `samples` per pixel side is 1, 2 or 4.
// Returns an empty coverage when nothing is hit.
void rasterize(const Path& path, const swf::Matrix& toDevice, bool evenOdd, int samples, int clipWidth,
               int clipHeight, Coverage& out);

}  // namespace render
