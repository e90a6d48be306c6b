// Bounds-checked reading of SWF bytes. Every read of the format goes through `Reader::need`, which
// throws ParseError with one message when a read would pass the end; nothing reads past a buffer.
// A Reader borrows its bytes: the caller keeps them alive while it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "swf/types.h"

namespace swf {

// A malformed movie. The movie loader adds the tag's code, name and file offset to the message.
class ParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit Reader(const std::vector<uint8_t>& bytes) : Reader(bytes.data(), bytes.size()) {}

    size_t position() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ >= size_; }
    const uint8_t* current() const { return data_ + pos_; }

    // Byte-aligned reads (little-endian); each discards pending bits first.
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int16_t s16() { return static_cast<int16_t>(u16()); }
    int32_t s32() { return static_cast<int32_t>(u32()); }
    float f32();
    double f64();      // AVM1 order: high word first, then low word
    double fixed8();   // 8.8 signed
    double fixed16();  // 16.16 signed
    uint32_t encodedU32();
    // Zero-terminated string; throws when the terminator is missing.
    std::string cstring();
    // `n` bytes as a sub-reader limited to them; the parent moves past them.
    Reader sub(size_t n);
    std::vector<uint8_t> bytes(size_t n);
    std::vector<uint8_t> rest() { return bytes(remaining()); }
    void skip(size_t n);

    // Bit reads (most significant bit first) over the current byte stream.
    uint32_t ubits(unsigned n);
    int32_t sbits(unsigned n);
    double fbits(unsigned n);  // signed 16.16 fixed in n bits
    bool bit() { return ubits(1) != 0; }
    void align() { bitCount_ = 0; }

    // Composite records of the format.
    Rect rect();
    Matrix matrix();
    Rgba rgb();
    Rgba rgba();
    Rgba argb();
    ColorTransform colorTransform(bool withAlpha);

    // Throws ParseError unless `n` more bytes are available.
    void need(size_t n) const;

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint32_t bitBuffer_ = 0;
    unsigned bitCount_ = 0;
};

}  // namespace swf
