// Drawing of SWF definitions with Cairo into caller-owned 32-bit pixels.
//
// A Canvas wraps the caller's pixel memory (premultiplied BGRA bytes = Cairo ARGB32 on little-endian)
// for one frame; it never frees or reallocates that memory. The player's display list calls it per
// display object, in depth order, with the object's matrix (object twips -> stage twips) and its
// concatenated colour transform. The stage transform (stage twips -> pixels) is set once per frame.
// What is built from a definition to draw it is kept in a ShapeCache (render/shape_cache.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "render/shape_cache.h"
#include "swf/bitmap.h"
#include "swf/movie.h"
#include "swf/shape.h"
#include "swf/types.h"

namespace render {

// Samples per pixel as the desktop player takes them: Low 1 (no anti-aliasing), Medium 2x2,
// High 4x4.
enum class Quality { Low, Medium, High };

class Canvas {
  public:
    // `pixels` holds `height` rows of `stride` bytes (stride >= 4 * width, a multiple of 4).
    // bottomUp: row 0 of the memory is the bottom row of the picture (a DIB with positive height).
    Canvas(uint8_t* pixels, int width, int height, int stride, bool bottomUp = false);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const;
    int height() const;

    void setQuality(Quality q);
    // Keeps what it builds from definitions in `cache`, which outlives the canvas, for later
    // frames; without it the canvas keeps them for its own frame.
    void useCache(ShapeCache& cache);
    // Stage twips -> device pixels, e.g. the "showAll" fit of the stage into the control.
    void setStageTransform(const swf::Matrix& m);
    const swf::Matrix& stageTransform() const;
    // `m` (object twips -> stage twips) moved so that the top-left corner of `bounds` lands on a
    // whole device pixel, where a bitmap cache (cacheAsBitmap) puts its object.
    swf::Matrix alignedToPixels(const swf::Matrix& m, const swf::Rect& bounds) const;

    // Fills the whole canvas (the stage background), or clears it to transparent.
    void fill(swf::Rgba color);
    void clear();

    void drawShape(const swf::Shape& shape, const swf::Matrix& m, const swf::ColorTransform& cx);
    void drawMorphShape(const swf::MorphShape& morph, uint16_t ratio, const swf::Matrix& m,
                        const swf::ColorTransform& cx);
    // The bitmap's pixel (0,0) at the object's origin, one pixel = 20 twips.
    void drawBitmap(const swf::Bitmap& bitmap, const swf::Matrix& m, const swf::ColorTransform& cx,
                    bool smoothed);

    // A rectangle in object twips filled with `color` under `m`, with a shape's edges: the clip
    // of a scroll rectangle.
    void fillRect(const swf::Rect& rect, const swf::Matrix& m, swf::Rgba color);

    // Clip layers (clipDepth): between beginMask and beginMasked, draws make the mask (their
    // coverage counts, not their colour); between beginMasked and endMask, draws are clipped to it.
    // Masks nest. A mask `byAlpha` is drawn with its colours, and its alpha masks.
    void beginMask(bool byAlpha = false);
    void beginMasked();
    void endMask();

    // An object drawn as a group of its own (a blend mode, a bitmap cache): its children are drawn
    // into a layer that takes `cx` as a whole (so overlapping children do not show through each
    // other) and meets what is under it by `mode` at endLayer. Alpha and Erase act on the
    // enclosing layer and draw nothing without one. Layers nest with masks in strict order. Past
    // a depth of nesting a layer is drawn straight onto its parent: beginLayer says false then,
    // and the caller draws with the colour transform itself. `bounds` (object twips under `m`)
    // holds everything the layer will draw, when known.
    bool beginLayer(const std::optional<swf::Rect>& bounds = std::nullopt, const swf::Matrix& m = {});
    void endLayer(swf::BlendMode mode, const swf::ColorTransform& cx);

    // Flushes pending drawing to the caller's memory (also done by the destructor).
    void finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace render
