// Movies built in the test: container formats, the tag loop's errors, and the definitions and
// control tags that the player reads from them.
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include "budget/memory_budget.h"
#include "image_bytes.h"
#include "movie_builder.h"
#include "swf/movie.h"
#include "swf/tags.h"

using namespace moviebuild;

namespace {

std::shared_ptr<const swf::Movie> load(const Bytes& b, std::string* error = nullptr) {
    std::string e;
    auto m = swf::loadMovie(b.data(), b.size(), &e);
    if (error) *error = e;
    return m;
}

Bytes compressCws(const Bytes& fws) {
    uLongf n = compressBound(fws.size() - 8);
    Bytes out(fws.begin(), fws.begin() + 8);
    out[0] = 'C';
    out.resize(8 + n);
    EXPECT_EQ(compress(out.data() + 8, &n, fws.data() + 8, fws.size() - 8), Z_OK);
    out.resize(8 + n);
    return out;
}

Bytes compressZws(const Bytes& fws) {
    lzma_options_lzma opts;
    lzma_lzma_preset(&opts, 6);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t props[5];
    EXPECT_EQ(lzma_properties_encode(filters, props), LZMA_OK);
    lzma_stream s = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_encoder(&s, filters), LZMA_OK);
    Bytes data(fws.size() + 1024);
    s.next_in = fws.data() + 8;
    s.avail_in = fws.size() - 8;
    s.next_out = data.data();
    s.avail_out = data.size();
    EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
    data.resize(data.size() - s.avail_out);
    lzma_end(&s);
    BitWriter w;
    w.u8('Z');
    w.u8('W');
    w.u8('S');
    w.u8(fws[3]);
    w.raw(Bytes(fws.begin() + 4, fws.begin() + 8));
    w.u32(static_cast<uint32_t>(data.size()));
    w.raw(Bytes(props, props + 5));
    w.raw(data);
    return w.take();
}

Bytes square(int32_t s) {
    return Records().style(-1, 1, -1, true, 0, 0).line(s, 0).line(0, s).line(-s, 0).line(0, -s).end();
}

Bytes simpleMovie() {
    BitWriter bg;
    bg.rgb(10, 20, 30);
    return movie({tag(swf::kSetBackgroundColor, bg.take()),
                  tag(swf::kDefineShape3, defineShape3(1, {{255, 0, 0, 255}}, {}, square(400))),
                  tag(swf::kPlaceObject2, placeObject2(1, 1, 100, 200)), tag(swf::kShowFrame, {})},
                 320, 240, 1);
}

}  // namespace

TEST(Container, AllThreeSignaturesGiveTheSameMovie) {
    Bytes fws = simpleMovie();
    for (const Bytes& file : {fws, compressCws(fws), compressZws(fws)}) {
        SCOPED_TRACE(std::string(1, static_cast<char>(file[0])) + "WS");
        std::string error;
        auto m = load(file, &error);
        ASSERT_TRUE(m) << error;
        EXPECT_EQ(m->header.signature, static_cast<char>(file[0]));
        EXPECT_EQ(m->header.version, 10);
        EXPECT_EQ(m->header.stage.width(), 320 * 20);
        EXPECT_EQ(m->header.stage.height(), 240 * 20);
        EXPECT_DOUBLE_EQ(m->header.frameRate, 24.0);
        EXPECT_EQ(m->header.frameCount, 1);
        ASSERT_TRUE(m->backgroundColor);
        EXPECT_EQ(*m->backgroundColor, (swf::Rgba{10, 20, 30, 255}));
        ASSERT_NE(m->character(1), nullptr);
        EXPECT_EQ(m->character(1)->kind, swf::Character::Kind::Shape);
        ASSERT_EQ(m->timeline.frames.size(), 1u);
        ASSERT_EQ(m->timeline.frames[0].tags.size(), 1u);
        const auto& p = std::get<swf::PlaceObject>(m->timeline.frames[0].tags[0]);
        EXPECT_EQ(p.depth, 1);
        EXPECT_EQ(*p.characterId, 1);
        EXPECT_DOUBLE_EQ(p.matrix->tx, 100);
        EXPECT_DOUBLE_EQ(p.matrix->ty, 200);
    }
}

// Malformed files: each is rejected with a message that says what and where, never read past.
TEST(Container, MalformedMoviesAreRejectedWithTheTagNamed) {
    Bytes good = simpleMovie();
    Bytes truncatedShape = good;
    // Cut the file inside the DefineShape3 body and fix the header length: the tag's declared
    // length then runs past the end of the file.
    truncatedShape.resize(40);
    Bytes shapeTooShort = movie({tag(swf::kDefineShape3, Bytes{1, 0, 0x50})});  // id, then half a rect
    Bytes badZlib = compressCws(good);
    for (size_t i = 10; i < badZlib.size(); ++i) badZlib[i] ^= 0x5a;
    Bytes shortHeader = {'F', 'W', 'S', 10, 20, 0, 0, 0, 0x50};
    Bytes placeCut = movie({tag(swf::kPlaceObject2, Bytes{0x06, 1, 0})});  // character id missing

    struct Case {
        const char* name;
        Bytes file;
        const char* expected;
    } cases[] = {
        {"bad signature", Bytes{'G', 'W', 'S', 10, 8, 0, 0, 0, 0}, "bad signature"},
        {"too short", Bytes{'F', 'W', 'S'}, "too short"},
        {"tag longer than file", truncatedShape, "DefineShape3 (32) at offset"},
        {"truncated tag body", shapeTooShort, "DefineShape3 (32) at offset 19: read past end"},
        {"truncated place", placeCut, "PlaceObject2 (26)"},
        {"bad zlib", badZlib, "CWS: zlib data corrupt"},
        {"truncated header", shortHeader, "SWF header"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(load(c.file, &error)) << c.name;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": got \"" << error << "\"";
    }
}

TEST(Container, TagLongerThanFileSaysHowMuchIsLeft) {
    Bytes b = movie({tag(swf::kDoAction, Bytes(10, 0), true)}, 100, 100, 1, 10, false);
    b.resize(b.size() - 4);  // the DoAction claims 10 bytes, 6 remain
    std::string error;
    EXPECT_FALSE(load(b, &error));
    EXPECT_NE(error.find("DoAction (12)"), std::string::npos) << error;
    EXPECT_NE(error.find("length 10 exceeds the 6 bytes left"), std::string::npos) << error;
}

TEST(Movie, UnknownTagsAreKeptAndSkipped) {
    Bytes b = movie({tag(1000 & 0x3ff, Bytes{1, 2, 3}),
                     tag(swf::kDefineShape3, defineShape3(7, {{0, 0, 0, 255}}, {}, square(20))),
                     tag(swf::kShowFrame, {})});
    std::string error;
    auto m = load(b, &error);
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->otherTags.size(), 1u);
    EXPECT_EQ(m->otherTags[0].code, 1000 & 0x3ff);
    EXPECT_EQ(m->otherTags[0].body, (Bytes{1, 2, 3}));
    EXPECT_NE(m->character(7), nullptr);
    EXPECT_STREQ(swf::tagName(m->otherTags[0].code), "Unknown");
}

TEST(Movie, ShapeRecordsBecomeAbsoluteEdgesWithStyles) {
    Bytes rec = Records().style(-1, 1, 1, true, 100, 50).line(200, 0).curve(50, 50, -50, 50).end();
    Bytes b = movie({tag(swf::kDefineShape3, defineShape3(3, {{1, 2, 3, 4}}, {{20, 9, 8, 7, 6}}, rec))});
    std::string error;
    auto m = load(b, &error);
    ASSERT_TRUE(m) << error;
    const auto& s = *static_cast<const swf::Shape*>(m->character(3));
    EXPECT_EQ(s.version, 3);
    ASSERT_EQ(s.fills.size(), 1u);
    EXPECT_EQ(s.fills[0].color, (swf::Rgba{1, 2, 3, 4}));
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].width, 20);
    EXPECT_EQ(s.lines[0].color, (swf::Rgba{9, 8, 7, 6}));
    ASSERT_EQ(s.records.size(), 3u);
    const auto& sc = std::get<swf::StyleChange>(s.records[0]);
    EXPECT_TRUE(sc.hasMove);
    EXPECT_EQ(sc.moveX, 100);
    EXPECT_EQ(sc.fill1, 1u);
    EXPECT_FALSE(sc.hasFill0);
    const auto& e1 = std::get<swf::Edge>(s.records[1]);
    EXPECT_FALSE(e1.curve);
    EXPECT_EQ(e1.toX, 300);
    EXPECT_EQ(e1.toY, 50);
    const auto& e2 = std::get<swf::Edge>(s.records[2]);
    EXPECT_TRUE(e2.curve);
    EXPECT_EQ(e2.controlX, 350);
    EXPECT_EQ(e2.controlY, 100);
    EXPECT_EQ(e2.toX, 300);
    EXPECT_EQ(e2.toY, 150);
}

TEST(Movie, GradientAndLineStyle2OfDefineShape4) {
    BitWriter w;
    w.u16(4);
    w.rect(0, 100, 0, 100);
    w.rect(0, 100, 0, 100);
    w.u8(0x04);  // usesFillWindingRule
    w.u8(1);     // one fill: focal gradient, reflect, linear RGB, two stops
    w.u8(0x13);
    w.matrix(0.5, 0.5, 10, 20);
    w.u8((1 << 6) | (1 << 4) | 2);
    w.u8(0);
    w.rgba(255, 0, 0, 255);
    w.u8(255);
    w.rgba(0, 0, 255, 128);
    w.u16(static_cast<uint16_t>(static_cast<int16_t>(-128)));  // focal point -0.5 (8.8)
    w.u8(1);                                                   // one LineStyle2
    w.u16(40);
    w.ubits(1, 2);  // start cap none
    w.ubits(2, 2);  // miter join
    w.ubits(0, 1);
    w.ubits(1, 1);
    w.ubits(0, 1);
    w.ubits(1, 1);  // no fill, noHScale, pixel hinting
    w.ubits(0, 5);
    w.ubits(1, 1);
    w.ubits(2, 2);  // noClose, end cap square
    w.u16(3 << 8);  // miter limit 3.0
    w.rgba(1, 2, 3, 4);
    w.raw(Records(1, 1).style(-1, 1, 1, true, 0, 0).line(100, 0).line(0, 100).line(-100, -100).end());
    std::string error;
    auto m = load(movie({tag(swf::kDefineShape4, w.take())}), &error);
    ASSERT_TRUE(m) << error;
    const auto& s = *static_cast<const swf::Shape*>(m->character(4));
    EXPECT_TRUE(s.usesFillWindingRule);
    const swf::FillStyle& f = s.fills.at(0);
    EXPECT_EQ(f.type, swf::FillStyle::FocalGradient);
    EXPECT_EQ(f.gradient.spread, swf::Gradient::Spread::Reflect);
    EXPECT_EQ(f.gradient.interpolation, swf::Gradient::Interpolation::LinearRgb);
    EXPECT_DOUBLE_EQ(f.gradient.focalPoint, -0.5);
    ASSERT_EQ(f.gradient.stops.size(), 2u);
    EXPECT_EQ(f.gradient.stops[1].ratio, 255);
    EXPECT_EQ(f.gradient.stops[1].color, (swf::Rgba{0, 0, 255, 128}));
    EXPECT_DOUBLE_EQ(f.matrix.a, 0.5);
    EXPECT_DOUBLE_EQ(f.matrix.ty, 20);
    const swf::LineStyle& l = s.lines.at(0);
    EXPECT_EQ(l.width, 40);
    EXPECT_EQ(l.startCap, swf::LineStyle::Cap::None);
    EXPECT_EQ(l.endCap, swf::LineStyle::Cap::Square);
    EXPECT_EQ(l.join, swf::LineStyle::Join::Miter);
    EXPECT_DOUBLE_EQ(l.miterLimit, 3.0);
    EXPECT_TRUE(l.noHScale);
    EXPECT_FALSE(l.noVScale);
    EXPECT_TRUE(l.pixelHinting);
    EXPECT_TRUE(l.noClose);
    EXPECT_EQ(l.color, (swf::Rgba{1, 2, 3, 4}));
}

TEST(Movie, PlaceObject3AndSpriteTimelines) {
    BitWriter p;
    p.u8(0x80 | 0x40 | 0x20 | 0x10 | 0x08 | 0x04 | 0x02);  // all but move
    p.u8(0x40 | 0x20 | 0x04 | 0x02 | 0x01);                // background, visible, cache, blend, filters
    p.u16(5);                                              // depth
    p.u16(2);                                              // character
    p.matrix(2, 2, 0, 0);
    p.bit(false);
    p.bit(true);
    p.ubits(9, 4);  // multiply only
    for (int v : {256, 256, 256, 128}) p.sbits(v, 9);
    p.u16(1000);  // ratio
    p.str("clip");
    p.u16(9);  // clip depth
    p.u8(1);
    p.u8(1);
    p.raw(Bytes(9, 0));  // one blur filter
    p.u8(3);             // multiply
    p.u8(1);             // cache as bitmap
    p.u8(0);             // invisible
    p.rgb(1, 2, 3);
    p.u8(255);                  // opaque background RGBA
    p.raw({0, 0, 0, 0, 0, 0});  // clip actions: reserved, all events, end
    BitWriter label;
    label.str("second");
    BitWriter sprite;
    sprite.u16(2);
    sprite.u16(2);
    sprite.raw(tag(swf::kShowFrame, {}));
    sprite.raw(tag(swf::kFrameLabel, label.bytes()));
    sprite.raw(tag(swf::kRemoveObject2, Bytes{3, 0}));
    sprite.raw(tag(swf::kShowFrame, {}));
    sprite.raw(tag(swf::kEnd, {}));
    Bytes b = movie({tag(swf::kDefineSprite, sprite.take()), tag(swf::kPlaceObject3, p.take()),
                     tag(swf::kDoAction, Bytes{0x07, 0x00}), tag(swf::kShowFrame, {})},
                    100, 100, 2);
    std::string error;
    auto m = load(b, &error);
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->timeline.frames.size(), 2u);  // declared 2, one shown
    const auto& tags = m->timeline.frames[0].tags;
    ASSERT_EQ(tags.size(), 2u);
    const auto& po = std::get<swf::PlaceObject>(tags[0]);
    EXPECT_EQ(po.version, 3);
    EXPECT_EQ(po.depth, 5);
    EXPECT_DOUBLE_EQ(po.colorTransform->aMul, 0.5);
    EXPECT_EQ(*po.ratio, 1000);
    EXPECT_EQ(*po.name, "clip");
    EXPECT_EQ(*po.clipDepth, 9);
    EXPECT_EQ(po.filters.size(), 11u);
    EXPECT_EQ(*po.blendMode, swf::BlendMode::Multiply);
    EXPECT_TRUE(*po.cacheAsBitmap);
    EXPECT_FALSE(*po.visible);
    EXPECT_EQ(*po.backgroundColor, (swf::Rgba{1, 2, 3, 255}));
    EXPECT_EQ(po.clipActions.size(), 6u);
    EXPECT_EQ(std::get<swf::DoAction>(tags[1]).actions, (Bytes{0x07, 0x00}));
    const auto* s = static_cast<const swf::Sprite*>(m->character(2));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->timeline.frames.size(), 2u);
    EXPECT_TRUE(s->timeline.frames[0].tags.empty());
    EXPECT_EQ(s->timeline.labels.at("second"), 1);
    ASSERT_EQ(s->timeline.frames[1].tags.size(), 2u);
    EXPECT_EQ(std::get<swf::RemoveObject>(s->timeline.frames[1].tags[1]).depth, 3);
}

TEST(Movie, LosslessBitmapsArePremultipliedArgb) {
    // 2x1 colour-mapped with alpha: palette (opaque red, half-transparent white), rows padded to 4.
    BitWriter cm;
    cm.u16(1);
    cm.u8(3);
    cm.u16(2);
    cm.u16(1);
    cm.u8(1);
    cm.raw(zip({255, 0, 0, 255, 128, 128, 128, 128, 0, 1, 0, 0}));
    // 1x1 24-bit without alpha (XRGB).
    BitWriter rgb;
    rgb.u16(2);
    rgb.u8(5);
    rgb.u16(1);
    rgb.u16(1);
    rgb.raw(zip({0, 10, 20, 30}));
    std::string error;
    auto m =
        load(movie({tag(swf::kDefineBitsLossless2, cm.take()), tag(swf::kDefineBitsLossless, rgb.take())}),
             &error);
    ASSERT_TRUE(m) << error;
    const auto* a = static_cast<const swf::Bitmap*>(m->character(1));
    ASSERT_EQ(a->pixels.size(), 2u);
    EXPECT_EQ(a->pixels[0], 0xffff0000u);
    EXPECT_EQ(a->pixels[1], 0x80808080u);
    const auto* b = static_cast<const swf::Bitmap*>(m->character(2));
    EXPECT_EQ(b->pixels.at(0), 0xff0a141eu);
}

TEST(Movie, MorphShapeInterpolatesByRatio) {
    BitWriter w;
    w.u16(9);
    w.rect(0, 100, 0, 100);
    w.rect(0, 300, 0, 300);
    BitWriter styles;
    styles.u8(1);
    styles.u8(0x00);
    styles.rgba(0, 0, 0, 255);
    styles.rgba(255, 255, 255, 255);
    styles.u8(1);
    styles.u16(20);
    styles.u16(60);
    styles.rgba(0, 0, 0, 255);
    styles.rgba(0, 0, 0, 255);
    Bytes start = Records(1, 1).style(-1, 1, 1, true, 0, 0).line(100, 0).line(0, 100).line(-100, -100).end();
    Bytes end = Records(0, 0).moveTo(0, 0).line(300, 0).curve(0, 150, 0, 150).line(-300, -300).end();
    Bytes styleBytes = styles.take();
    w.u32(static_cast<uint32_t>(styleBytes.size() + start.size()));
    w.raw(styleBytes);
    w.raw(start);
    w.raw(end);
    std::string error;
    auto m = load(movie({tag(swf::kDefineMorphShape, w.take())}), &error);
    ASSERT_TRUE(m) << error;
    const auto* morph = static_cast<const swf::MorphShape*>(m->character(9));
    ASSERT_NE(morph, nullptr);
    auto half = morph->shapeAt(32768);
    EXPECT_EQ(half->fills.at(0).color.r, 128);
    EXPECT_EQ(half->lines.at(0).width, 40);
    ASSERT_EQ(half->records.size(), 4u);
    const auto& e1 = std::get<swf::Edge>(half->records[1]);
    EXPECT_EQ(e1.toX, 200);
    const auto& e2 = std::get<swf::Edge>(half->records[2]);
    EXPECT_TRUE(e2.curve);  // straight in the start, curved in the end
    EXPECT_EQ(e2.toY, 200);
    auto last = morph->shapeAt(65535);
    EXPECT_EQ(std::get<swf::Edge>(last->records[3]).toX, 0);
    EXPECT_EQ(last->bounds.xMax, 300);
}

TEST(MovieTags, ScriptLimitsGiveTheMoviesRecursionDepthAndTimeout) {
    EXPECT_FALSE(load(simpleMovie())->maxRecursionDepth);
    EXPECT_FALSE(load(simpleMovie())->scriptTimeoutSeconds);
    BitWriter limits;
    limits.u16(4);   // MaxRecursionDepth
    limits.u16(15);  // ScriptTimeoutSeconds
    auto m = load(movie({tag(swf::kScriptLimits, limits.take()), tag(swf::kShowFrame, {})}, 100, 100, 1));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->maxRecursionDepth, std::optional<uint16_t>(4));
    EXPECT_EQ(m->scriptTimeoutSeconds, std::optional<uint16_t>(15));
}

// DoABC (with its flags and name, or the plain early form) and SymbolClass stay in their frame,
// in file order, for the ActionScript 3 machine.
TEST(MovieTags, AbcAndSymbolClassStayInTheirFrame) {
    BitWriter abc;
    abc.u32(1);  // lazy
    abc.raw({'f', 'r', 'a', 'm', 'e', '1', 0});
    abc.raw({16, 0, 46, 0});
    BitWriter symbols;
    symbols.u16(1);
    symbols.u16(0);
    symbols.raw({'M', 'a', 'i', 'n', 0});
    auto m =
        load(movie({tag(swf::kShowFrame, {}), tag(swf::kDoABC, abc.take()), tag(swf::kDoABCPlain, {1, 2}),
                    tag(swf::kSymbolClass, symbols.take()), tag(swf::kShowFrame, {})},
                   100, 100, 2));
    ASSERT_TRUE(m);
    const auto& tags = m->timeline.frames.at(1).tags;
    ASSERT_EQ(tags.size(), 3u);
    const auto* a = std::get_if<swf::DoABC>(&tags[0]);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->lazy);
    EXPECT_EQ(a->name, "frame1");
    EXPECT_EQ(a->abc, (Bytes{16, 0, 46, 0}));
    const auto* plain = std::get_if<swf::DoABC>(&tags[1]);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->lazy);
    EXPECT_EQ(plain->abc, (Bytes{1, 2}));
    const auto* sc = std::get_if<swf::SymbolClass>(&tags[2]);
    ASSERT_TRUE(sc);
    ASSERT_EQ(sc->symbols.size(), 1u);
    EXPECT_EQ(sc->symbols[0], (std::pair<uint16_t, std::string>(0, "Main")));
}

// Compressed bodies inflate to the declared length and no further, and that length is charged to
// the memory budget before anything is inflated; an LZMA dictionary is no bigger than the body.
TEST(Container, DecompressionIsBoundedByTheDeclaredLengthAndTheBudget) {
    Bytes fws = simpleMovie();
    Bytes padded = fws;  // the same declared length, followed by 16 MiB of zeros
    padded.resize(fws.size() + (16u << 20), 0);
    Bytes cwsBomb = compressCws(padded), zwsBomb = compressZws(padded);
    Bytes hugeDictionary = compressZws(fws);
    hugeDictionary[13] = hugeDictionary[14] = hugeDictionary[15] = hugeDictionary[16] = 0xff;  // 4 GiB
    Bytes declaredHuge = compressCws(fws);
    declaredHuge[4] = declaredHuge[5] = declaredHuge[6] = declaredHuge[7] = 0xff;
    struct Case {
        const char* name;
        Bytes file;
        size_t budgetBytes;
        const char* error;  // null: loads, to exactly the declared length
    } cases[] = {
        {"zlib bomb", cwsBomb, 1u << 20, nullptr},
        {"LZMA bomb", zwsBomb, 1u << 20, nullptr},
        {"LZMA dictionary of 4 GiB", hugeDictionary, 1u << 20, nullptr},
        {"declared 4 GiB", declaredHuge, 64u << 20,
         "CWS: 268435464 bytes do not fit the movie's memory budget"},
        {"plain file over the budget", fws, 16, "FWS: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        budget::MemoryBudget budget(c.budgetBytes);
        budget::MemoryBudget::Scope scope(&budget);
        std::vector<uint8_t> out;
        std::string error;
        bool ok = swf::decompressMovie(c.file.data(), c.file.size(), out, &error);
        EXPECT_EQ(budget.used(), 0u);
        if (!c.error) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(out, fws);
            EXPECT_TRUE(load(c.file, &error)) << error;
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_NE(error.find("memory budget"), std::string::npos) << error;
            EXPECT_FALSE(load(c.file));
        }
        EXPECT_EQ(budget.used(), 0u);
    }
}
