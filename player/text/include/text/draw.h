// Drawing of texts through render::Canvas: every glyph is its font's outline shape, placed and
// scaled, and drawn through the canvas's shape path with the text colour folded into the colour
// transform; boxes (background, border, caret) are shapes too. Nothing here keeps pixels.
#pragma once

#include "render/canvas.h"
#include "swf/text.h"
#include "swf/types.h"
#include "text/text_field.h"

namespace text {

// DefineText/DefineText2: `toDevice` maps the character's twips (its PlaceObject matrix and the
// stage transform already applied) to the canvas, as Canvas::drawShape takes it.
void drawStaticText(render::Canvas& canvas, const swf::StaticText& text, const swf::Matrix& toDevice,
                    const swf::ColorTransform& cx);

// A text field: background and border, then the visible lines (clipped to the box when they
// overflow it), then the caret when `showCaret`. `toDevice` maps the field object's twips.
void drawTextField(render::Canvas& canvas, const TextField& field, const swf::Matrix& toDevice,
                   const swf::ColorTransform& cx, bool showCaret = false);

// The matrix of one glyph of `size` pixels per em at (x, y) field pixels, for a face of `em`
// units per em: field twips = scale(20) * translate(x, y) * scale(size / em).
swf::Matrix glyphMatrix(double x, double y, double size, double em);

}  // namespace text
