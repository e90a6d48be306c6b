// Small helpers on the format's rectangles and matrices (twips).
#pragma once

#include <optional>

#include "swf/shape.h"
#include "swf/types.h"

namespace core {

// parent * child with the translation in whole twips, as the desktop player composes matrices.
swf::Matrix concatTwips(const swf::Matrix& parent, const swf::Matrix& child);
// The bounds of `r` after `m`.
swf::Rect transformRect(const swf::Matrix& m, const swf::Rect& r);
// The union of two rectangles; nothing stands for the empty rectangle.
swf::Rect unite(const std::optional<swf::Rect>& a, const swf::Rect& b);
// Whether a point (shape twips) is on the shape's fills (even-odd per style) or strokes.
bool shapeContains(const swf::Shape& shape, double x, double y);

}  // namespace core
