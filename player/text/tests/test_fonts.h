// A font with exact metrics for tests: every glyph is a square outline, half an em wide, with
// layout (ascent 0.75 em, descent 0.25 em).
#pragma once

#include <memory>
#include <string>

#include "swf/font.h"

namespace texttest {

inline std::shared_ptr<swf::Shape> square(int32_t s) {
    auto shape = std::make_shared<swf::Shape>();
    swf::FillStyle fill;
    fill.color = swf::Rgba{255, 255, 255, 255};
    shape->fills.push_back(fill);
    swf::StyleChange move;
    move.hasMove = true;
    move.hasFill1 = true;
    move.fill1 = 1;
    shape->records.push_back(move);
    auto edge = [&](int32_t x, int32_t y) {
        swf::Edge e;
        e.toX = e.controlX = x;
        e.toY = e.controlY = y;
        shape->records.push_back(e);
    };
    edge(s, 0);
    edge(s, -s);
    edge(0, -s);
    edge(0, 0);
    shape->bounds = shape->edgeBounds = swf::Rect{0, s, -s, 0};
    return shape;
}

// Glyphs for `chars` (a space is blank); em 1024, advance 512, the square 400 wide.
inline std::shared_ptr<swf::Font> halfEmFont(const std::string& name = "Squares",
                                             const std::string& chars = " abcdefghijklmnopqrstuvwxyz*") {
    auto f = std::make_shared<swf::Font>();
    f->id = 1;
    f->version = 2;
    f->name = name;
    f->hasLayout = true;
    f->ascent = 768;
    f->descent = 256;
    f->wideCodes = true;
    for (char c : chars) {
        swf::Glyph g;
        g.code = static_cast<unsigned char>(c);
        g.advance = 512;
        g.shape = c == ' ' ? std::make_shared<swf::Shape>() : square(400);
        g.bounds = g.shape->bounds;
        f->glyphs.push_back(g);
    }
    f->index();
    return f;
}

}  // namespace texttest
