// GIF data in DefineBitsJPEG2/3: the first image through its colour table, interlaced rows in
// their places, the transparent index clear, and JPEG3's alpha data not applied to it.
#include <gtest/gtest.h>

#include "image_bytes.h"
#include "movie_builder.h"
#include "swf/movie.h"
#include "swf/tags.h"

using namespace moviebuild;

namespace {

// 3x4, interlaced, colours red, green, yellow and a transparent fourth (index 3):
//   R G R
//   - R R
//   R R -
//   R Y R
const Bytes kGif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x03, 0x00, 0x04, 0x00, 0xf1, 0x00, 0x00, 0xff,
                    0x00, 0x00, 0x00, 0xff, 0x00, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                    0x01, 0x00, 0x00, 0x03, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x04, 0x00,
                    0x40, 0x02, 0x06, 0x44, 0x80, 0x33, 0x08, 0x02, 0x05, 0x00, 0x3b};

const swf::Bitmap* bitmap(const std::shared_ptr<const swf::Movie>& m, uint16_t id) {
    const swf::Character* c = m->character(id);
    return c && c->kind == swf::Character::Kind::Bitmap ? static_cast<const swf::Bitmap*>(c) : nullptr;
}

}  // namespace

TEST(Gif, FirstImageDecodesWithItsTransparency) {
    BitWriter jpeg2;
    jpeg2.u16(1);
    jpeg2.raw(kGif);
    BitWriter jpeg3;  // alpha data after a GIF is not the image's: the file's own transparency rules
    jpeg3.u16(2);
    jpeg3.u32(static_cast<uint32_t>(kGif.size()));
    jpeg3.raw(kGif);
    jpeg3.raw(zip(Bytes(12, 0)));
    BitWriter cut;  // ends inside the image data
    cut.u16(3);
    cut.raw(Bytes(kGif.begin(), kGif.begin() + 46));
    Bytes file = movie({tag(swf::kDefineBitsJPEG2, jpeg2.take()), tag(swf::kDefineBitsJPEG3, jpeg3.take()),
                        tag(swf::kDefineBitsJPEG2, cut.take())});
    std::string error;
    auto m = swf::loadMovie(file.data(), file.size(), &error);
    ASSERT_TRUE(m) << error;
    const uint32_t R = 0xffff0000, G = 0xff00ff00, Y = 0xffffff00, clear = 0;
    const std::vector<uint32_t> expected = {R, G, R, clear, R, R, R, R, clear, R, Y, R};
    for (uint16_t id : {1, 2}) {
        const swf::Bitmap* b = bitmap(m, id);
        ASSERT_NE(b, nullptr) << id;
        EXPECT_EQ(b->width, 3);
        EXPECT_EQ(b->height, 4);
        EXPECT_EQ(b->pixels, expected) << id;
    }
    const swf::Bitmap* refused = bitmap(m, 3);
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->pixels.empty());
    ASSERT_EQ(m->warnings.size(), 1u);
    EXPECT_NE(m->warnings[0].find("GIF data corrupt"), std::string::npos) << m->warnings[0];
}
