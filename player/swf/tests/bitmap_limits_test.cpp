// Bitmaps are bounded before they decode: the size in each format's header is checked against
// the desktop player's limits (8191 pixels a side, 16,777,215 in all) and charged to the memory
// budget before any pixel is taken. A bitmap that cannot be shown is defined without pixels, the
// movie plays on, and the loader says why in one warning naming the tag.
#include <gtest/gtest.h>
#include <zlib.h>

#include "budget/memory_budget.h"
#include "image_bytes.h"
#include "movie_builder.h"
#include "swf/movie.h"
#include "swf/tags.h"

using namespace moviebuild;

namespace {

const swf::Bitmap* bitmap(const swf::Movie& m, uint16_t id) {
    const swf::Character* c = m.character(id);
    return c && c->kind == swf::Character::Kind::Bitmap ? static_cast<const swf::Bitmap*>(c) : nullptr;
}

void pngChunk(Bytes& out, const char* type, const Bytes& data) {
    BitWriter len;
    for (int s = 24; s >= 0; s -= 8) len.u8(static_cast<uint8_t>(data.size() >> s));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    uLong crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
    Bytes l = len.take();
    out.insert(out.end(), l.begin(), l.end());
    out.insert(out.end(), body.begin(), body.end());
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(crc >> s));
}

// The header of an RGBA PNG of that size and a first (empty) data chunk.
Bytes pngHeader(uint32_t w, uint32_t h) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(v >> s));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    pngChunk(png, "IHDR", ihdr);
    pngChunk(png, "IDAT", {});
    return png;
}

Bytes gifHeader(uint16_t w, uint16_t h) {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    gif.insert(gif.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
                           static_cast<uint8_t>(h >> 8), 0, 0, 0, 0x3b});
    return gif;
}

Bytes jpegTag(uint16_t id, const Bytes& image) {
    BitWriter w;
    w.u16(id);
    w.raw(image);
    return w.take();
}

// DefineBitsLossless(2) format 5 with `pixels` as its zlib data.
Bytes losslessTag(uint16_t id, uint16_t w, uint16_t h, const Bytes& data) {
    BitWriter b;
    b.u16(id);
    b.u8(5);
    b.u16(w);
    b.u16(h);
    b.raw(data);
    return b.take();
}

}  // namespace

TEST(BitmapLimits, BitmapsThatCannotBeShownAreDefinedEmptyWithAWarning) {
    Bytes jpeg = encodeJpeg(1, 2, 3);
    Bytes progressive = encodeJpeg(1, 2, 3, true);
    BitWriter shortAlpha;
    shortAlpha.u16(1);
    shortAlpha.u32(static_cast<uint32_t>(jpeg.size()));
    shortAlpha.raw(jpeg);
    shortAlpha.raw(zip(Bytes(10, 255)));  // 10 alpha values for 64 pixels
    BitWriter hugeAlpha;                  // a progressive JPEG declaring 65,500 x 65,500, with an alpha plane
    Bytes huge = withDeclaredSize(progressive, 65500, 65500);
    hugeAlpha.u16(1);
    hugeAlpha.u32(static_cast<uint32_t>(huge.size()));
    hugeAlpha.raw(huge);
    hugeAlpha.raw(zip(Bytes(64, 255)));
    struct Case {
        const char* name;
        uint16_t code;
        Bytes body;
        const char* reason;
    } cases[] = {
        {"corrupt JPEG", swf::kDefineBitsJPEG2, jpegTag(1, Bytes(jpeg.begin(), jpeg.begin() + 40)),
         "JPEG data refused"},
        {"short alpha", swf::kDefineBitsJPEG3, shortAlpha.take(), "alpha data: 10 of 64 bytes"},
        {"progressive JPEG 65,500 wide", swf::kDefineBitsJPEG2,
         jpegTag(1, withDeclaredSize(progressive, 65500, 8)), "bitmap size 65500x8 out of range"},
        {"progressive JPEG 65,500 square", swf::kDefineBitsJPEG3, hugeAlpha.take(),
         "65500x65500 out of range"},
        {"baseline JPEG over the pixel count", swf::kDefineBitsJPEG2,
         jpegTag(1, withDeclaredSize(jpeg, 4097, 4096)), "4097x4096 out of range"},
        {"PNG 8192 wide", swf::kDefineBitsJPEG2, jpegTag(1, pngHeader(8192, 1)), "8192x1 out of range"},
        {"GIF 9000 high", swf::kDefineBitsJPEG2, jpegTag(1, gifHeader(1, 9000)), "1x9000 out of range"},
        {"GIF", swf::kDefineBitsJPEG2, jpegTag(1, gifHeader(1, 1)), "GIF data holds no image"},
        {"lossless 8192 wide", swf::kDefineBitsLossless, losslessTag(1, 8192, 1, zip(Bytes(4 * 8192))),
         "8192x1 out of range"},
        {"lossless 0 high", swf::kDefineBitsLossless2, losslessTag(1, 10, 0, zip({})), "10x0 out of range"},
        {"lossless short data", swf::kDefineBitsLossless2, losslessTag(1, 2, 2, zip({255, 1, 2, 3})),
         "32-bit data: 4 of 16 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        budget::MemoryBudget budget;
        budget::MemoryBudget::Scope scope(&budget);
        Bytes file = movie(
            {tag(c.code, c.body), tag(swf::kDefineBitsLossless, losslessTag(2, 1, 1, zip({0, 9, 8, 7})))});
        std::string error;
        auto m = swf::loadMovie(file.data(), file.size(), &error);
        ASSERT_TRUE(m) << error;
        const swf::Bitmap* refused = bitmap(*m, 1);
        ASSERT_NE(refused, nullptr);
        EXPECT_TRUE(refused->pixels.empty());
        EXPECT_EQ(refused->width, 0);
        ASSERT_EQ(m->warnings.size(), 1u);
        EXPECT_NE(m->warnings[0].find(swf::tagName(c.code)), std::string::npos) << m->warnings[0];
        EXPECT_NE(m->warnings[0].find(c.reason), std::string::npos) << m->warnings[0];
        // The movie plays on: the next bitmap is there, and only its pixels stay charged.
        ASSERT_NE(bitmap(*m, 2), nullptr);
        EXPECT_EQ(bitmap(*m, 2)->pixels.at(0), 0xff090807u);
        EXPECT_EQ(budget.used(), 4u);
        m.reset();
        EXPECT_EQ(budget.used(), 0u);
    }
}

// Sixty bitmaps of 8191 x 2048 (64 MiB of pixels each) under the default budget of 256 MiB: the
// ones that fit with their inflated data decode and stay charged, the rest are refused before
// their pixels are taken, and everything is given back with the movie.
TEST(BitmapLimits, BitmapsOverTheBudgetAreRefused) {
    const uint16_t w = 8191, h = 2048;
    const size_t pixelBytes = size_t{w} * h * 4;
    Bytes data = zip(Bytes(pixelBytes, 0));
    std::vector<Bytes> tags;
    for (uint16_t id = 1; id <= 60; ++id)
        tags.push_back(tag(swf::kDefineBitsLossless2, losslessTag(id, w, h, data)));
    Bytes file = movie(tags);
    budget::MemoryBudget budget(budget::MemoryBudget::kDefaultLimit);
    budget::MemoryBudget::Scope scope(&budget);
    std::string error;
    auto m = swf::loadMovie(file.data(), file.size(), &error);
    ASSERT_TRUE(m) << error;
    size_t shown = 0;
    for (uint16_t id = 1; id <= 60; ++id) shown += !bitmap(*m, id)->pixels.empty();
    // The file being read, two bitmaps and the third one's pixels fill the budget; its inflated
    // data no longer fits.
    EXPECT_EQ(shown, 2u);
    EXPECT_EQ(budget.used(), shown * pixelBytes);
    EXPECT_LE(budget.peak(), budget.limit());
    EXPECT_TRUE(budget.exceeded());
    ASSERT_EQ(m->warnings.size(), 60 - shown);
    for (const std::string& line : m->warnings)
        EXPECT_NE(line.find("does not fit the movie's memory budget"), std::string::npos) << line;
    m.reset();
    EXPECT_EQ(budget.used(), 0u);
}
