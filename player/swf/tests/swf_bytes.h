// Byte and bit builders for SWF bodies made inside tests, and a movie around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace swftest {

// Little-endian bytes with MSB-first bit fields, as the format writes them.
class Bytes {
  public:
    Bytes& u8(uint32_t v) {
        align();
        out_.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& u16(uint32_t v) {
        u8(v & 0xFF);
        return u8((v >> 8) & 0xFF);
    }
    Bytes& u32(uint32_t v) {
        u16(v & 0xFFFF);
        return u16(v >> 16);
    }
    Bytes& str(const std::string& s) {
        for (char c : s) u8(static_cast<uint8_t>(c));
        return u8(0);
    }
    Bytes& raw(const std::vector<uint8_t>& b) {
        align();
        out_.insert(out_.end(), b.begin(), b.end());
        return *this;
    }
    Bytes& ubits(unsigned n, uint32_t v) {
        for (unsigned i = n; i-- > 0;) {
            if (bitPos_ == 0) out_.push_back(0);
            if ((v >> i) & 1) out_.back() |= static_cast<uint8_t>(0x80 >> bitPos_);
            bitPos_ = (bitPos_ + 1) % 8;
        }
        return *this;
    }
    Bytes& sbits(unsigned n, int32_t v) {
        return ubits(n, static_cast<uint32_t>(v) & ((n >= 32) ? ~0u : ((1u << n) - 1)));
    }
    Bytes& align() {
        bitPos_ = 0;
        return *this;
    }
    // RECT with 16-bit fields.
    Bytes& rect(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
        align();
        ubits(5, 16).sbits(16, xMin).sbits(16, xMax).sbits(16, yMin).sbits(16, yMax);
        return align();
    }
    // MATRIX with a translation only.
    Bytes& translate(int32_t x, int32_t y) {
        align();
        ubits(1, 0).ubits(1, 0).ubits(5, 16).sbits(16, x).sbits(16, y);
        return align();
    }
    Bytes& identity() {
        align();
        ubits(1, 0).ubits(1, 0).ubits(5, 0);
        return align();
    }
    const std::vector<uint8_t>& data() const { return out_; }
    size_t size() const { return out_.size(); }

  private:
    std::vector<uint8_t> out_;
    unsigned bitPos_ = 0;
};

// A glyph outline: a closed square of side `s` em units from (0,0) up to (s,-s), fill style 1.
inline std::vector<uint8_t> squareGlyph(int32_t s) {
    Bytes b;
    b.ubits(4, 1).ubits(4, 0);                                                        // fill bits, line bits
    b.ubits(1, 0).ubits(5, 0x05).ubits(5, 16).sbits(16, 0).sbits(16, 0).ubits(1, 1);  // move, fill1=1
    auto line = [&](int32_t dx, int32_t dy) {
        b.ubits(1, 1).ubits(1, 1).ubits(4, 14).ubits(1, 1).sbits(16, dx).sbits(16, dy);
    };
    line(s, 0);
    line(0, -s);
    line(-s, 0);
    line(0, s);
    b.ubits(1, 0).ubits(5, 0);  // end
    return b.align().data();
}

inline std::vector<uint8_t> tag(uint16_t code, const std::vector<uint8_t>& body) {
    Bytes b;
    b.u16(static_cast<uint16_t>(code << 6 | 0x3F)).u32(static_cast<uint32_t>(body.size())).raw(body);
    return b.data();
}

// An uncompressed movie of `version` with a 550x400 stage and the given tags, ended by End.
inline std::vector<uint8_t> movie(uint8_t version, const std::vector<std::vector<uint8_t>>& tags) {
    Bytes body;
    body.rect(0, 11000, 0, 8000).u16(12 << 8).u16(1);
    for (const auto& t : tags) body.raw(t);
    body.u16(0);
    Bytes file;
    file.u8('F').u8('W').u8('S').u8(version).u32(static_cast<uint32_t>(body.size() + 8)).raw(body.data());
    return file.data();
}

}  // namespace swftest
