// The drawing API's shape of a movie clip: fills and lines that scripts draw, kept as an ordinary
// shape definition (records in twips) so the renderer draws it like any other.
#pragma once

#include <memory>

#include "core/display.h"
#include "swf/shape.h"

namespace core {

struct MovieClip::Drawing {
    std::shared_ptr<swf::Shape> shape = std::make_shared<swf::Shape>();
    int32_t penX = 0, penY = 0;
    bool fillOpen = false;
    int32_t fillStartX = 0, fillStartY = 0;
    double halfLine = 0;  // half the widest line, twips, for the bounds
    bool hasBounds = false;
    mutable std::shared_ptr<const swf::Shape> shown;  // drawn(), made again after an edit

    // What is drawn: a copy of the shape as it is now, while a fill is open with the edge that
    // closes it (the desktop player closes open fills when it draws, stroke included). The
    // renderer keeps what it builds from a shape for as long as the shape lives, so the one it
    // is given never changes; `shape` changes, and is never drawn itself.
    const swf::Shape& drawn() const;

    std::unique_ptr<Drawing> clone() const;
    // Records; each makes the next drawn() a new shape.
    void style(const swf::StyleChange& change);
    void edge(const swf::Edge& e);
    // Starts a fill with this style at the pen (beginFill, beginGradientFill).
    void openFill(const swf::FillStyle& fill);
    void closeFill();
    void include(int32_t x, int32_t y);
};

}  // namespace core
