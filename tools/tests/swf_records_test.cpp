/*
 * Checks the SWF writer at the level of bits and bytes. Short records are compared with exact
 * bytes, while matrices and colour transforms are decoded again through BitReader, taking each
 * field width from the stream, so those tests pin values rather than widths. The file test
 * inflates the compressed form with zlib and compares it with the plain one.
 */
#include "swf_reader.h"
#include "swfbuild/swf.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace swfbuild;
using swfbuild::testing::BitReader;

TEST(Bits, SignedWidthCoversSignBit) {
    // n signed bits span -2^(n-1) to 2^(n-1) - 1, so -2 fits in 2 bits but 2 needs 3. Zero still
    // takes one.
    struct Case {
        int32_t v;
        unsigned bits;
    } cases[] = {{0, 1}, {-1, 1}, {1, 2}, {-2, 2}, {2, 3}, {-3, 3}, {11000, 15}, {-16384, 15}, {16384, 16}};
    for (const Case& c : cases) EXPECT_EQ(signedBits({c.v}), c.bits) << "value " << c.v;
}

TEST(Records, StageRectMatchesTheClassicHeader) {
    // 550 x 400 pixels, as in countless SWF headers.
    EXPECT_EQ(rectBytes({0, 11000, 0, 8000}), (Bytes{0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00}));
}

TEST(Records, MatrixRoundTripsScaleRotationAndTranslation) {
    const Matrix m = Matrix::make(2.0, 0.5, 90.0, -300, 4000);
    const Bytes b = matrixBytes(m);
    BitReader r(b);
    // The scale pair must be present even though both values round to zero, because a reader takes
    // an absent pair as 1.0.
    ASSERT_EQ(r.ubits(1), 1u);
    unsigned n = r.ubits(5);
    EXPECT_EQ(r.sbits(n), 0);  // 2 cos 90
    EXPECT_EQ(r.sbits(n), 0);  // 0.5 cos 90
    ASSERT_EQ(r.ubits(1), 1u);
    n = r.ubits(5);
    EXPECT_EQ(r.sbits(n), 2 * 65536);  // 2 sin 90: y grows with x, clockwise on screen
    EXPECT_EQ(r.sbits(n), -32768);     // -0.5 sin 90
    // Translation has no presence flag, just a width and two values.
    n = r.ubits(5);
    EXPECT_EQ(r.sbits(n), -300);
    EXPECT_EQ(r.sbits(n), 4000);
}

// Two clear flags and a zero 5-bit width make 7 bits, padded to one byte.
TEST(Records, IdentityMatrixIsOneByte) { EXPECT_EQ(matrixBytes(Matrix{}), Bytes{0x00}); }

TEST(Records, ColorTransformWritesOnlyTheTermsInUse) {
    ColorTransform c;
    EXPECT_EQ(colorTransformAlphaBytes(c).size(), 1u);  // no terms
    c.mult[3] = 128;
    const Bytes b = colorTransformAlphaBytes(c);
    BitReader r(b);
    EXPECT_EQ(r.ubits(1), 0u);  // add terms
    EXPECT_EQ(r.ubits(1), 1u);  // mult terms
    const unsigned n = r.ubits(4);
    // Multipliers are written as a group, so changing alpha alone still emits the other three at
    // 256, which is 1.0.
    EXPECT_EQ(r.sbits(n), 256);
    EXPECT_EQ(r.sbits(n), 256);
    EXPECT_EQ(r.sbits(n), 256);
    EXPECT_EQ(r.sbits(n), 128);
}

TEST(Tags, LongHeaderFromSixtyThreeBytes) {
    EXPECT_EQ(tagBytes(tag::ShowFrame, {}), (Bytes{0x40, 0x00}));
    // 62 is the longest body with the two-byte header; at 63 four length bytes are added, giving 2
    // + 4 + 63 = 69.
    EXPECT_EQ(tagBytes(tag::DoAction, Bytes(62)).size(), 64u);
    const Bytes longTag = tagBytes(tag::DoAction, Bytes(63));
    ASSERT_EQ(longTag.size(), 69u);
    EXPECT_EQ(longTag[0], (12 << 6 | 0x3F) & 0xFF);
    EXPECT_EQ(longTag[2], 63);
}

TEST(File, CompressedFileInflatesToTheUncompressedOne) {
    MovieHeader h;
    h.frame = {0, 20480, 0, 15360};
    h.frameRate = 24;
    h.frameCount = 3;
    const Bytes tags = tagBytes(tag::ShowFrame, {});
    const Bytes plain = swfFile(h, tags, false);
    const Bytes packed = swfFile(h, tags, true);
    ASSERT_EQ(std::string(plain.begin(), plain.begin() + 3), "FWS");
    ASSERT_EQ(std::string(packed.begin(), packed.begin() + 3), "CWS");
    const uint32_t len = plain[4] | plain[5] << 8 | plain[6] << 16 | plain[7] << 24;
    EXPECT_EQ(len, plain.size());
    // The length field in the compressed file also states the uncompressed size, header included.
    EXPECT_TRUE(std::equal(plain.begin() + 4, plain.begin() + 8, packed.begin() + 4));
    Bytes inflated(plain.size() - 8);
    uLongf n = inflated.size();
    // The first 8 bytes are never compressed, so inflating starts after them and yields 8 bytes
    // fewer than the plain file.
    ASSERT_EQ(uncompress(inflated.data(), &n, packed.data() + 8, packed.size() - 8), Z_OK);
    EXPECT_EQ(n, inflated.size());
    EXPECT_TRUE(std::equal(inflated.begin(), inflated.end(), plain.begin() + 8));
    // Frame rate 8.8 and count follow the rect.
    const size_t at = 8 + rectBytes(h.frame).size();
    // Little-endian order puts the fraction byte before the whole 24.
    EXPECT_EQ(plain[at], 0);
    EXPECT_EQ(plain[at + 1], 24);
    EXPECT_EQ(plain[at + 2], 3);
}
