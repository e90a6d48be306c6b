// Little-endian byte and bit writers for SWF records.
// Owns: nothing outside itself; callers take the bytes with take()/bytes().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace swfbuild {

using Bytes = std::vector<uint8_t>;

class ByteWriter {
  public:
    void u8(uint32_t v) { b_.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v);
    void s16(int32_t v) { u16(static_cast<uint32_t>(v) & 0xFFFF); }
    void u32(uint32_t v);
    void f32(float v);
    // SWF's push double: the high 32-bit word first, each word little-endian.
    void f64Swapped(double v);
    void cstr(const std::string& s);  // zero-terminated
    void bytes(const Bytes& more) { b_.insert(b_.end(), more.begin(), more.end()); }
    void patchU16(size_t at, uint32_t v);
    size_t size() const { return b_.size(); }
    const Bytes& bytes() const { return b_; }
    Bytes take() { return std::move(b_); }

  private:
    Bytes b_;
};

// Bits are written most significant first, as SWF bit fields are.
class BitWriter {
  public:
    void ubits(unsigned n, uint32_t v);
    void sbits(unsigned n, int32_t v) { ubits(n, static_cast<uint32_t>(v)); }
    void flag(bool v) { ubits(1, v ? 1 : 0); }
    void align();  // pad the current byte with zero bits
    Bytes take();

  private:
    Bytes b_;
    unsigned used_ = 0;  // bits used in the last byte, 0 when aligned
};

// Bits a signed field needs to hold every value given (at least 1).
unsigned signedBits(std::initializer_list<int32_t> values);
unsigned unsignedBits(uint32_t v);

}  // namespace swfbuild
