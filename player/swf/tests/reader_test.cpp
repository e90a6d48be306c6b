// The bounds-checked reader: bit fields, fixed-point values, records, and one error for every
// read past the end.
#include <gtest/gtest.h>

#include "movie_builder.h"
#include "swf/reader.h"

using moviebuild::BitWriter;
using swf::ParseError;
using swf::Reader;

TEST(Reader, BitFieldsSignExtendAndRealign) {
    BitWriter w;
    // The writer takes the value first and the width second. The fields 101, 1101 and 1 fill
    // exactly one byte, 0xBB, so the u16 starts at the second byte.
    w.ubits(5, 3);
    w.sbits(-3, 4);
    w.ubits(1, 1);
    w.u16(0xbeef);  // byte reads start on the next byte
    auto bytes = w.take();
    Reader r(bytes);
    EXPECT_EQ(r.ubits(3), 5u);
    EXPECT_EQ(r.sbits(4), -3);
    EXPECT_TRUE(r.bit());
    EXPECT_EQ(r.u16(), 0xbeef);
    EXPECT_TRUE(r.atEnd());
}

TEST(Reader, RecordsRoundTrip) {
    BitWriter w;
    w.rect(-40, 11000, 7, 8000);
    w.matrix(2.5, 0.5, -300, 1234);
    auto bytes = w.take();
    Reader r(bytes);
    swf::Rect rc = r.rect();
    EXPECT_EQ(rc.xMin, -40);
    EXPECT_EQ(rc.xMax, 11000);
    EXPECT_EQ(rc.yMin, 7);
    EXPECT_EQ(rc.yMax, 8000);
    swf::Matrix m = r.matrix();
    EXPECT_DOUBLE_EQ(m.a, 2.5);
    EXPECT_DOUBLE_EQ(m.d, 0.5);
    // The writer was given only scale and translation, so the skew term has to read back as zero.
    EXPECT_DOUBLE_EQ(m.b, 0);
    EXPECT_DOUBLE_EQ(m.tx, -300);
    EXPECT_DOUBLE_EQ(m.ty, 1234);
    EXPECT_TRUE(r.atEnd());
}

TEST(Reader, ColorTransformWithAlpha) {
    BitWriter w;
    w.bit(true);  // add
    w.bit(true);  // multiply
    // This 4-bit count gives the width of each term that follows. Eleven signed bits span -1024 to
    // 1023, enough for 512 and -255.
    w.ubits(11, 4);
    // Multipliers come before the add terms and are 8.8 fixed point, so 128 reads as 128 / 256 =
    // 0.5.
    for (int v : {128, 256, 512, 64}) w.sbits(v, 11);
    for (int v : {-10, 20, 0, -255}) w.sbits(v, 11);
    auto bytes = w.take();
    Reader r(bytes);
    swf::ColorTransform cx = r.colorTransform(true);
    EXPECT_DOUBLE_EQ(cx.rMul, 0.5);
    EXPECT_DOUBLE_EQ(cx.bMul, 2.0);
    EXPECT_DOUBLE_EQ(cx.aMul, 0.25);
    EXPECT_DOUBLE_EQ(cx.rAdd, -10);
    EXPECT_DOUBLE_EQ(cx.aAdd, -255);
    // Each channel is multiplied, then offset: red is 200 * 0.5 - 10 = 90, and blue is 200 * 2 =
    // 400 before the clamp.
    swf::Rgba c = cx.apply({200, 100, 200, 255});
    EXPECT_EQ(c.r, 90);
    EXPECT_EQ(c.g, 120);
    EXPECT_EQ(c.b, 255);  // clamped
    EXPECT_EQ(c.a, 0);    // 63.75 - 255 clamps to 0
}

// Every kind of read fails the same way at the end of its data, and leaves nothing half-read.
TEST(Reader, EveryReadStopsAtTheEnd) {
    // The top five bits of 0xf1 are 11110, or 30, so the rect needs 5 + 4 * 30 = 125 bits and only
    // 24 exist. No byte is zero, so cstring finds no terminator either.
    const uint8_t three[] = {0xf1, 2, 3};  // a rect of 30-bit fields
    struct Case {
        const char* name;
        void (*read)(Reader&);
    } cases[] = {
        {"u32", [](Reader& r) { r.u32(); }},         {"f64", [](Reader& r) { r.f64(); }},
        {"bytes", [](Reader& r) { r.bytes(4); }},    {"sub", [](Reader& r) { r.sub(4); }},
        {"skip", [](Reader& r) { r.skip(4); }},      {"bits", [](Reader& r) { r.ubits(25); }},
        {"cstring", [](Reader& r) { r.cstring(); }}, {"rect", [](Reader& r) { r.rect(); }},
    };
    for (const Case& c : cases) {
        Reader r(three, sizeof three);
        try {
            c.read(r);
            ADD_FAILURE() << c.name << " read past the end without an error";
        } catch (const ParseError& e) {
            // Checking the text keeps a ParseError raised for some other reason from passing.
            EXPECT_NE(std::string(e.what()).find("past end"), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
    Reader r(three, sizeof three);
    r.skip(1);
    Reader s = r.sub(2);
    // The skip drops 0xf1, leaving 2 and 3, read low byte first.
    EXPECT_EQ(s.u16(), 0x0302);
    EXPECT_THROW(s.u8(), ParseError);  // a sub-reader is limited to its own bytes
}

TEST(Reader, CStringNeedsItsTerminator) {
    const uint8_t ok[] = {'h', 'i', 0, 'x'};
    Reader r(ok, sizeof ok);
    EXPECT_EQ(r.cstring(), "hi");
    // Reading 'x' next shows that cstring consumed the zero without returning it.
    EXPECT_EQ(r.u8(), 'x');
    const uint8_t bad[] = {'h', 'i'};
    Reader b(bad, sizeof bad);
    EXPECT_THROW(b.cstring(), ParseError);
}
