// The shape model and the drawing rules, on movies built in the test and drawn at low quality
// (no anti-aliasing) so every pixel is either in or out.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>

#include "../../swf/tests/image_bytes.h"
#include "../../swf/tests/movie_builder.h"
#include "budget/memory_budget.h"
#include "render/canvas.h"
#include "swf/movie.h"
#include "swf/tags.h"

using namespace moviebuild;

namespace {

// A 100x100 pixel picture; the stage transform maps twips to pixels.
struct Picture {
    static constexpr int kSize = 100;
    std::vector<uint32_t> px = std::vector<uint32_t>(kSize * kSize, 0);
    render::Canvas canvas{reinterpret_cast<uint8_t*>(px.data()), kSize, kSize, kSize * 4};
    Picture() {
        canvas.setQuality(render::Quality::Low);
        canvas.setStageTransform(swf::Matrix::scale(1 / 20.0, 1 / 20.0));
    }
    uint32_t at(int x, int y) {
        canvas.finish();
        return px[y * kSize + x];
    }
    int count(uint32_t value) {
        canvas.finish();
        return static_cast<int>(std::count(px.begin(), px.end(), value));
    }
};

constexpr uint32_t kRed = 0xffff0000, kBlue = 0xff0000ff;

std::shared_ptr<const swf::Movie> movieWith(const Bytes& defineShape3Body) {
    std::string error;
    Bytes file = movie({tag(swf::kDefineShape3, defineShape3Body)});
    auto m = swf::loadMovie(file.data(), file.size(), &error);
    EXPECT_TRUE(m) << error;
    return m;
}

const swf::Shape& shapeOf(const std::shared_ptr<const swf::Movie>& m, uint16_t id = 1) {
    return *static_cast<const swf::Shape*>(m->character(id));
}

struct Stop {
    uint8_t ratio, r, g, b, a;
};

// A DefineShape3 body: a 100-pixel square filled with one gradient (`type` 0x10 linear, 0x12
// radial) whose square is scaled by `scale` and centred at (`cx`, 1000) twips, its spread mode
// in `spread`.
Bytes gradientSquare(uint16_t id, uint8_t type, double scale, int32_t cx, std::initializer_list<Stop> stops,
                     uint8_t spread = 0) {
    BitWriter w;
    w.u16(id);
    w.rect(0, 2000, 0, 2000);
    w.u8(1);
    w.u8(type);
    w.matrix(scale, scale, cx, 1000);
    w.u8(static_cast<uint8_t>((spread << 6) | stops.size()));
    for (const Stop& s : stops) {
        w.u8(s.ratio);
        w.rgba(s.r, s.g, s.b, s.a);
    }
    w.u8(0);
    w.raw(Records()
              .style(-1, 1, -1, true, 0, 0)
              .line(2000, 0)
              .line(0, 2000)
              .line(-2000, 0)
              .line(0, -2000)
              .end());
    return w.take();
}

}  // namespace

// A square of 20x20 pixels at (20,20) drawn four ways that must all mean the same area.
TEST(ShapeModel, FillSidesAndEdgeOrderGiveTheSameSquare) {
    const int32_t a = 400, s = 400;  // twips
    struct Case {
        const char* name;
        Bytes records;
    } cases[] = {
        {"fill1 only, clockwise",
         Records().style(-1, 1, -1, true, a, a).line(s, 0).line(0, s).line(-s, 0).line(0, -s).end()},
        // Counter-clockwise with the fill on the other side.
        {"fill0 only, counter-clockwise",
         Records().style(1, -1, -1, true, a, a).line(0, s).line(s, 0).line(0, -s).line(-s, 0).end()},
        // Each edge starts a new subpath, and they come in no particular order.
        {"edges out of order", Records()
                                   .style(-1, 1, -1, true, a + s, a + s)
                                   .line(-s, 0)
                                   .moveTo(a, a)
                                   .line(s, 0)
                                   .moveTo(a, a + s)
                                   .line(0, -s)
                                   .moveTo(a + s, a)
                                   .line(0, s)
                                   .end()},
        // Half the edges give the fill as fill0 going backwards.
        {"mixed sides", Records()
                            .style(-1, 1, -1, true, a, a)
                            .line(s, 0)
                            .line(0, s)
                            .style(1, 0, -1, true, a, a)
                            .line(0, s)
                            .line(s, 0)
                            .end()},
    };
    for (const Case& c : cases) {
        auto m = movieWith(defineShape3(1, {{255, 0, 0, 255}}, {}, c.records));
        ASSERT_TRUE(m) << c.name;
        Picture p;
        p.canvas.drawShape(shapeOf(m), swf::Matrix(), swf::ColorTransform());
        EXPECT_EQ(p.count(kRed), 20 * 20) << c.name;
        EXPECT_EQ(p.at(20, 20), kRed) << c.name;
        EXPECT_EQ(p.at(39, 39), kRed) << c.name;
        EXPECT_EQ(p.at(40, 40), 0u) << c.name;
    }
}

// Edges through pixel centres: a pixel belongs to the shape on its left and top edges, not on its
// right and bottom ones, so a square from 0.5 to 20.5 pixels covers pixels 0..19 both ways and a
// diagonal through centres keeps the centres on its left side.
TEST(ShapeModel, EdgesThroughPixelCentresFollowTheTopLeftRule) {
    auto m = movieWith(defineShape3(1, {{255, 0, 0, 255}}, {},
                                    Records()
                                        .style(-1, 1, -1, true, 10, 10)
                                        .line(400, 0)
                                        .line(0, 400)
                                        .line(-400, 0)
                                        .line(0, -400)
                                        .end()));
    Picture p;
    p.canvas.drawShape(shapeOf(m), swf::Matrix(), swf::ColorTransform());
    EXPECT_EQ(p.count(kRed), 20 * 20);
    EXPECT_EQ(p.at(0, 0), kRed);
    EXPECT_EQ(p.at(19, 19), kRed);
    EXPECT_EQ(p.at(20, 10), 0u);
    EXPECT_EQ(p.at(10, 20), 0u);

    // Triangle (10,10) (410,410) (10,410) twips: its diagonal passes through every pixel centre
    // (k+0.5, k+0.5); those centres are on its right side, so they stay outside.
    auto t = movieWith(defineShape3(
        1, {{255, 0, 0, 255}}, {},
        Records().style(-1, 1, -1, true, 10, 10).line(400, 400).line(-400, 0).line(0, -400).end()));
    Picture q;
    q.canvas.drawShape(shapeOf(t), swf::Matrix(), swf::ColorTransform());
    EXPECT_EQ(q.at(5, 5), 0u);
    EXPECT_EQ(q.at(4, 5), kRed);
    EXPECT_EQ(q.count(kRed), 19 * 20 / 2);
}

// Anti-aliased coverage is the share of sample points inside: a strip over the left half of a
// pixel column covers half its samples at medium (2x2) and high (4x4) quality, none at low.
TEST(ShapeModel, CoverageCountsSamplesByQuality) {
    auto m = movieWith(defineShape3(1, {{0, 0, 0, 255}}, {},
                                    Records()
                                        .style(-1, 1, -1, true, 100, 0)
                                        .line(10, 0)
                                        .line(0, 2000)
                                        .line(-10, 0)
                                        .line(0, -2000)
                                        .end()));
    for (auto q : {render::Quality::Low, render::Quality::Medium, render::Quality::High}) {
        Picture p;
        p.canvas.setQuality(q);
        p.canvas.drawShape(shapeOf(m), swf::Matrix(), swf::ColorTransform());
        unsigned alpha = p.at(5, 50) >> 24;
        EXPECT_EQ(alpha, q == render::Quality::Low ? 0u : 128u) << static_cast<int>(q);
        EXPECT_EQ(p.at(4, 50), 0u);
        EXPECT_EQ(p.at(6, 50), 0u);
    }
}

// An outer square of style 1 with an inner square: the inner one either cuts a hole (its edges
// have style 1 on the outside only) or is filled with style 2.
TEST(ShapeModel, InnerContourMakesAHoleOrASecondFill) {
    auto outer = [](Records& r) -> Records& {
        return r.style(-1, 1, -1, true, 200, 200).line(1600, 0).line(0, 1600).line(-1600, 0).line(0, -1600);
    };
    Records hole;
    outer(hole).style(1, 0, -1, true, 600, 600).line(800, 0).line(0, 800).line(-800, 0).line(0, -800);
    Records second;
    outer(second).style(1, 2, -1, true, 600, 600).line(800, 0).line(0, 800).line(-800, 0).line(0, -800);

    auto m = movieWith(defineShape3(1, {{255, 0, 0, 255}}, {}, hole.end()));
    Picture p;
    p.canvas.drawShape(shapeOf(m), swf::Matrix(), swf::ColorTransform());
    EXPECT_EQ(p.at(15, 15), kRed);
    EXPECT_EQ(p.at(50, 50), 0u);  // the hole
    EXPECT_EQ(p.count(kRed), 80 * 80 - 40 * 40);

    auto m2 = movieWith(defineShape3(1, {{255, 0, 0, 255}, {0, 0, 255, 255}}, {}, second.end()));
    Picture q;
    q.canvas.drawShape(shapeOf(m2), swf::Matrix(), swf::ColorTransform());
    EXPECT_EQ(q.at(15, 15), kRed);
    EXPECT_EQ(q.at(50, 50), kBlue);
    EXPECT_EQ(q.count(kRed), 80 * 80 - 40 * 40);
    EXPECT_EQ(q.count(kBlue), 40 * 40);
}

// A stroke one twip wide is still one pixel wide on screen (the hairline minimum); a wide one
// scales with the object.
TEST(ShapeModel, StrokeWidthHasAOnePixelMinimum) {
    Bytes rec = Records().style(-1, -1, 1, true, 410, 210).line(0, 1000).end();
    for (uint16_t width : {uint16_t(0), uint16_t(1)}) {
        auto m = movieWith(defineShape3(1, {}, {{width, 0, 0, 255, 255}}, rec));
        Picture p;
        p.canvas.drawShape(shapeOf(m), swf::Matrix(), swf::ColorTransform());
        int inRow = 0;
        for (int x = 0; x < Picture::kSize; ++x) inRow += p.at(x, 30) == kBlue;
        EXPECT_EQ(inRow, 1) << "width " << width;
    }
    auto wide = movieWith(defineShape3(1, {}, {{80, 0, 0, 255, 255}}, rec));
    Picture p;
    p.canvas.drawShape(shapeOf(wide), swf::Matrix::scale(2, 1), swf::ColorTransform());
    int inRow = 0;
    for (int x = 0; x < Picture::kSize; ++x) inRow += p.at(x, 30) == kBlue;
    EXPECT_GE(inRow, 5);  // 4 px at scale 1, wider when scaled
}

TEST(Drawing, ColorTransformAppliesToSolidFills) {
    Bytes rec = Records()
                    .style(-1, 1, -1, true, 0, 0)
                    .line(2000, 0)
                    .line(0, 2000)
                    .line(-2000, 0)
                    .line(0, -2000)
                    .end();
    auto m = movieWith(defineShape3(1, {{200, 100, 0, 255}}, {}, rec));
    Picture p;
    swf::ColorTransform cx;
    cx.rMul = 0.5;
    cx.gAdd = 100;
    cx.aMul = 0.5;
    p.canvas.drawShape(shapeOf(m), swf::Matrix(), cx);
    uint32_t v = p.at(50, 50);
    unsigned a = v >> 24, r = (v >> 16) & 0xff, g = (v >> 8) & 0xff;
    EXPECT_NEAR(a, 128, 1);
    EXPECT_NEAR(r, 50, 1);   // 100 premultiplied by 0.5
    EXPECT_NEAR(g, 100, 1);  // 200 premultiplied by 0.5
}

// A linear gradient across the whole gradient square, scaled to the 100 pixels: dark at the left,
// light at the right; with repeat spread at half the size it starts over in the middle.
TEST(Drawing, LinearGradientSpreadModes) {
    auto gradientShape = [](double scale, int32_t centre, uint8_t spread) {
        return gradientSquare(1, 0x10, scale, centre, {{0, 0, 0, 0, 255}, {255, 255, 255, 255, 255}}, spread);
    };
    auto grey = [](uint32_t v) { return static_cast<int>(v & 0xff); };
    {
        auto m = movieWith(gradientShape(2000.0 / 32768, 1000, 0));
        Picture p;
        p.canvas.drawShape(shapeOf(m), swf::Matrix(), swf::ColorTransform());
        EXPECT_LT(grey(p.at(1, 50)), 10);
        EXPECT_NEAR(grey(p.at(50, 50)), 128, 4);
        EXPECT_GT(grey(p.at(98, 50)), 245);
    }
    {
        // Half as wide, centred at x=25 px: repeat starts dark again at x=50.
        auto m = movieWith(gradientShape(1000.0 / 32768, 500, 2));
        Picture p;
        p.canvas.drawShape(shapeOf(m), swf::Matrix(), swf::ColorTransform());
        EXPECT_GT(grey(p.at(48, 50)), 235);
        EXPECT_LT(grey(p.at(52, 50)), 20);
        EXPECT_NEAR(grey(p.at(75, 50)), 128, 6);
    }
}

// Stops whose ratios go down again: each ratio takes the first stop at or past it and the stop
// before that one; past every stop the last stop in the file shows, not the highest ratio.
TEST(Drawing, GradientStopsOutOfOrderFollowFileOrder) {
    // Ratio 0..255 across the 100 px.
    auto m = movieWith(gradientSquare(1, 0x10, 2000.0 / 32768, 1000,
                                      {{0, 255, 0, 0, 255}, {200, 0, 0, 255, 255}, {100, 0, 255, 0, 255}}));
    Picture p;
    p.canvas.drawShape(shapeOf(m), swf::Matrix(), swf::ColorTransform());
    uint32_t mid = p.at(59, 50);  // ratio ~152: three quarters from red to blue
    EXPECT_NEAR(static_cast<int>((mid >> 16) & 0xff), 64, 6);
    EXPECT_EQ((mid >> 8) & 0xff, 0u);
    EXPECT_NEAR(static_cast<int>(mid & 0xff), 191, 6);
    EXPECT_EQ(p.at(95, 50), 0xff00ff00u);  // past ratio 200: the last stop, green
}

// Flash's colours along a red-yellow-green gradient 103 pixels wide, one pixel apart from its left
// end: its ramp holds the colour at each whole ratio, rounded down, spread over 256 entries.
TEST(Drawing, GradientRampMatchesFlash) {
    auto m = movieWith(gradientSquare(1, 0x10, 4120 / 65536.0, 1030,
                                      {{0, 255, 0, 0, 255}, {42, 255, 255, 0, 255}, {93, 0, 255, 0, 255}}));
    Picture p;
    p.canvas.drawShape(shapeOf(m), swf::Matrix(), swf::ColorTransform());
    const uint32_t flash[] = {
        0xff0400, 0xff1300, 0xff2200, 0xff3100, 0xff4000, 0xff4f00, 0xff5f00, 0xff6e00, 0xff7d00, 0xff8c00,
        0xff9b00, 0xffaa00, 0xffb900, 0xffc800, 0xffd700, 0xffe600, 0xfff500, 0xfaff00, 0xeeff00, 0xe1ff00,
        0xd5ff00, 0xc8ff00, 0xbcff00, 0xafff00, 0xa3ff00, 0x97ff00, 0x8aff00, 0x7eff00, 0x71ff00, 0x65ff00,
        0x58ff00, 0x4cff00, 0x40ff00, 0x33ff00, 0x27ff00, 0x1aff00, 0x0eff00, 0x01ff00,
    };
    for (int x = 0; x < static_cast<int>(std::size(flash)); ++x) {
        uint32_t got = p.at(x, 50);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xff), static_cast<int>((flash[x] >> shift) & 0xff),
                        1)
                << "pixel " << x << " channel shift " << shift;
    }
}

// A morph shape drawn at one ratio, then another, then the first again shows each ratio's shape.
TEST(Drawing, MorphShapesFollowTheRatio) {
    BitWriter w;
    w.u16(9);
    w.rect(0, 400, 0, 400);
    w.rect(0, 2000, 0, 2000);
    BitWriter styles;
    styles.u8(1);
    styles.u8(0x00);
    styles.rgba(255, 0, 0, 255);
    styles.rgba(0, 0, 255, 255);
    styles.u8(0);
    Bytes start = Records(1, 0)
                      .style(-1, 1, -1, true, 0, 0)
                      .line(400, 0)
                      .line(0, 400)
                      .line(-400, 0)
                      .line(0, -400)
                      .end();
    Bytes end = Records(0, 0).moveTo(0, 0).line(2000, 0).line(0, 2000).line(-2000, 0).line(0, -2000).end();
    Bytes styleBytes = styles.take();
    w.u32(static_cast<uint32_t>(styleBytes.size() + start.size()));
    w.raw(styleBytes);
    w.raw(start);
    w.raw(end);
    std::string error;
    Bytes file = movie({tag(swf::kDefineMorphShape, w.take())});
    auto m = swf::loadMovie(file.data(), file.size(), &error);
    ASSERT_TRUE(m) << error;
    const auto& morph = *static_cast<const swf::MorphShape*>(m->character(9));
    render::ShapeCache cache;  // frames after each other, as a player draws them
    for (uint16_t ratio : {uint16_t(0), uint16_t(65535), uint16_t(65535), uint16_t(0)}) {
        Picture p;
        p.canvas.useCache(cache);
        p.canvas.drawMorphShape(morph, ratio, swf::Matrix(), swf::ColorTransform());
        if (ratio == 0) {
            EXPECT_EQ(p.count(kRed), 20 * 20);
        } else {
            EXPECT_EQ(p.count(kBlue), 100 * 100);
        }
    }
}

TEST(Drawing, ClipLayerMasksOnlyTheLayersUnderIt) {
    Bytes small =
        Records().style(-1, 1, -1, true, 0, 0).line(400, 0).line(0, 400).line(-400, 0).line(0, -400).end();
    Bytes big = Records()
                    .style(-1, 1, -1, true, 0, 0)
                    .line(2000, 0)
                    .line(0, 2000)
                    .line(-2000, 0)
                    .line(0, -2000)
                    .end();
    std::string error;
    Bytes file = movie({tag(swf::kDefineShape3, defineShape3(1, {{0, 255, 0, 255}}, {}, small)),
                        tag(swf::kDefineShape3, defineShape3(2, {{255, 0, 0, 255}}, {}, big))});
    auto m = swf::loadMovie(file.data(), file.size(), &error);
    ASSERT_TRUE(m) << error;
    Picture p;
    p.canvas.beginMask();
    p.canvas.drawShape(shapeOf(m, 1), swf::Matrix::translate(600, 600), swf::ColorTransform());
    p.canvas.beginMasked();
    p.canvas.drawShape(shapeOf(m, 2), swf::Matrix(), swf::ColorTransform());
    p.canvas.endMask();
    EXPECT_EQ(p.count(kRed), 20 * 20);  // the mask's colour is never drawn
    EXPECT_EQ(p.at(35, 35), kRed);
    EXPECT_EQ(p.at(10, 10), 0u);
}

// Masks nested deeper than the canvas keeps offscreen surfaces for stay balanced: the innermost
// levels stop clipping, the outer ones still clip, and nothing of the masks' own shapes shows.
TEST(Drawing, DeeplyNestedMasksStayBalanced) {
    Bytes small =
        Records().style(-1, 1, -1, true, 0, 0).line(400, 0).line(0, 400).line(-400, 0).line(0, -400).end();
    Bytes big = Records()
                    .style(-1, 1, -1, true, 0, 0)
                    .line(2000, 0)
                    .line(0, 2000)
                    .line(-2000, 0)
                    .line(0, -2000)
                    .end();
    std::string error;
    Bytes file = movie({tag(swf::kDefineShape3, defineShape3(1, {{0, 255, 0, 255}}, {}, small)),
                        tag(swf::kDefineShape3, defineShape3(2, {{255, 0, 0, 255}}, {}, big))});
    auto m = swf::loadMovie(file.data(), file.size(), &error);
    ASSERT_TRUE(m) << error;
    Picture p;
    const int levels = 200;
    for (int i = 0; i < levels; ++i) {
        p.canvas.beginMask();
        p.canvas.drawShape(shapeOf(m, 1), swf::Matrix::translate(600, 600), swf::ColorTransform());
        p.canvas.beginMasked();
        p.canvas.beginLayer();
    }
    p.canvas.drawShape(shapeOf(m, 2), swf::Matrix(), swf::ColorTransform());
    for (int i = 0; i < levels; ++i) {
        p.canvas.endLayer(swf::BlendMode::Multiply, swf::ColorTransform());
        p.canvas.endMask();
    }
    EXPECT_EQ(p.count(kRed), 20 * 20);
    EXPECT_EQ(p.count(0xff00ff00u), 0);
}

TEST(Drawing, BottomUpRowsPutTheTopOfThePictureLast) {
    Bytes rec =
        Records().style(-1, 1, -1, true, 0, 0).line(2000, 0).line(0, 200).line(-2000, 0).line(0, -200).end();
    auto m = movieWith(defineShape3(1, {{255, 0, 0, 255}}, {}, rec));
    std::vector<uint32_t> px(100 * 100, 0);
    {
        render::Canvas c(reinterpret_cast<uint8_t*>(px.data()), 100, 100, 400, true);
        c.setQuality(render::Quality::Low);
        c.setStageTransform(swf::Matrix::scale(0.05, 0.05));
        c.drawShape(shapeOf(m), swf::Matrix(), swf::ColorTransform());
    }
    EXPECT_EQ(px[99 * 100 + 50], kRed);  // the picture's top row is the memory's last
    EXPECT_EQ(px[89 * 100 + 50], 0u);
    EXPECT_EQ(px[0 * 100 + 50], 0u);
}

// Aliased pixels that an edge splits exactly in half (a one-pixel line on a whole-pixel
// coordinate) fall the same way in bottom-up memory as in top-down memory.
TEST(Drawing, BottomUpRowsRasteriseLikeTopDown) {
    Bytes rec = Records()
                    .style(-1, -1, 1, true, 200, 600)
                    .line(1200, 0)
                    .line(0, 800)
                    .line(-1200, 0)
                    .line(0, -800)
                    .end();
    auto m = movieWith(defineShape3(1, {}, {{20, 0, 0, 255, 255}}, rec));
    std::vector<uint32_t> top(100 * 100, 0), bottom(100 * 100, 0);
    for (bool bottomUp : {false, true}) {
        std::vector<uint32_t>& px = bottomUp ? bottom : top;
        render::Canvas c(reinterpret_cast<uint8_t*>(px.data()), 100, 100, 400, bottomUp);
        c.setQuality(render::Quality::Low);
        c.setStageTransform(swf::Matrix::scale(0.05, 0.05));
        c.drawShape(shapeOf(m), swf::Matrix(), swf::ColorTransform());
    }
    int differing = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) differing += top[y * 100 + x] != bottom[(99 - y) * 100 + x];
    EXPECT_EQ(differing, 0);
    EXPECT_GT(std::count(top.begin(), top.end(), kBlue), 190);  // the outline is there
}

// A 2x2 bitmap fill scaled to 10 px per texel: clipped draws it once with its edge pixels
// extended; repeating tiles it.
TEST(Drawing, BitmapFillsClipOrRepeat) {
    auto bitmapShape = [](uint8_t type) {
        BitWriter w;
        w.u16(2);
        w.rect(0, 2000, 0, 2000);
        w.u8(1);
        w.u8(type);
        w.u16(1);
        w.matrix(200, 200, 0, 0);  // a texel is 200 twips = 10 px
        w.u8(0);
        w.raw(Records()
                  .style(-1, 1, -1, true, 0, 0)
                  .line(800, 0)
                  .line(0, 800)
                  .line(-800, 0)
                  .line(0, -800)
                  .end());
        return w.take();
    };
    BitWriter bmp;  // red, blue / blue, red
    bmp.u16(1);
    bmp.u8(5);
    bmp.u16(2);
    bmp.u16(2);
    {
        Bytes raw = {255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0};
        uLongf n = compressBound(raw.size());
        Bytes z(n);
        compress(z.data(), &n, raw.data(), raw.size());
        z.resize(n);
        bmp.raw(z);
    }
    Bytes bitmapTag = tag(swf::kDefineBitsLossless2, bmp.take());
    for (uint8_t type : {uint8_t(0x43), uint8_t(0x42)}) {
        std::string error;
        Bytes file = movie({bitmapTag, tag(swf::kDefineShape3, bitmapShape(type))});
        auto m = swf::loadMovie(file.data(), file.size(), &error);
        ASSERT_TRUE(m) << error;
        Picture p;
        p.canvas.drawShape(shapeOf(m, 2), swf::Matrix(), swf::ColorTransform());
        EXPECT_EQ(p.at(5, 5), kRed);
        EXPECT_EQ(p.at(15, 5), kBlue);
        EXPECT_EQ(p.at(15, 15), kRed);
        // Past the bitmap: clipped extends the edge texel, repeating starts over.
        EXPECT_EQ(p.at(25, 5), type == 0x43 ? kBlue : kRed) << std::hex << int(type);
        EXPECT_EQ(p.at(45, 5), 0u);  // outside the shape
    }
}

// An object scaled to nothing (or to infinity) draws nothing and does not stop what comes after.
TEST(Drawing, DegenerateMatricesDrawNothingAndHarmNothing) {
    Bytes rec =
        Records().style(-1, 1, 1, true, 0, 0).line(2000, 0).line(0, 2000).line(-2000, 0).line(0, -2000).end();
    auto m = movieWith(defineShape3(1, {{255, 0, 0, 255}}, {{20, 0, 0, 255, 255}}, rec));
    Picture p;
    const double inf = std::numeric_limits<double>::infinity();
    for (const swf::Matrix& bad :
         {swf::Matrix::scale(0, 1), swf::Matrix::scale(inf, 1), swf::Matrix{std::nan(""), 0, 0, 1, 0, 0}}) {
        p.canvas.drawShape(shapeOf(m), bad, swf::ColorTransform());
        p.canvas.fillRect({0, 2000, 0, 2000}, bad, {0, 255, 0, 255});
    }
    EXPECT_EQ(p.count(0u), Picture::kSize * Picture::kSize);
    p.canvas.drawShape(shapeOf(m), swf::Matrix::scale(0.5, 0.5), swf::ColorTransform());
    EXPECT_EQ(p.at(20, 20), kRed);
}

// A mask's shape masks whatever its colours; a mask by alpha passes what its alpha says.
TEST(Drawing, MaskByShapeOrByAlpha) {
    Bytes rec = Records()
                    .style(-1, 1, -1, true, 0, 0)
                    .line(2000, 0)
                    .line(0, 2000)
                    .line(-2000, 0)
                    .line(0, -2000)
                    .end();
    auto halfBlack = movieWith(defineShape3(1, {{0, 0, 0, 128}}, {}, rec));
    auto red = movieWith(defineShape3(1, {{255, 0, 0, 255}}, {}, rec));
    for (bool byAlpha : {false, true}) {
        Picture p;
        p.canvas.beginMask(byAlpha);
        p.canvas.drawShape(shapeOf(halfBlack), swf::Matrix::scale(0.5, 0.5), swf::ColorTransform());
        p.canvas.beginMasked();
        p.canvas.drawShape(shapeOf(red), swf::Matrix(), swf::ColorTransform());
        p.canvas.endMask();
        EXPECT_NEAR(static_cast<int>(p.at(25, 25) >> 24), byAlpha ? 128 : 255, 1) << "by alpha " << byAlpha;
        EXPECT_EQ(p.at(75, 75), 0u) << "by alpha " << byAlpha;
    }
}

// A grey layer (128) over (255, 200, 100), one row per blend mode.
TEST(Drawing, BlendModesMeetWhatIsUnder) {
    Bytes rec = Records()
                    .style(-1, 1, -1, true, 0, 0)
                    .line(2000, 0)
                    .line(0, 2000)
                    .line(-2000, 0)
                    .line(0, -2000)
                    .end();
    auto grey = movieWith(defineShape3(1, {{128, 128, 128, 255}}, {}, rec));
    struct Row {
        swf::BlendMode mode;
        int r, g, b;
    };
    const Row rows[] = {
        {swf::BlendMode::Normal, 128, 128, 128},    {swf::BlendMode::Layer, 128, 128, 128},
        {swf::BlendMode::Multiply, 128, 100, 50},   {swf::BlendMode::Screen, 255, 228, 178},
        {swf::BlendMode::Lighten, 255, 200, 128},   {swf::BlendMode::Darken, 128, 128, 100},
        {swf::BlendMode::Difference, 127, 72, 28},  {swf::BlendMode::Add, 255, 255, 228},
        {swf::BlendMode::Subtract, 127, 72, 0},     {swf::BlendMode::Invert, 0, 55, 155},
        {swf::BlendMode::HardLight, 255, 200, 101}, {swf::BlendMode::Overlay, 255, 200, 100},
    };
    for (const Row& row : rows) {
        Picture p;
        p.canvas.fill({255, 200, 100, 255});
        p.canvas.beginLayer();
        p.canvas.drawShape(shapeOf(grey), swf::Matrix::scale(0.5, 0.5), swf::ColorTransform());
        p.canvas.endLayer(row.mode, swf::ColorTransform());
        uint32_t v = p.at(25, 25);
        EXPECT_NEAR(static_cast<int>((v >> 16) & 0xff), row.r, 1) << "mode " << int(row.mode);
        EXPECT_NEAR(static_cast<int>((v >> 8) & 0xff), row.g, 1) << "mode " << int(row.mode);
        EXPECT_NEAR(static_cast<int>(v & 0xff), row.b, 1) << "mode " << int(row.mode);
        EXPECT_EQ(p.at(75, 75), 0xffffc864u) << "outside the layer, mode " << int(row.mode);
    }
}

// A layer's colour transform applies to the layer as a whole: two overlapping opaque squares in a
// half-transparent layer show one even half-tone, where drawn one by one the overlap is darker.
TEST(Drawing, LayerTakesItsColourTransformAsAWhole) {
    Bytes rec = Records()
                    .style(-1, 1, -1, true, 0, 0)
                    .line(2000, 0)
                    .line(0, 2000)
                    .line(-2000, 0)
                    .line(0, -2000)
                    .end();
    auto black = movieWith(defineShape3(1, {{0, 0, 0, 255}}, {}, rec));
    swf::ColorTransform half;
    half.aMul = 0.5;
    Picture p;
    p.canvas.fill({255, 255, 255, 255});
    p.canvas.beginLayer();
    p.canvas.drawShape(shapeOf(black), swf::Matrix::scale(0.5, 0.5), swf::ColorTransform());
    p.canvas.drawShape(shapeOf(black), swf::Matrix::translate(500, 0) * swf::Matrix::scale(0.5, 0.5),
                       swf::ColorTransform());
    p.canvas.endLayer(swf::BlendMode::Layer, half);
    EXPECT_EQ(p.at(10, 10), p.at(35, 10));
    EXPECT_NEAR(static_cast<int>(p.at(35, 10) & 0xff), 128, 1);
}

// The owner's cache keeps an entry per definition drawn while the definition lives; a shape no
// shared_ptr holds (a copy on the stack) is drawn all the same and not kept.
TEST(Drawing, TheCacheKeepsWhatItDrewWhileTheDefinitionLives) {
    render::ShapeCache cache;
    auto m = movieWith(
        defineShape3(1, {{255, 0, 0, 255}}, {},
                     Records().style(-1, 1, -1, true, 0, 0).line(400, 0).line(0, 400).line(-400, 0).end()));
    for (int frame = 0; frame < 2; ++frame) {
        Picture p;
        p.canvas.useCache(cache);
        p.canvas.drawShape(shapeOf(m), swf::Matrix(), swf::ColorTransform());
        EXPECT_GT(p.count(kRed), 0) << frame;
        EXPECT_EQ(cache.size(), 1u) << frame;
    }
    swf::Shape copy = shapeOf(m);
    m.reset();
    Picture p;
    p.canvas.useCache(cache);
    EXPECT_EQ(cache.size(), 0u) << "the movie is gone";
    p.canvas.drawShape(copy, swf::Matrix(), swf::ColorTransform());
    EXPECT_GT(p.count(kRed), 0);
    EXPECT_EQ(cache.size(), 0u);
}

// What the canvas keeps of decoded pixels is charged to the memory budget: the colour-transformed
// copy of a bitmap while the canvas lives, a gradient's texture while its shape lives in the
// cache of the canvas's owner (until the first frame after the shape went). Without
// room the copy is left out (the bitmap draws nothing) and the texture is made for each draw
// instead; neither stops the movie.
TEST(Drawing, PixelsTheCanvasKeepsAreChargedOrLeftOut) {
    BitWriter bmp;
    bmp.u16(1);
    bmp.u8(5);
    bmp.u16(2);
    bmp.u16(2);
    bmp.raw(zip(Bytes(16, 255)));
    Bytes radial =
        gradientSquare(2, 0x12, 2000.0 / 32768, 1000, {{0, 255, 0, 0, 255}, {255, 0, 0, 255, 255}});
    Bytes file = movie({tag(swf::kDefineBitsLossless2, bmp.take()), tag(swf::kDefineShape3, radial)});
    swf::ColorTransform halfRed;
    halfRed.gMul = halfRed.bMul = 0;
    for (bool room : {true, false}) {
        SCOPED_TRACE(room ? "room" : "no room");
        std::string error;
        auto m = swf::loadMovie(file.data(), file.size(), &error);
        ASSERT_TRUE(m) << error;
        const auto& bitmap = *static_cast<const swf::Bitmap*>(m->character(1));
        budget::MemoryBudget budget(room ? 1u << 20 : 0);
        budget::MemoryBudget::Scope scope(&budget);
        render::ShapeCache cache;
        {
            Picture p;
            p.canvas.useCache(cache);
            p.canvas.drawBitmap(bitmap, swf::Matrix::scale(20, 20), halfRed, false);
            EXPECT_EQ(p.at(0, 0), room ? kRed : 0u);
            EXPECT_EQ(budget.used(), room ? 16u : 0u);
            p.canvas.drawShape(shapeOf(m, 2), swf::Matrix::translate(0, 400), swf::ColorTransform());
            EXPECT_NE(p.at(50, 70), 0u);  // drawn either way
            EXPECT_EQ(budget.used() > 16u, room);
        }
        EXPECT_FALSE(budget.exceeded());
        EXPECT_EQ(budget.used() > 0u, room);  // the gradient's texture stays with its shape
        m.reset();
        Picture next;
        next.canvas.useCache(cache);
        EXPECT_EQ(budget.used(), 0u);
    }
}
