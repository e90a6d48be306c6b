// Aliased scan conversion for low quality, the way Flash samples it: a pixel is inside when its
// centre is, with edges snapped to 1/256 pixel and ties decided by a top-left rule (an edge owns
// the pixel centres on its left and top sides). Cairo's own aliased rasteriser breaks those ties
// the other way in one direction, which shows wherever an edge passes exactly through a centre.
#pragma once

#include <cstdint>
#include <vector>

#include "shape_paths.h"
#include "swf/types.h"

namespace render {

// Coverage (0 or 255) of a closed path within [0, clipWidth) x [0, clipHeight) device pixels.
struct Coverage {
    int x = 0, y = 0, width = 0, height = 0, stride = 0;
    std::vector<uint8_t> alpha;  // height rows of stride bytes
    bool empty() const { return width <= 0 || height <= 0; }
};

// `m` maps the path's coordinates to device pixels. Returns an empty coverage when nothing is hit.
void rasterizeAliased(const Path& path, const swf::Matrix& m, bool evenOdd, int clipWidth, int clipHeight,
                      Coverage& out);

}  // namespace render
