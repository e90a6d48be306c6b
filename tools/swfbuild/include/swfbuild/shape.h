// Vector shapes for DefineShape3: paths of straight and quadratic edges with solid or
// gradient fills and solid strokes. Coordinates are twips.
#pragma once

#include "swfbuild/swf.h"

#include <vector>

namespace swfbuild {

struct GradientStop {
    uint8_t ratio;  // 0..255 along the gradient
    Rgba color;
};

struct FillStyle {
    enum Kind : uint8_t { Solid = 0x00, Linear = 0x10, Radial = 0x12 } kind = Solid;
    Rgba color;                       // Solid
    std::vector<GradientStop> stops;  // Linear, Radial (2 to 8)
    Matrix matrix;                    // maps the gradient square -16384..16384 onto the shape
    bool operator==(const FillStyle& o) const;
};

struct LineStyle {
    uint16_t width = 20;  // twips
    Rgba color;
    bool operator==(const LineStyle& o) const { return width == o.width && color == o.color; }
};

struct Point {
    int32_t x = 0, y = 0;
};

// Gradient matrix that spreads the gradient square over a box, turned by degrees.
Matrix gradientBox(const Rect& box, double degrees);

class ShapeBuilder {
  public:
    // Styles of the paths begun after the call; nullptr/0 width means none.
    void setFill(const FillStyle* fill);
    void setLine(const LineStyle* line);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point control, Point anchor);
    void closePath();  // line back to the path's start when not already there

    void rect(int32_t x, int32_t y, int32_t w, int32_t h);
    void roundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius);
    void ellipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry);

    bool empty() const { return paths_.empty(); }
    // Bounds of every point, grown by half the widest stroke.
    Rect bounds() const;
    // Body of a DefineShape3 tag. Throws std::runtime_error when an edge is too long to encode
    // or a gradient has an unsupported number of stops.
    Bytes defineShape3(uint16_t id) const;

  private:
    struct Edge {
        bool curve;
        Point control, anchor;
    };
    struct Path {
        unsigned fill = 0, line = 0;  // 1-based style indexes, 0 = none
        Point start;
        std::vector<Edge> edges;
    };
    Path& current();

    std::vector<FillStyle> fills_;
    std::vector<LineStyle> lines_;
    unsigned fill_ = 0, line_ = 0;
    std::vector<Path> paths_;
    Point pen_;
};

}  // namespace swfbuild
