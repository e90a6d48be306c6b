// Tiny SWF writer for tests: bit-exact records, tags and whole movies, including broken ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace moviebuild {

using Bytes = std::vector<uint8_t>;

class BitWriter {
  public:
    void ubits(uint32_t v, unsigned n) {
        for (unsigned i = n; i-- > 0;) {
            cur_ = static_cast<uint8_t>((cur_ << 1) | ((v >> i) & 1));
            if (++count_ == 8) flushByte();
        }
    }
    void sbits(int32_t v, unsigned n) { ubits(static_cast<uint32_t>(v), n); }
    void bit(bool b) { ubits(b ? 1 : 0, 1); }
    void align() {
        if (count_) {
            cur_ = static_cast<uint8_t>(cur_ << (8 - count_));
            flushByte();
        }
    }
    void u8(uint8_t v) {
        align();
        out_.push_back(v);
    }
    void u16(uint16_t v) {
        u8(v & 0xff);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    }
    void str(const std::string& s) {
        for (char c : s) u8(static_cast<uint8_t>(c));
        u8(0);
    }
    void raw(const Bytes& b) {
        align();
        out_.insert(out_.end(), b.begin(), b.end());
    }
    void rgb(uint8_t r, uint8_t g, uint8_t b) {
        u8(r);
        u8(g);
        u8(b);
    }
    void rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        rgb(r, g, b);
        u8(a);
    }
    // Signed field width that holds every value.
    static unsigned bitsFor(std::initializer_list<int32_t> vs) {
        unsigned n = 1;
        for (int32_t v : vs) {
            unsigned k = 1;
            while (v < -(1 << (k - 1)) || v >= (1 << (k - 1))) ++k;
            if (k > n) n = k;
        }
        return n;
    }
    void rect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        unsigned n = bitsFor({x0, x1, y0, y1});
        ubits(n, 5);
        sbits(x0, n);
        sbits(x1, n);
        sbits(y0, n);
        sbits(y1, n);
        align();
    }
    // Matrix with scale (16.16 fixed) and translation in twips; no rotation.
    void matrix(double sx = 1, double sy = 1, int32_t tx = 0, int32_t ty = 0) {
        bool hasScale = sx != 1 || sy != 1;
        bit(hasScale);
        if (hasScale) {
            int32_t a = static_cast<int32_t>(sx * 65536), d = static_cast<int32_t>(sy * 65536);
            unsigned n = bitsFor({a, d});
            ubits(n, 5);
            sbits(a, n);
            sbits(d, n);
        }
        bit(false);
        unsigned n = (tx || ty) ? bitsFor({tx, ty}) : 0;
        ubits(n, 5);
        if (n) {
            sbits(tx, n);
            sbits(ty, n);
        }
        align();
    }
    Bytes take() {
        align();
        return std::move(out_);
    }
    const Bytes& bytes() const { return out_; }

  private:
    void flushByte() {
        out_.push_back(cur_);
        cur_ = 0;
        count_ = 0;
    }
    Bytes out_;
    uint8_t cur_ = 0;
    unsigned count_ = 0;
};

// Shape records with 4-bit style indices; edges are given relative to the pen as the format has them.
class Records {
  public:
    BitWriter w;
    Records(unsigned fillBits = 4, unsigned lineBits = 4) : fb_(fillBits), lb_(lineBits) {
        w.ubits(fb_, 4);
        w.ubits(lb_, 4);
    }
    // A style change: -1 leaves a style unchanged.
    Records& style(int fill0, int fill1, int line, bool move = false, int32_t x = 0, int32_t y = 0) {
        w.bit(false);
        w.bit(false);  // no new styles
        w.bit(line >= 0);
        w.bit(fill1 >= 0);
        w.bit(fill0 >= 0);
        w.bit(move);
        if (move) {
            unsigned n = BitWriter::bitsFor({x, y});
            w.ubits(n, 5);
            w.sbits(x, n);
            w.sbits(y, n);
        }
        if (fill0 >= 0) w.ubits(static_cast<uint32_t>(fill0), fb_);
        if (fill1 >= 0) w.ubits(static_cast<uint32_t>(fill1), fb_);
        if (line >= 0) w.ubits(static_cast<uint32_t>(line), lb_);
        return *this;
    }
    Records& moveTo(int32_t x, int32_t y) { return style(-1, -1, -1, true, x, y); }
    Records& line(int32_t dx, int32_t dy) {
        unsigned n = std::max(2u, BitWriter::bitsFor({dx, dy}));
        w.bit(true);
        w.bit(true);
        w.ubits(n - 2, 4);
        w.bit(true);  // general line
        w.sbits(dx, n);
        w.sbits(dy, n);
        return *this;
    }
    Records& curve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
        unsigned n = std::max(2u, BitWriter::bitsFor({cdx, cdy, adx, ady}));
        w.bit(true);
        w.bit(false);
        w.ubits(n - 2, 4);
        w.sbits(cdx, n);
        w.sbits(cdy, n);
        w.sbits(adx, n);
        w.sbits(ady, n);
        return *this;
    }
    Bytes end() {
        w.ubits(0, 6);
        return w.take();
    }

  private:
    unsigned fb_, lb_;
};

inline Bytes tag(uint16_t code, const Bytes& body, bool longForm = false) {
    BitWriter w;
    if (body.size() < 0x3f && !longForm) {
        w.u16(static_cast<uint16_t>((code << 6) | body.size()));
    } else {
        w.u16(static_cast<uint16_t>((code << 6) | 0x3f));
        w.u32(static_cast<uint32_t>(body.size()));
    }
    w.raw(body);
    return w.take();
}

// An uncompressed movie around `tags` (End appended unless told otherwise).
inline Bytes movie(const std::vector<Bytes>& tags, int widthPx = 100, int heightPx = 100, uint16_t frames = 1,
                   uint8_t version = 10, bool withEnd = true) {
    BitWriter body;
    body.rect(0, widthPx * 20, 0, heightPx * 20);
    body.u16(24 << 8);  // 24 fps
    body.u16(frames);
    for (const Bytes& t : tags) body.raw(t);
    if (withEnd) body.raw(tag(0, {}));
    Bytes b = body.take();
    BitWriter w;
    w.u8('F');
    w.u8('W');
    w.u8('S');
    w.u8(version);
    w.u32(static_cast<uint32_t>(b.size() + 8));
    w.raw(b);
    return w.take();
}

// DefineShape3 body: id, bounds, solid RGBA fills, lines (width + RGBA), then `records`.
struct SolidFill {
    uint8_t r, g, b, a;
};
struct SolidLine {
    uint16_t width;
    uint8_t r, g, b, a;
};
inline Bytes defineShape3(uint16_t id, const std::vector<SolidFill>& fills,
                          const std::vector<SolidLine>& lines, const Bytes& records,
                          int32_t boundsMax = 2000) {
    BitWriter w;
    w.u16(id);
    w.rect(0, boundsMax, 0, boundsMax);
    w.u8(static_cast<uint8_t>(fills.size()));
    for (const auto& f : fills) {
        w.u8(0x00);
        w.rgba(f.r, f.g, f.b, f.a);
    }
    w.u8(static_cast<uint8_t>(lines.size()));
    for (const auto& l : lines) {
        w.u16(l.width);
        w.rgba(l.r, l.g, l.b, l.a);
    }
    w.raw(records);
    return w.take();
}

// PlaceObject2 of a new character with a translation in twips.
inline Bytes placeObject2(uint16_t id, uint16_t depth, int32_t tx = 0, int32_t ty = 0) {
    BitWriter w;
    w.u8(0x06);  // hasMatrix | hasCharacter
    w.u16(depth);
    w.u16(id);
    w.matrix(1, 1, tx, ty);
    return w.take();
}

}  // namespace moviebuild
