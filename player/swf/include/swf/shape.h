// Shape definitions (DefineShape 1-4, DefineMorphShape 1-2) as the format describes them:
// style tables and shape records, with edges already resolved to absolute twips. The drawing API
// of the interpreter builds the same structures at run time.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "swf/bitmap.h"
#include "swf/character.h"
#include "swf/types.h"

namespace swf {

struct GradientStop {
    uint8_t ratio = 0;  // 0..255 along the gradient
    Rgba color;
};

struct Gradient {
    enum class Spread : uint8_t { Pad = 0, Reflect = 1, Repeat = 2 };
    enum class Interpolation : uint8_t { Rgb = 0, LinearRgb = 1 };
    Spread spread = Spread::Pad;
    Interpolation interpolation = Interpolation::Rgb;
    double focalPoint = 0;  // -1..1 along the x axis, focal gradients only
    std::vector<GradientStop> stops;
};

struct FillStyle {
    enum Type : uint8_t {
        Solid = 0x00,
        LinearGradient = 0x10,
        RadialGradient = 0x12,
        FocalGradient = 0x13,
        RepeatingBitmap = 0x40,
        ClippedBitmap = 0x41,
        NonSmoothedRepeatingBitmap = 0x42,
        NonSmoothedClippedBitmap = 0x43,
    };
    Type type = Solid;
    Rgba color;             // Solid
    Matrix matrix;          // gradients: gradient square (-16384..16384) to shape; bitmaps: pixels to shape
    Gradient gradient;      // gradients
    uint16_t bitmapId = 0;  // bitmaps
    // Resolved from the dictionary when the shape was read; null when the id names no bitmap
    // (Flash then draws nothing for that fill).
    std::shared_ptr<const Bitmap> bitmap;

    bool isGradient() const { return type >= LinearGradient && type <= FocalGradient; }
    bool isBitmap() const { return type >= RepeatingBitmap && type <= NonSmoothedClippedBitmap; }
    bool bitmapRepeats() const { return type == RepeatingBitmap || type == NonSmoothedRepeatingBitmap; }
    bool bitmapSmoothed() const { return type == RepeatingBitmap || type == ClippedBitmap; }
};

struct LineStyle {
    enum class Cap : uint8_t { Round = 0, None = 1, Square = 2 };
    enum class Join : uint8_t { Round = 0, Bevel = 1, Miter = 2 };
    uint16_t width = 0;  // twips
    Rgba color;
    // LineStyle2 (DefineShape4); defaults are what LineStyle 1 means.
    Cap startCap = Cap::Round, endCap = Cap::Round;
    Join join = Join::Round;
    double miterLimit = 3;
    bool noHScale = false, noVScale = false, pixelHinting = false, noClose = false;
    bool hasFill = false;
    FillStyle fill;  // when hasFill
};

// A style change record. Style indices are 1-based into the current tables; 0 means none.
struct StyleChange {
    bool hasMove = false;
    int32_t moveX = 0, moveY = 0;  // absolute, twips
    bool hasFill0 = false, hasFill1 = false, hasLine = false;
    uint32_t fill0 = 0, fill1 = 0, line = 0;
    // New style tables replace the current ones from here on (DefineShape2 and later).
    bool hasNewStyles = false;
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
};

// An edge from the pen position to (toX, toY); curves are quadratic with one control point.
struct Edge {
    bool curve = false;
    int32_t controlX = 0, controlY = 0;
    int32_t toX = 0, toY = 0;
};

using ShapeRecord = std::variant<StyleChange, Edge>;

struct Shape : Character {
    Shape() : Character(Kind::Shape) {}
    uint8_t version = 1;  // 1..4 for DefineShape..DefineShape4
    Rect bounds;
    Rect edgeBounds;                   // DefineShape4; equals bounds otherwise
    bool usesFillWindingRule = false;  // nonzero instead of even-odd (DefineShape4 flag)
    bool usesNonScalingStrokes = false, usesScalingStrokes = false;
    std::vector<FillStyle> fills;  // initial tables
    std::vector<LineStyle> lines;
    std::vector<ShapeRecord> records;
};

// DefineMorphShape 1-2: start and end shapes with paired styles; shapeAt interpolates.
struct MorphShape : Character {
    MorphShape() : Character(Kind::MorphShape) {}
    uint8_t version = 1;
    Shape start, end;  // same style tables in shape, start/end values; records pair up one to one

    // The shape at `ratio` 0..65535 (0 = start). Curves and straight edges that do not pair up are
    // promoted to curves so both sides have the same records.
    std::shared_ptr<const Shape> shapeAt(uint16_t ratio) const;
};

}  // namespace swf
