// SWF records, tags and the file container (SWF 8 and later field layouts).
// Coordinates are twips (1/20 pixel). Everything returns owned byte vectors.
#pragma once

#include "swfbuild/bytes.h"

#include <cstdint>
#include <string>

namespace swfbuild {

namespace tag {
enum : uint16_t {
    End = 0,
    ShowFrame = 1,
    DefineShape = 2,
    PlaceObject = 4,
    RemoveObject = 5,
    SetBackgroundColor = 9,
    DoAction = 12,
    DefineShape2 = 22,
    PlaceObject2 = 26,
    RemoveObject2 = 28,
    DefineShape3 = 32,
    DefineButton2 = 34,
    DefineSprite = 39,
    FrameLabel = 43,
    ExportAssets = 56,
    DoInitAction = 59,
    ScriptLimits = 65,
    FileAttributes = 69,
    PlaceObject3 = 70,
};
}

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct Rect {
    int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// a b / c d as Flash names them: x' = sx*x + r1*y + tx, y' = r0*x + sy*y + ty.
struct Matrix {
    double sx = 1, sy = 1, r0 = 0, r1 = 0;
    int32_t tx = 0, ty = 0;
    static Matrix translate(int32_t x, int32_t y);
    // Scale, then rotate by degrees (clockwise on screen, as _rotation), then translate.
    static Matrix make(double scaleX, double scaleY, double degrees, int32_t x, int32_t y);
};

// Multipliers are 8.8 fixed (256 = 1.0), add terms -255..255.
struct ColorTransform {
    int16_t mult[4] = {256, 256, 256, 256};
    int16_t add[4] = {0, 0, 0, 0};
};

void writeRect(BitWriter& w, const Rect& r);
void writeMatrix(BitWriter& w, const Matrix& m);
void writeColorTransformAlpha(BitWriter& w, const ColorTransform& c);
void writeRgba(ByteWriter& w, const Rgba& c);

Bytes rectBytes(const Rect& r);
Bytes matrixBytes(const Matrix& m);
Bytes colorTransformAlphaBytes(const ColorTransform& c);

// One tag record: short header when the body is under 63 bytes, long otherwise.
Bytes tagBytes(uint16_t code, const Bytes& body);

struct MovieHeader {
    uint8_t version = 8;
    Rect frame;  // twips
    double frameRate = 30;
    uint16_t frameCount = 1;
};

// The whole file: "FWS" or, compressed, "CWS" with everything after the first eight bytes
// deflated. The length field is always the uncompressed length. Throws std::runtime_error
// when zlib fails.
Bytes swfFile(const MovieHeader& h, const Bytes& tags, bool compress);

}  // namespace swfbuild
