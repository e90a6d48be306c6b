// A small stroke font (capitals, digits, a few signs) drawn as open polylines, so that
// labels need no font tags and look the same in every player.
#pragma once

#include "swfbuild/shape.h"

#include <string>

namespace swfbuild {

// Adds the strokes of text to the builder with its current line style, the top left corner
// of the first letter at (x, y), capitals `height` twips tall. Lower-case letters are drawn
// as capitals. Throws std::runtime_error naming a character the font does not have.
void strokeText(ShapeBuilder& shape, const std::string& text, int32_t x, int32_t y, int32_t height);

// Width in twips of the text as strokeText draws it.
int32_t strokeTextWidth(const std::string& text, int32_t height);

}  // namespace swfbuild
