/*
 * Writes the basic SWF structures and assembles the finished movie file. The write functions for
 * rectangles, matrices and colour transforms pack fields into a BitWriter and end on a byte
 * boundary, and the matching Bytes functions run them on a fresh writer. tagBytes puts a header
 * before a tag body, and swfFile places the movie header before the joined tags and compresses the
 * result on request.
 */
#include "swfbuild/swf.h"

#include <zlib.h>
#include <cmath>
#include <stdexcept>

namespace swfbuild {

namespace {

// 16.16 fixed point: 1.0 becomes 65536 and 0.5 becomes 32768.
int32_t fixed16(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }

}  // namespace

Matrix Matrix::translate(int32_t x, int32_t y) {
    Matrix m;
    m.tx = x;
    m.ty = y;
    return m;
}

// Scales first, then rotates, then moves. At 90 degrees with scale 1, r0 is 1 and r1 is -1, so the
// x axis turns towards positive y, which is clockwise on a y-down screen.
Matrix Matrix::make(double scaleX, double scaleY, double degrees, int32_t x, int32_t y) {
    const double rad = degrees * M_PI / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    Matrix m;
    m.sx = scaleX * c;
    m.r0 = scaleX * s;
    m.r1 = -scaleY * s;
    m.sy = scaleY * c;
    m.tx = x;
    m.ty = y;
    return m;
}

void writeRect(BitWriter& w, const Rect& r) {
    // One width serves all four values, so the widest decides: a 4000 among smaller values makes
    // each take 13 bits.
    const unsigned n = signedBits({r.xmin, r.xmax, r.ymin, r.ymax});
    w.ubits(5, n);
    w.sbits(n, r.xmin);
    w.sbits(n, r.xmax);
    w.sbits(n, r.ymin);
    w.sbits(n, r.ymax);
    w.align();
}

void writeMatrix(BitWriter& w, const Matrix& m) {
    const int32_t sx = fixed16(m.sx), sy = fixed16(m.sy);
    const int32_t r0 = fixed16(m.r0), r1 = fixed16(m.r1);
    // Each pair is a 5-bit field width and two values of that width.
    auto pair = [&w](unsigned n, int32_t a, int32_t b) {
        w.ubits(5, n);
        w.sbits(n, a);
        w.sbits(n, b);
    };
    // Tested after rounding to fixed point, so tiny cosine or sine errors don't force a field. An
    // omitted scale reads as 1 and an omitted rotation as 0.
    const bool hasScale = sx != 65536 || sy != 65536;
    w.flag(hasScale);
    if (hasScale) pair(signedBits({sx, sy}), sx, sy);
    const bool hasRotate = r0 != 0 || r1 != 0;
    w.flag(hasRotate);
    if (hasRotate) pair(signedBits({r0, r1}), r0, r1);
    // The translation is not optional; at the origin it shrinks to a width of 0 with no value
    // bits.
    pair((m.tx == 0 && m.ty == 0) ? 0 : signedBits({m.tx, m.ty}), m.tx, m.ty);
    w.align();
}

void writeColorTransformAlpha(BitWriter& w, const ColorTransform& c) {
    bool hasMult = false, hasAdd = false;
    for (int i = 0; i < 4; ++i) {
        // 256 stands for a factor of 1. One differing channel causes all four to be written.
        hasMult |= c.mult[i] != 256;
        hasAdd |= c.add[i] != 0;
    }
    unsigned n = 1;
    for (int i = 0; i < 4; ++i) {
        // Only groups that will be written may widen n; otherwise an unused factor of 256 would
        // force 10 bits on small offsets.
        if (hasMult) n = std::max(n, signedBits({c.mult[i]}));
        if (hasAdd) n = std::max(n, signedBits({c.add[i]}));
    }
    // The add flag comes before the multiply flag, yet the multiply values come first.
    w.flag(hasAdd);
    w.flag(hasMult);
    w.ubits(4, n);
    if (hasMult)
        for (int i = 0; i < 4; ++i) w.sbits(n, c.mult[i]);
    if (hasAdd)
        for (int i = 0; i < 4; ++i) w.sbits(n, c.add[i]);
    w.align();
}

void writeRgba(ByteWriter& w, const Rgba& c) {
    w.u8(c.r);
    w.u8(c.g);
    w.u8(c.b);
    w.u8(c.a);
}

Bytes rectBytes(const Rect& r) {
    BitWriter w;
    writeRect(w, r);
    return w.take();
}

Bytes matrixBytes(const Matrix& m) {
    BitWriter w;
    writeMatrix(w, m);
    return w.take();
}

Bytes colorTransformAlphaBytes(const ColorTransform& c) {
    BitWriter w;
    writeColorTransformAlpha(w, c);
    return w.take();
}

Bytes tagBytes(uint16_t code, const Bytes& body) {
    ByteWriter w;
    // Length 63 marks the long form, so a body of exactly 63 bytes already needs the 32-bit
    // length. Code 32 with 10 bytes gives 32 * 64 + 10 = 2058.
    if (body.size() < 0x3F) {
        w.u16(static_cast<uint32_t>(code) << 6 | static_cast<uint32_t>(body.size()));
    } else {
        w.u16(static_cast<uint32_t>(code) << 6 | 0x3F);
        w.u32(static_cast<uint32_t>(body.size()));
    }
    w.bytes(body);
    return w.take();
}

// tags must already hold complete tags including the End tag, as nothing is added here. The frame
// count is taken from the header without checking it against the tags.
Bytes swfFile(const MovieHeader& h, const Bytes& tags, bool compress) {
    ByteWriter rest;
    rest.bytes(rectBytes(h.frame));
    // 8.8 fixed: fraction byte first.
    rest.u16(static_cast<uint32_t>(std::lround(h.frameRate * 256.0)) & 0xFFFF);
    rest.u16(h.frameCount);
    rest.bytes(tags);
    const Bytes& body = rest.bytes();

    ByteWriter out;
    out.u8(compress ? 'C' : 'F');
    out.u8('W');
    out.u8('S');
    out.u8(h.version);
    // The length covers the 8 header bytes plus the uncompressed body, even when the body is
    // compressed below. Those 8 bytes themselves stay uncompressed.
    out.u32(static_cast<uint32_t>(8 + body.size()));
    if (!compress) {
        out.bytes(body);
        return out.take();
    }
    // compressBound gives the worst-case size, and compress2 then replaces packedSize with the
    // real one, hence the resize.
    uLongf packedSize = compressBound(static_cast<uLong>(body.size()));
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, body.data(), static_cast<uLong>(body.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress the movie");
    packed.resize(packedSize);
    out.bytes(packed);
    return out.take();
}

}  // namespace swfbuild
