// Reading back what the writer made: a bit reader and a tag splitter, test-only.
#pragma once

#include "swfbuild/bytes.h"

#include <stdexcept>
#include <vector>

namespace swfbuild::testing {

// Holds a reference, so the Bytes passed in must outlive the reader. Bits come out most
// significant first, and reading past the end throws.
class BitReader {
  public:
    explicit BitReader(const Bytes& b, size_t at = 0) : b_(b), byte_(at) {}
    uint32_t ubits(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (byte_ >= b_.size()) throw std::out_of_range("read past the end");
            v = v << 1 | ((b_[byte_] >> (7 - bit_)) & 1);
            if (++bit_ == 8) {
                bit_ = 0;
                ++byte_;
            }
        }
        return v;
    }
    // Sign-extends by setting every bit above the field: three bits 101 read as 5, bit 2 is set,
    // and OR with ~7 gives -3. Widths run from 0 to 31.
    int32_t sbits(unsigned n) {
        const uint32_t v = ubits(n);
        if (n == 0) return 0;
        return (v & (1u << (n - 1))) ? static_cast<int32_t>(v | ~((1u << n) - 1)) : static_cast<int32_t>(v);
    }
    void align() {
        if (bit_) {
            bit_ = 0;
            ++byte_;
        }
    }
    // Whole-byte reads drop the unread bits of a partly consumed byte first.
    uint32_t u8() {
        align();
        return b_.at(byte_++);
    }
    uint32_t u16() {
        uint32_t lo = u8();
        return lo | u8() << 8;
    }
    size_t pos() const { return byte_; }

  private:
    const Bytes& b_;
    size_t byte_;
    unsigned bit_ = 0;
};

struct Tag {
    uint16_t code;
    Bytes body;
};

inline std::vector<Tag> splitTags(const Bytes& b, size_t at) {
    std::vector<Tag> tags;
    while (at + 2 <= b.size()) {
        // The low six bits hold the length and the rest the code: 40 00 gives code 1, length 0.
        const uint32_t head = b[at] | b[at + 1] << 8;
        at += 2;
        uint32_t len = head & 0x3F;
        // 0x3F is not a length but a marker that a 32-bit little-endian length follows.
        if (len == 0x3F) {
            len =
                b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
            at += 4;
        }
        if (at + len > b.size()) throw std::out_of_range("tag runs past the end");
        tags.push_back({static_cast<uint16_t>(head >> 6), Bytes(b.begin() + at, b.begin() + at + len)});
        at += len;
    }
    return tags;
}

// Offset of the first tag of an uncompressed file: after the header and its RECT.
inline size_t firstTagOffset(const Bytes& swf) {
    BitReader r(swf, 8);
    const unsigned n = r.ubits(5);
    r.ubits(4 * n);
    r.align();
    return r.pos() + 4;
}

}  // namespace swfbuild::testing
