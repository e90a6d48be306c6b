// A shape's records turned into Cairo paths in shape twips, once per shape: one closed path per
// fill style and one path per line style, grouped in layers (each new-styles record starts a
// layer; within a layer fills are drawn under strokes).
#pragma once

#include <cairo.h>

#include <memory>
#include <vector>

#include "gradient.h"
#include "swf/shape.h"

namespace render {

struct Path {
    std::vector<cairo_path_data_t> data;
    cairo_path_t view() const {
        return {CAIRO_STATUS_SUCCESS, const_cast<cairo_path_data_t*>(data.data()),
                static_cast<int>(data.size())};
    }
    bool empty() const { return data.empty(); }
};

struct ShapePaths {
    struct Fill {
        const swf::FillStyle* style;
        Path path;
        mutable GradientTextureCache gradientCache;  // gradient fills only
    };
    struct Stroke {
        const swf::LineStyle* style;
        Path path;
    };
    struct Layer {
        std::vector<Fill> fills;
        std::vector<Stroke> strokes;
    };
    std::vector<Layer> layers;
};

// The paths of `shape`, built on first use and kept in its drawCache; style pointers point into
// the shape.
const ShapePaths& shapePaths(const swf::Shape& shape);

}  // namespace render
