// Small helpers on the format's rectangles and matrices (twips).
#pragma once

#include <optional>

#include "swf/types.h"

namespace core {

// The bounds of `r` after `m`.
swf::Rect transformRect(const swf::Matrix& m, const swf::Rect& r);
// The union of two rectangles; nothing stands for the empty rectangle.
swf::Rect unite(const std::optional<swf::Rect>& a, const swf::Rect& b);

}  // namespace core
