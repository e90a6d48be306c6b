#include "swfbuild/bytes.h"

#include <cstring>

namespace swfbuild {

void ByteWriter::u16(uint32_t v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
}

void ByteWriter::u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
}

void ByteWriter::f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
}

void ByteWriter::f64Swapped(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    u32(static_cast<uint32_t>(bits >> 32));
    u32(static_cast<uint32_t>(bits));
}

void ByteWriter::cstr(const std::string& s) {
    b_.insert(b_.end(), s.begin(), s.end());
    u8(0);
}

void ByteWriter::patchU16(size_t at, uint32_t v) {
    b_.at(at) = v & 0xFF;
    b_.at(at + 1) = (v >> 8) & 0xFF;
}

void BitWriter::ubits(unsigned n, uint32_t v) {
    for (unsigned i = n; i-- > 0;) {
        if (used_ == 0) b_.push_back(0);
        if ((v >> i) & 1) b_.back() |= static_cast<uint8_t>(0x80 >> used_);
        used_ = (used_ + 1) & 7;
    }
}

void BitWriter::align() { used_ = 0; }

Bytes BitWriter::take() {
    used_ = 0;
    return std::move(b_);
}

unsigned signedBits(std::initializer_list<int32_t> values) {
    unsigned n = 1;
    for (int32_t v : values) {
        // A value needs its magnitude bits plus one sign bit.
        uint32_t m = v < 0 ? static_cast<uint32_t>(~v) : static_cast<uint32_t>(v);
        unsigned bits = unsignedBits(m) + 1;
        if (m == 0) bits = 1;
        if (bits > n) n = bits;
    }
    return n;
}

unsigned unsignedBits(uint32_t v) {
    unsigned n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

}  // namespace swfbuild
