// Glyph runs and text fields land where the layout says, in their colours.
#include <gtest/gtest.h>

#include <vector>

#include "render/canvas.h"
#include "test_fonts.h"
#include "text/draw.h"

namespace {

struct Pixels {
    int w, h;
    std::vector<uint8_t> data;
    Pixels(int w_, int h_) : w(w_), h(h_), data(static_cast<size_t>(w_) * h_ * 4, 0) {}
    // Straight colour of a pixel as 0xAARRGGBB (premultiplied bytes B, G, R, A in memory).
    uint32_t at(int x, int y) const {
        const uint8_t* p = &data[static_cast<size_t>(y * w + x) * 4];
        return static_cast<uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
    }
};

const swf::Matrix kTwipsToPixels = swf::Matrix::scale(1 / 20.0, 1 / 20.0);

}  // namespace

TEST(DrawText, StaticGlyphRunLandsOnItsBaselineInItsColour) {
    // Height 1024 twips: one em unit is one twip, so the 400-unit squares are 20 px wide.
    swf::StaticText t;
    swf::TextRecord rec;
    rec.font = texttest::halfEmFont();
    rec.color = swf::Rgba{255, 0, 0, 255};
    rec.x = 200;
    rec.y = 800;
    rec.height = 1024;
    rec.glyphs = {{1, 600}, {2, 600}};  // 'a' at x 10 px, 'b' at 40 px
    t.records.push_back(rec);
    t.matrix = swf::Matrix::translate(0, 0);

    Pixels px(100, 60);
    {
        render::Canvas canvas(px.data.data(), px.w, px.h, px.w * 4);
        canvas.setQuality(render::Quality::Low);
        text::drawStaticText(canvas, t, kTwipsToPixels, swf::ColorTransform());
        swf::ColorTransform greenForRed;
        greenForRed.rMul = 0;
        greenForRed.gAdd = 255;
        // The same run moved down 15 px through the text's own matrix, recoloured by cx.
        t.matrix = swf::Matrix::translate(0, 300);
        text::drawStaticText(canvas, t, kTwipsToPixels * swf::Matrix::translate(0, 300), greenForRed);
        canvas.finish();
    }
    struct Probe {
        int x, y;
        uint32_t color;
    } probes[] = {
        {20, 30, 0xFFFF0000}, {50, 30, 0xFFFF0000},  // inside the glyphs: 20..40 px above y 40
        {5, 30, 0},           {35, 30, 0},          {20, 41, 0},
        {20, 19, 0},          {20, 58, 0xFF00FF00},  // the recoloured run, 30 px lower
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(px.at(p.x, p.y), p.color);
    }
}

TEST(DrawText, FieldDrawsBackgroundBorderAndGlyphs) {
    swf::EditText d;
    d.bounds = swf::Rect{200, 200 + 2080, 400, 400 + 2080};  // (10, 20) 104 x 104 px
    d.font = texttest::halfEmFont();
    d.fontHeight = 1024;  // 51.2 px: squares of 20 px
    d.useOutlines = true;
    d.border = true;
    d.textColor = swf::Rgba{0, 0, 255, 255};
    d.initialText = "ab";
    text::TextField f(d, nullptr);
    f.setBorderColor(0xFF0000);
    const text::Line& line = f.layout().lines[0];
    double baseline = 20 + line.baseline();  // 20 + 2 + 0.75 * 51.2

    Pixels px(130, 130);
    {
        render::Canvas canvas(px.data.data(), px.w, px.h, px.w * 4);
        canvas.setQuality(render::Quality::Low);
        text::drawTextField(canvas, f, kTwipsToPixels, swf::ColorTransform());
        canvas.finish();
    }
    int gy = static_cast<int>(baseline) - 10;
    EXPECT_EQ(px.at(12 + 10, gy), 0xFF0000FFu);       // 'a': 12..32 px
    EXPECT_EQ(px.at(12 + 25 + 10, gy), 0xFF0000FFu);  // 'b': advance 25.6 px
    EXPECT_EQ(px.at(12 + 22, gy), 0xFFFFFFFFu);       // between the glyphs: background
    EXPECT_EQ(px.at(60, static_cast<int>(baseline) + 5), 0xFFFFFFFFu);
    EXPECT_EQ(px.at(5, 60), 0u);  // outside the box
    // The border: a one-pixel red frame on the box's edge.
    int redOnLeft = 0;
    for (int x = 8; x <= 12; ++x) redOnLeft += px.at(x, 60) == 0xFFFF0000u;
    EXPECT_EQ(redOnLeft, 1);
}

TEST(DrawText, DeviceTextStaysInsideItsBox) {
    text::TextField f(10, 10, 40, 30, nullptr);
    text::FormatPatch big;
    big.font = "_sans";
    big.size = 30;
    f.setNewTextFormat(big);
    f.setText("WWWWWW");  // far wider than the box: clipped
    Pixels px(120, 60);
    {
        render::Canvas canvas(px.data.data(), px.w, px.h, px.w * 4);
        canvas.setQuality(render::Quality::Low);
        text::drawTextField(canvas, f, kTwipsToPixels, swf::ColorTransform());
        canvas.finish();
    }
    int inside = 0, outside = 0;
    for (int y = 0; y < px.h; ++y)
        for (int x = 0; x < px.w; ++x) {
            if (px.at(x, y) == 0) continue;
            (x >= 10 && x < 50 && y >= 10 && y < 40 ? inside : outside)++;
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}

// The border snaps to whole pixels as the desktop player's does: a 10 px box at (20.5, 50.5)
// outlines columns 20 and 30 and rows 50 and 60, all but its bottom-right corner. The twips to
// pixels scale may be the field's matrix or the canvas's stage transform, as the player draws.
TEST(DrawText, BorderSnapsToPixelsWithoutItsLastCorner) {
    text::TextField f(0, 0, 10, 10, nullptr);
    f.setBorder(true);
    const swf::Matrix at = swf::Matrix::translate(410, 1010);
    struct Setup {
        swf::Matrix stage, field;
    } setups[] = {{swf::Matrix(), kTwipsToPixels * at}, {kTwipsToPixels, at}};
    for (const Setup& s : setups) {
        Pixels px(40, 70);
        {
            render::Canvas canvas(px.data.data(), px.w, px.h, px.w * 4);
            canvas.setStageTransform(s.stage);
            text::drawTextField(canvas, f, s.field, swf::ColorTransform());
            canvas.finish();
        }
        const uint32_t black = 0xFF000000;
        struct Probe {
            int x, y;
            uint32_t color;
        } probes[] = {
            {20, 50, black}, {30, 50, black}, {20, 60, black}, {29, 60, black}, {30, 59, black},
            {30, 60, 0},     {19, 55, 0},     {31, 55, 0},     {25, 49, 0},     {25, 61, 0},
        };
        for (const Probe& p : probes) {
            SCOPED_TRACE("stage scale " + std::to_string(s.stage.a) + " at " + std::to_string(p.x) + "," +
                         std::to_string(p.y));
            EXPECT_EQ(px.at(p.x, p.y), p.color);
        }
    }
}

// A scaled field keeps its size in pixels: the far edge moves with the first one as that snaps. A
// 13.5 px box at (20.4, 50.4) outlines columns 20 and 33 and rows 50 and 63, not 34 as its far
// edge alone (33.9) would round.
TEST(DrawText, ScaledBorderSnapsItsFarEdgeWithItsFirst) {
    text::TextField f(0, 0, 10, 10, nullptr);
    f.setBorder(true);
    Pixels px(40, 70);
    {
        render::Canvas canvas(px.data.data(), px.w, px.h, px.w * 4);
        canvas.setStageTransform(kTwipsToPixels);
        text::drawTextField(canvas, f, swf::Matrix::translate(408, 1008) * swf::Matrix::scale(1.35, 1.35),
                            swf::ColorTransform());
        canvas.finish();
    }
    const uint32_t black = 0xFF000000;
    EXPECT_EQ(px.at(20, 55), black);
    EXPECT_EQ(px.at(33, 55), black);
    EXPECT_EQ(px.at(34, 55), 0u);
    EXPECT_EQ(px.at(25, 50), black);
    EXPECT_EQ(px.at(25, 63), black);
    EXPECT_EQ(px.at(25, 64), 0u);
}
