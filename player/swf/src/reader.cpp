/*
 * Reads little-endian numbers, strings and packed bit fields from a bounded block of bytes,
 * throwing ParseError instead of passing its end. One byte cursor serves both styles of reading:
 * the bit reads take a byte at a time and keep its unread bits, while the byte reads call align()
 * first. Compound readers such as rect() and matrix() align at both ends, so they can be mixed
 * freely with byte fields.
 */
#include "swf/reader.h"

#include <cstring>

namespace swf {

void Reader::need(size_t n) const {
    // Comparing with the bytes left, not adding n to pos_, keeps a huge n from wrapping around.
    // This relies on pos_ never exceeding size_.
    if (n > size_ - pos_) {
        throw ParseError("read past end (needed " + std::to_string(n) + " bytes at " + std::to_string(pos_) +
                         ", " + std::to_string(size_ - pos_) + " left)");
    }
}

uint8_t Reader::u8() {
    align();
    need(1);
    return data_[pos_++];
}

uint16_t Reader::u16() {
    align();
    need(2);
    uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}

uint32_t Reader::u32() {
    align();
    need(4);
    uint32_t v = static_cast<uint32_t>(data_[pos_]) | (static_cast<uint32_t>(data_[pos_ + 1]) << 8) |
                 (static_cast<uint32_t>(data_[pos_ + 2]) << 16) |
                 (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
}

float Reader::f32() {
    uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double Reader::f64() {
    // The high word comes first, though each word is little-endian itself.
    uint64_t hi = u32();
    uint64_t lo = u32();
    uint64_t bits = (hi << 32) | lo;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

double Reader::fixed8() { return s16() / 256.0; }
double Reader::fixed16() { return s32() / 65536.0; }

uint32_t Reader::encodedU32() {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t b = u8();
        // Seven bits per byte, lowest group first: E5 8E 26 gives 101 + 14 * 128 + 38 * 16384 =
        // 624485. The loop stops after five bytes even if the last asks for more.
        v |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
        if (!(b & 0x80)) break;
    }
    return v;
}

std::string Reader::cstring() {
    align();
    const void* end = std::memchr(data_ + pos_, 0, size_ - pos_);
    // Asking for one byte more than is left makes need() throw, so `end` is not null below.
    if (!end) need(size_ - pos_ + 1);  // the terminator lies past the end
    size_t len = static_cast<const uint8_t*>(end) - (data_ + pos_);
    std::string s(reinterpret_cast<const char*>(data_ + pos_), len);
    pos_ += len + 1;
    return s;
}

Reader Reader::sub(size_t n) {
    align();
    need(n);
    // A view of the same bytes, not a copy, with positions counted from its own start.
    Reader r(data_ + pos_, n);
    pos_ += n;
    return r;
}

std::vector<uint8_t> Reader::bytes(size_t n) {
    align();
    need(n);
    std::vector<uint8_t> v(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return v;
}

void Reader::skip(size_t n) {
    align();
    need(n);
    pos_ += n;
}

// Takes the highest bit first. From the byte 0xA8, ubits(5) gives 21 and leaves three bits for the
// next call. Zero width reads nothing and gives 0.
uint32_t Reader::ubits(unsigned n) {
    if (n > 32) throw ParseError("bit field wider than 32 bits");
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (bitCount_ == 0) {
            need(1);
            bitBuffer_ = data_[pos_++];
            bitCount_ = 8;
        }
        --bitCount_;
        v = (v << 1) | ((bitBuffer_ >> bitCount_) & 1);
    }
    return static_cast<uint32_t>(v);
}

int32_t Reader::sbits(unsigned n) {
    if (n == 0) return 0;
    uint32_t v = ubits(n);
    // Copies the sign bit upwards: the 5-bit value 11110 becomes -2. Width 32 is left out because
    // it is already complete and a shift by 32 is undefined.
    if (n < 32 && (v & (1u << (n - 1)))) v |= ~0u << n;
    return static_cast<int32_t>(v);
}

double Reader::fbits(unsigned n) { return sbits(n) / 65536.0; }

Rect Reader::rect() {
    align();
    unsigned n = ubits(5);
    Rect r;
    r.xMin = sbits(n);
    r.xMax = sbits(n);
    r.yMin = sbits(n);
    r.yMax = sbits(n);
    align();
    return r;
}

Matrix Reader::matrix() {
    align();
    Matrix m;
    if (bit()) {
        unsigned n = ubits(5);
        m.a = fbits(n);
        m.d = fbits(n);
    }
    if (bit()) {
        unsigned n = ubits(5);
        m.b = fbits(n);
        m.c = fbits(n);
    }
    unsigned n = ubits(5);
    m.tx = sbits(n);
    m.ty = sbits(n);
    align();
    return m;
}

Rgba Reader::rgb() {
    Rgba c;
    c.r = u8();
    c.g = u8();
    c.b = u8();
    c.a = 255;
    return c;
}

Rgba Reader::rgba() {
    Rgba c = rgb();
    c.a = u8();
    return c;
}

Rgba Reader::argb() {
    Rgba c;
    c.a = u8();
    c.r = u8();
    c.g = u8();
    c.b = u8();
    return c;
}

ColorTransform Reader::colorTransform(bool withAlpha) {
    align();
    ColorTransform cx;
    // The add flag precedes the multiply flag, yet the multipliers are stored first. A multiplier
    // of 256 means 1.0.
    bool hasAdd = bit();
    bool hasMul = bit();
    unsigned n = ubits(4);
    if (hasMul) {
        cx.rMul = sbits(n) / 256.0;
        cx.gMul = sbits(n) / 256.0;
        cx.bMul = sbits(n) / 256.0;
        if (withAlpha) cx.aMul = sbits(n) / 256.0;
    }
    if (hasAdd) {
        cx.rAdd = sbits(n);
        cx.gAdd = sbits(n);
        cx.bAdd = sbits(n);
        if (withAlpha) cx.aAdd = sbits(n);
    }
    align();
    return cx;
}

}  // namespace swf
