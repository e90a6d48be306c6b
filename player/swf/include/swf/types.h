// Plain value types of the SWF format shared by the reader, the renderer and the player:
// colours, rectangles in twips, 2D matrices and colour transforms. No ownership here.
#pragma once

#include <cstdint>

namespace swf {

constexpr double kTwipsPerPixel = 20.0;

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Rgba& o) const { return !(*this == o); }
};

// Rectangle in twips; xMax/yMax are exclusive edges as the format stores them.
struct Rect {
    int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t width() const { return xMax - xMin; }
    int32_t height() const { return yMax - yMin; }
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty. The format's scaleX/rotateSkew0/rotateSkew1/scaleY
// are a/b/c/d; tx/ty are in twips when the matrix places an object.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Matrix translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Matrix scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // this * o: apply o first, then this (parent * child).
    Matrix operator*(const Matrix& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    bool operator==(const Matrix& o) const {
        return a == o.a && b == o.b && c == o.c && d == o.d && tx == o.tx && ty == o.ty;
    }
    bool operator!=(const Matrix& o) const { return !(*this == o); }
    // False when the matrix is singular; `out` is then left unchanged.
    bool invert(Matrix& out) const;
};

// colour' = clamp(colour * mul + add), per channel, on 0..255 straight (not premultiplied) values.
// mul is a factor (1 = unchanged, the format's 8.8 value / 256), add is in 0..255 units.
struct ColorTransform {
    double rMul = 1, gMul = 1, bMul = 1, aMul = 1;
    double rAdd = 0, gAdd = 0, bAdd = 0, aAdd = 0;

    bool isIdentity() const {
        return rMul == 1 && gMul == 1 && bMul == 1 && aMul == 1 && rAdd == 0 && gAdd == 0 && bAdd == 0 &&
               aAdd == 0;
    }
    // this * o: apply o first, then this (parent * child).
    ColorTransform operator*(const ColorTransform& o) const {
        return {rMul * o.rMul,        gMul * o.gMul,        bMul * o.bMul,        aMul * o.aMul,
                rMul * o.rAdd + rAdd, gMul * o.gAdd + gAdd, bMul * o.bAdd + bAdd, aMul * o.aAdd + aAdd};
    }
    Rgba apply(Rgba c) const;
};

}  // namespace swf
