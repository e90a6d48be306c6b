// Small movies built in tests: solid boxes on a stage, static or moving, and the in-memory stream
// format the container hands to IPersistStreamInit::Load. Sizes are pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "swfbuild/swf.h"

namespace testmovies {

using Bytes = std::vector<uint8_t>;

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    swfbuild::Rgba color;
};

struct Stage {
    int width = 100, height = 100;
    swfbuild::Rgba background{255, 255, 255, 255};
    double fps = 10;
};

// One frame per entry of `frames`; each frame shows exactly its boxes (placed at depths 1..n,
// moved when a box is at the same depth in the frame before). frames.size() == 1: a still movie.
Bytes boxesMovie(const Stage& stage, const std::vector<std::vector<Box>>& frames);
inline Bytes stillMovie(const Stage& stage, const std::vector<Box>& boxes) {
    return boxesMovie(stage, {boxes});
}

// Signature 0x55665566, the length, the movie.
Bytes persistStream(const Bytes& movie);

}  // namespace testmovies
