#include "swfbuild/shape.h"
#include "swf_reader.h"
#include "swfbuild/stroke_font.h"

#include <gtest/gtest.h>

using namespace swfbuild;
using swfbuild::testing::BitReader;

namespace {

struct DecodedPath {
    unsigned fill0 = 0, fill1 = 0, line = 0;
    std::vector<Point> points;  // start, then every anchor
    int curves = 0;
};

struct DecodedShape {
    Rect bounds;
    std::vector<uint8_t> fillKinds;
    std::vector<uint16_t> lineWidths;
    std::vector<DecodedPath> paths;
};

// Reads a DefineShape3 body back into paths, following the pen as a player does.
DecodedShape decode(const Bytes& body) {
    DecodedShape s;
    BitReader r(body);
    r.u16();
    unsigned n = r.ubits(5);
    s.bounds.xmin = r.sbits(n);
    s.bounds.xmax = r.sbits(n);
    s.bounds.ymin = r.sbits(n);
    s.bounds.ymax = r.sbits(n);
    unsigned fills = r.u8();
    for (unsigned i = 0; i < fills; ++i) {
        const uint8_t kind = static_cast<uint8_t>(r.u8());
        s.fillKinds.push_back(kind);
        if (kind == 0) {
            for (int k = 0; k < 4; ++k) r.u8();
            continue;
        }
        // matrix
        if (r.ubits(1)) {
            unsigned m = r.ubits(5);
            r.ubits(2 * m);
        }
        if (r.ubits(1)) {
            unsigned m = r.ubits(5);
            r.ubits(2 * m);
        }
        unsigned t = r.ubits(5);
        r.ubits(2 * t);
        const unsigned stops = r.u8() & 0x0F;
        for (unsigned k = 0; k < stops * 5; ++k) r.u8();
    }
    unsigned lines = r.u8();
    for (unsigned i = 0; i < lines; ++i) {
        s.lineWidths.push_back(static_cast<uint16_t>(r.u16()));
        for (int k = 0; k < 4; ++k) r.u8();
    }
    r.align();
    const unsigned fillBits = r.ubits(4), lineBits = r.ubits(4);
    Point pen;
    for (;;) {
        if (r.ubits(1) == 0) {
            const unsigned flags = r.ubits(5);
            if (flags == 0) break;
            EXPECT_FALSE(flags & 0x10) << "no new styles expected";
            DecodedPath p = s.paths.empty() ? DecodedPath{} : s.paths.back();
            p.points.clear();
            p.curves = 0;
            if (flags & 0x01) {
                const unsigned mb = r.ubits(5);
                pen.x = r.sbits(mb);
                pen.y = r.sbits(mb);
            }
            if (flags & 0x02) p.fill0 = r.ubits(fillBits);
            if (flags & 0x04) p.fill1 = r.ubits(fillBits);
            if (flags & 0x08) p.line = r.ubits(lineBits);
            p.points.push_back(pen);
            s.paths.push_back(p);
        } else if (r.ubits(1) == 1) {
            const unsigned nb = r.ubits(4) + 2;
            if (r.ubits(1)) {
                pen.x += r.sbits(nb);
                pen.y += r.sbits(nb);
            } else if (r.ubits(1)) {
                pen.y += r.sbits(nb);
            } else {
                pen.x += r.sbits(nb);
            }
            s.paths.back().points.push_back(pen);
        } else {
            const unsigned nb = r.ubits(4) + 2;
            pen.x += r.sbits(nb);
            pen.y += r.sbits(nb);
            pen.x += r.sbits(nb);
            pen.y += r.sbits(nb);
            s.paths.back().points.push_back(pen);
            s.paths.back().curves++;
        }
    }
    return s;
}

bool closed(const DecodedPath& p) {
    return p.points.front().x == p.points.back().x && p.points.front().y == p.points.back().y;
}

}  // namespace

TEST(Shape, FilledPrimitivesAreClosedWithTheirOwnFill) {
    ShapeBuilder s;
    FillStyle red;
    red.color = {255, 0, 0, 255};
    FillStyle grad;
    grad.kind = FillStyle::Linear;
    grad.stops = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
    grad.matrix = gradientBox({0, 2000, 0, 1000}, 90);
    LineStyle edge{40, {0, 0, 0, 255}};
    s.setFill(&red);
    s.rect(100, 200, 1000, 500);
    s.setFill(&grad);
    s.setLine(&edge);
    s.roundRect(0, 0, 2000, 1000, 200);
    s.setFill(&red);  // same style again: reused, not duplicated
    s.setLine(nullptr);
    s.ellipse(-500, -500, 300, 200);

    const DecodedShape d = decode(s.defineShape3(7));
    ASSERT_EQ(d.fillKinds, (std::vector<uint8_t>{0x00, 0x10}));
    ASSERT_EQ(d.lineWidths, std::vector<uint16_t>{40});
    ASSERT_EQ(d.paths.size(), 3u);
    struct Want {
        unsigned fill, line;
        size_t points;
        int curves;
    } want[] = {{1, 0, 5, 0}, {2, 1, 9, 4}, {1, 0, 9, 8}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.paths[i].fill0, want[i].fill);
        EXPECT_EQ(d.paths[i].fill1, 0u);
        EXPECT_EQ(d.paths[i].line, want[i].line);
        EXPECT_EQ(d.paths[i].points.size(), want[i].points);
        EXPECT_EQ(d.paths[i].curves, want[i].curves);
        EXPECT_TRUE(closed(d.paths[i]));
    }
    EXPECT_EQ(d.paths[0].points[2].x, 1100);
    EXPECT_EQ(d.paths[0].points[2].y, 700);
    // Bounds take in the ellipse and half of the stroke width.
    EXPECT_EQ(d.bounds.xmin, -800 - 20);
    EXPECT_EQ(d.bounds.xmax, 2000 + 20);
    EXPECT_EQ(d.bounds.ymin, -700 - 20);
    EXPECT_EQ(d.bounds.ymax, 1000 + 20);
}

TEST(Shape, EdgeTooLongToEncodeIsAnError) {
    ShapeBuilder s;
    LineStyle l;
    s.setLine(&l);
    s.moveTo({0, 0});
    s.lineTo({70000, 0});
    EXPECT_THROW(s.defineShape3(1), std::runtime_error);
}

TEST(StrokeFont, LettersBecomeOpenStrokesAndUnknownCharactersAreNamed) {
    ShapeBuilder s;
    LineStyle l;
    s.setLine(&l);
    strokeText(s, "Exit", 0, 0, 120);
    const DecodedShape d = decode(s.defineShape3(1));
    // E: 2 strokes, X: 2, I: 3, T: 2.
    EXPECT_EQ(d.paths.size(), 9u);
    for (const DecodedPath& p : d.paths) EXPECT_EQ(p.fill0, 0u);
    EXPECT_EQ(strokeTextWidth("Exit", 120), (3 * 6 + 4) * 20);
    EXPECT_LE(d.bounds.xmax - d.bounds.xmin, strokeTextWidth("Exit", 120) + l.width);
    ShapeBuilder t;
    try {
        strokeText(t, "a~", 0, 0, 120);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("'~'"), std::string::npos);
    }
}
