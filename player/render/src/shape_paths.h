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
        return {CAIRO_STATUS_SUCCESS, const_cast<cairo_path_data_t*>(data.data()), static_cast<int>(data.size())};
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

// Builds the paths; style pointers point into `shape`, which must outlive the result.
std::shared_ptr<const ShapePaths> buildShapePaths(const swf::Shape& shape);

// The cached paths of `shape`, built on first use.
const ShapePaths& shapePaths(const swf::Shape& shape);

}  // namespace render
