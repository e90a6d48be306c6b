// A shape's records turned into Cairo paths in shape twips, once per shape: one closed path per
// fill style and one path per line style, grouped in layers (each new-styles record starts a
// layer; within a layer fills are drawn under strokes).
#pragma once

#include <cairo.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "gradient.h"
#include "render/shape_cache.h"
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

// The renderer's memory of what it drew (render/shape_cache.h).
struct ShapeCache::Impl {
    // The paths of `shape`, built on first use; style pointers point into the shape. A shape held
    // by no shared_ptr gets paths that last until the next call for such a shape.
    const ShapePaths& paths(const swf::Shape& shape);
    // The shape of `morph` at `ratio`, kept until another ratio of it is drawn (so a morph that
    // stands still costs what a shape does).
    const swf::Shape& morphAt(const swf::MorphShape& morph, uint16_t ratio);
    void clear();
    // Drops the entries of definitions that are gone.
    void sweep();

  private:
    struct Entry {
        std::weak_ptr<const swf::Character> definition;
        std::shared_ptr<const ShapePaths> paths;         // shapes
        uint16_t ratio = 0;                              // morphs
        std::shared_ptr<const swf::Shape> shapeAtRatio;  // morphs
    };
    // The entry of `definition`, new or found; null for a definition no shared_ptr holds.
    Entry* entry(const swf::Character& definition);
    std::unordered_map<const swf::Character*, Entry> entries_;
    size_t sweepAt_ = 64;  // entries of gone definitions are dropped when the map grows to this
    // What was made last for a definition no shared_ptr holds.
    std::shared_ptr<const ShapePaths> unheld_;
    std::shared_ptr<const swf::Shape> unheldMorph_;

    friend class render::ShapeCache;
};

}  // namespace render
