// JPEG bitmaps: the three ways a movie stores them (shared tables, self-contained, with zlib
// alpha) decode to the same pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

#include <jpeglib.h>

#include "image_bytes.h"
#include "movie_builder.h"
#include "swf/movie.h"
#include "swf/tags.h"

using namespace moviebuild;

namespace {

// Splits a datastream into its tables (SOI .. the marker before SOF, then EOI) and the image
// (SOI, then from SOF on), the way DefineBits with JPEGTables stores it.
void splitTables(const Bytes& jpeg, Bytes& tables, Bytes& image) {
    size_t i = 2;
    while (i + 4 <= jpeg.size() && !(jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)))
        i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
    // Quantisation and Huffman tables go to the tables stream; the rest stays with the image.
    tables = {0xff, 0xd8};
    image = {0xff, 0xd8};
    for (size_t j = 2; j < i;) {
        size_t len = 2 + ((jpeg[j + 2] << 8) | jpeg[j + 3]);
        Bytes& dst = (jpeg[j + 1] == 0xdb || jpeg[j + 1] == 0xc4) ? tables : image;
        dst.insert(dst.end(), jpeg.begin() + j, jpeg.begin() + j + len);
        j += len;
    }
    tables.push_back(0xff);
    tables.push_back(0xd9);
    image.insert(image.end(), jpeg.begin() + i, jpeg.end());
}

const swf::Bitmap* bitmap(const std::shared_ptr<const swf::Movie>& m, uint16_t id) {
    const swf::Character* c = m->character(id);
    return c && c->kind == swf::Character::Kind::Bitmap ? static_cast<const swf::Bitmap*>(c) : nullptr;
}

bool near(uint32_t px, unsigned a, unsigned r, unsigned g, unsigned b) {
    auto d = [](unsigned x, unsigned y) { return x > y ? x - y : y - x; };
    return d(px >> 24, a) <= 2 && d((px >> 16) & 0xff, r) <= 3 && d((px >> 8) & 0xff, g) <= 3 &&
           d(px & 0xff, b) <= 3;
}

}  // namespace

TEST(Jpeg, TablesSelfContainedAndAlphaAllDecode) {
    Bytes jpeg = encodeJpeg(200, 100, 50);
    Bytes tables, image;
    splitTables(jpeg, tables, image);

    BitWriter bits;  // DefineBits: id, then the image without its tables
    bits.u16(1);
    bits.raw(image);
    BitWriter jpeg2;  // DefineBitsJPEG2, with the EOI/SOI pair some writers put first
    jpeg2.u16(2);
    jpeg2.raw({0xff, 0xd9, 0xff, 0xd8});
    jpeg2.raw(jpeg);
    BitWriter jpeg3;  // DefineBitsJPEG3 with alpha 128 everywhere
    jpeg3.u16(3);
    jpeg3.u32(static_cast<uint32_t>(jpeg.size()));
    jpeg3.raw(jpeg);
    jpeg3.raw(zip(Bytes(64, 128)));
    BitWriter jpeg4;  // DefineBitsJPEG4: deblocking strength, then as JPEG3
    jpeg4.u16(4);
    jpeg4.u32(static_cast<uint32_t>(jpeg.size()));
    jpeg4.u16(0);
    jpeg4.raw(jpeg);
    jpeg4.raw(zip(Bytes(64, 255)));

    std::string error;
    Bytes file = movie({tag(swf::kJPEGTables, tables), tag(swf::kDefineBits, bits.take()),
                        tag(swf::kDefineBitsJPEG2, jpeg2.take()), tag(swf::kDefineBitsJPEG3, jpeg3.take()),
                        tag(swf::kDefineBitsJPEG4, jpeg4.take())});
    auto m = swf::loadMovie(file.data(), file.size(), &error);
    ASSERT_TRUE(m) << error;
    for (uint16_t id : {1, 2, 4}) {
        const swf::Bitmap* b = bitmap(m, id);
        ASSERT_NE(b, nullptr) << id;
        EXPECT_EQ(b->width, 8);
        EXPECT_EQ(b->height, 8);
        EXPECT_TRUE(near(b->pixels.at(27), 255, 200, 100, 50)) << id << " " << std::hex << b->pixels[27];
    }
    const swf::Bitmap* a = bitmap(m, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(near(a->pixels.at(27), 128, 100, 50, 25)) << std::hex << a->pixels[27];  // premultiplied
}
