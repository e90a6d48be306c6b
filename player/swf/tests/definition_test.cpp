// Fonts, texts and buttons: definitions built here, read through the movie loader.
#include <gtest/gtest.h>

#include "swf/button.h"
#include "swf/font.h"
#include "swf/movie.h"
#include "swf/tags.h"
#include "swf/text.h"
#include "swf_bytes.h"

using swftest::Bytes;

namespace {

std::shared_ptr<const swf::Movie> load(const std::vector<uint8_t>& file, std::string* error = nullptr) {
    std::string e;
    auto m = swf::loadMovie(file.data(), file.size(), &e);
    if (error) *error = e;
    return m;
}

template <class T>
const T& definition(const swf::Movie& m, uint16_t id) {
    const swf::Character* c = m.character(id);
    if (!c) throw std::runtime_error("no character " + std::to_string(id));
    return static_cast<const T&>(*c);
}

// A DefineFont2/3 body: glyphs 'A' (square 500) and 'B' (square 800), with layout and one
// kerning pair.
std::vector<uint8_t> font23(uint16_t id, bool wideOffsets, bool wideCodes, const std::string& name = "Test") {
    std::vector<uint8_t> g0 = swftest::squareGlyph(500), g1 = swftest::squareGlyph(800);
    size_t offsetSize = wideOffsets ? 4 : 2;
    size_t table = 3 * offsetSize;
    Bytes b;
    b.u16(id).u8(0x80 | (wideOffsets ? 0x08 : 0) | (wideCodes ? 0x04 : 0) | 0x01).u8(1);
    b.u8(static_cast<uint32_t>(name.size()));
    for (char c : name) b.u8(static_cast<uint8_t>(c));
    b.u16(2);
    for (size_t off : {table, table + g0.size(), table + g0.size() + g1.size()})
        wideOffsets ? b.u32(static_cast<uint32_t>(off)) : b.u16(static_cast<uint32_t>(off));
    b.raw(g0).raw(g1);
    for (char c : {'A', 'B'}) wideCodes ? b.u16(c) : b.u8(c);
    b.u16(900).u16(200).u16(50);  // ascent, descent, leading
    b.u16(600).u16(900);          // advances
    b.rect(0, 500, -500, 0).rect(0, 800, -800, 0);
    b.u16(1);
    wideCodes ? b.u16('A').u16('B') : b.u8('A').u8('B');
    b.u16(static_cast<uint16_t>(-40));
    return b.data();
}

std::vector<uint8_t> text2(uint16_t id, uint16_t fontId) {
    Bytes b;
    b.u16(id).rect(0, 2000, -400, 100).translate(40, 60).u8(1).u8(12);
    // Record 1: font, colour, x, y.
    b.u8(0x80 | 0x08 | 0x04 | 0x02 | 0x01)
        .u16(fontId)
        .u8(10)
        .u8(20)
        .u8(30)
        .u8(128)
        .u16(100)
        .u16(300)
        .u16(400);
    b.u8(2).ubits(1, 0).sbits(12, 300).ubits(1, 1).sbits(12, 400).align();
    // Record 2: only a new y; x, font, colour and height carry over.
    b.u8(0x80 | 0x02).u16(800).u8(1).ubits(1, 1).sbits(12, -5).align();
    b.u8(0);
    return b.data();
}

std::vector<uint8_t> editText(uint16_t id, uint16_t fontId) {
    Bytes b;
    b.u16(id).rect(-40, 2040, -40, 440);
    b.u8(0x80 | 0x40 | 0x20 | 0x10 | 0x08 | 0x04 | 0x02 | 0x01).u8(0x40 | 0x20 | 0x10 | 0x08 | 0x02 | 0x01);
    b.u16(fontId).u16(360).u8(1).u8(2).u8(3).u8(4).u16(16);
    b.u8(2).u16(20).u16(40).u16(60).u16(static_cast<uint16_t>(-20));
    b.str("_root.score").str("<b>hi</b>");
    return b.data();
}

std::vector<uint8_t> button2(uint16_t id, bool withActions = true) {
    Bytes b;
    b.u16(id).u8(1);
    Bytes records;
    // Up and over: character 5 at depth 1, with a blur filter and blend mode "screen".
    records.u8(0x20 | 0x10 | 0x03).u16(5).u16(1).translate(100, 200);
    records.ubits(1, 0)
        .ubits(1, 1)
        .ubits(4, 10)
        .sbits(10, 128)
        .sbits(10, 128)
        .sbits(10, 128)
        .sbits(10, 255)
        .align();
    records.u8(1).u8(1).u32(0x40000).u32(0x40000).u8(0x20);  // one blur filter
    records.u8(4);                                           // screen
    // Hit area: character 6 at depth 2.
    records.u8(0x08).u16(6).u16(2).identity();
    records.ubits(1, 0).ubits(1, 0).ubits(4, 1).align();
    records.u8(0);
    b.u16(withActions ? static_cast<uint32_t>(2 + records.size()) : 0).raw(records.data());
    if (withActions) {
        // on (press): one action byte and the end flag; then on (keyPress "a") / drag out (menu).
        b.u16(6).u8(0x04).u8(0x00).u8(0x07).u8(0x00);
        b.u16(0).u8(0x00).u8((97 << 1) | 1).u8(0x06).u8(0x00);
    }
    return b.data();
}

}  // namespace

TEST(FontDefinition, LayoutCodesAndKerningInEveryEncoding) {
    struct Case {
        const char* name;
        uint16_t code;
        bool wideOffsets, wideCodes;
        double em;
    } cases[] = {
        {"DefineFont2 narrow", swf::kDefineFont2, false, false, 1024},
        {"DefineFont2 wide", swf::kDefineFont2, true, true, 1024},
        {"DefineFont3", swf::kDefineFont3, false, true, 20480},
        // The flag decides the code width in DefineFont3 too: authoring tools write narrow ones.
        {"DefineFont3 narrow codes", swf::kDefineFont3, false, false, 20480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto m =
            load(swftest::movie(8, {swftest::tag(c.code, font23(1, c.wideOffsets, c.wideCodes))}), &error);
        ASSERT_TRUE(m) << error;
        const auto& f = definition<swf::Font>(*m, 1);
        EXPECT_EQ(f.kind, swf::Character::Kind::Font);
        EXPECT_EQ(f.name, "Test");
        EXPECT_TRUE(f.bold);
        EXPECT_FALSE(f.italic);
        EXPECT_EQ(f.emSquare(), c.em);
        ASSERT_EQ(f.glyphs.size(), 2u);
        EXPECT_EQ(f.glyphIndex('B'), 1);
        EXPECT_EQ(f.glyphIndex('C'), -1);
        EXPECT_EQ(f.ascent, 900);
        EXPECT_EQ(f.descent, 200);
        EXPECT_EQ(f.leading, 50);
        EXPECT_EQ(f.glyphs[0].advance, 600);
        EXPECT_EQ(f.glyphs[1].advance, 900);
        EXPECT_EQ(f.glyphs[1].bounds.xMax, 800);
        EXPECT_EQ(f.glyphs[1].bounds.yMin, -800);
        EXPECT_EQ(f.kerningAdjustment('A', 'B'), -40);
        EXPECT_EQ(f.kerningAdjustment('B', 'A'), 0);
        // The outline: one move with fill style 1 and four edges around the square.
        const swf::Shape& s = *f.glyphs[1].shape;
        ASSERT_EQ(s.records.size(), 5u);
        const auto& move = std::get<swf::StyleChange>(s.records[0]);
        EXPECT_TRUE(move.hasFill1);
        EXPECT_EQ(move.fill1, 1u);
        ASSERT_EQ(s.fills.size(), 1u);
        EXPECT_EQ(std::get<swf::Edge>(s.records[2]).toY, -800);
        EXPECT_EQ(s.bounds.xMax, 800);
    }
}

// The most glyphs a font can have, with codes in no order, one code given twice and a kerning
// pair for every glyph: each lookup finds the first glyph or pair for its codes.
TEST(FontDefinition, EveryCodeOfAFullFontIsFound) {
    const uint32_t n = 65535;
    auto codeOf = [](uint32_t i) {
        return i == 1 ? 7u : (i * 40503u) & 0xFFFF;
    };  // odd: every code once, but 1
    Bytes b;
    b.u16(1).u8(0x80 | 0x08 | 0x04).u8(1).u8(1).u8('F').u16(n);
    uint32_t table = 4 * (n + 1);
    for (uint32_t i = 0; i <= n; ++i) b.u32(table + 2 * i);  // each glyph blank: no bits, end
    for (uint32_t i = 0; i < n; ++i) b.u16(0);
    for (uint32_t i = 0; i < n; ++i) b.u16(codeOf(i));
    b.u16(900).u16(200).u16(0);
    for (uint32_t i = 0; i < n; ++i) b.u16(i);
    for (uint32_t i = 0; i < n; ++i) b.rect(0, 0, 0, 0);
    b.u16(n);
    for (uint32_t i = 0; i < n; ++i) b.u16(codeOf(i)).u16(codeOf(n - 1 - i)).u16(i == 1 ? 2 : 1);
    std::string error;
    auto m = load(swftest::movie(8, {swftest::tag(swf::kDefineFont3, b.data())}), &error);
    ASSERT_TRUE(m) << error;
    const auto& f = definition<swf::Font>(*m, 1);
    ASSERT_EQ(f.glyphs.size(), n);
    size_t wrong = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (i == 1) continue;
        int expected = codeOf(i) == 7 && i > 1 ? 1 : static_cast<int>(i);
        wrong += f.glyphIndex(codeOf(i)) != expected;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(f.glyphIndex(codeOf(0)), 0);
    EXPECT_EQ(f.glyphIndex(7), 1);  // glyph 1 comes before the other glyph of code 7
    EXPECT_EQ(f.glyphIndex(0x10000 + codeOf(2)), -1);
    EXPECT_EQ(f.kerningAdjustment(static_cast<uint16_t>(codeOf(1)), static_cast<uint16_t>(codeOf(n - 2))), 2);
    EXPECT_EQ(f.kerningAdjustment(static_cast<uint16_t>(codeOf(5)), static_cast<uint16_t>(codeOf(n - 6))), 1);
    EXPECT_EQ(f.kerningAdjustment(static_cast<uint16_t>(codeOf(5)), static_cast<uint16_t>(codeOf(5))), 0);
}

TEST(FontDefinition, FontInfoGivesDefineFontItsCodesAndName) {
    std::vector<uint8_t> g0 = swftest::squareGlyph(300), g1 = swftest::squareGlyph(400);
    Bytes font;
    font.u16(3).u16(4).u16(static_cast<uint32_t>(4 + g0.size())).raw(g0).raw(g1);
    // SWF 5: the name is Windows-1252 ("Caf\xe9"), codes are bytes.
    Bytes info;
    info.u16(3).u8(4).u8('C').u8('a').u8('f').u8(0xE9).u8(0x04 | 0x02).u8('x').u8(0x80);
    Bytes other;  // for a font that does not exist: kept aside
    other.u16(99).u8(0).u8(0);
    std::string error;
    auto m = load(swftest::movie(5, {swftest::tag(swf::kDefineFont, font.data()),
                                     swftest::tag(swf::kDefineFontInfo, info.data()),
                                     swftest::tag(swf::kDefineFontInfo, other.data())}),
                  &error);
    ASSERT_TRUE(m) << error;
    const auto& f = definition<swf::Font>(*m, 3);
    EXPECT_EQ(f.version, 1);
    EXPECT_EQ(f.name, "Caf\xC3\xA9");
    EXPECT_TRUE(f.italic);
    EXPECT_TRUE(f.bold);
    EXPECT_FALSE(f.hasLayout);
    ASSERT_EQ(f.glyphs.size(), 2u);
    EXPECT_EQ(f.glyphIndex('x'), 0);
    EXPECT_EQ(f.glyphIndex(0x80), 1);
    EXPECT_EQ(f.glyphs[1].bounds.xMax, 400);
    ASSERT_EQ(m->otherTags.size(), 1u);
    EXPECT_EQ(m->otherTags[0].code, swf::kDefineFontInfo);
}

TEST(TextDefinition, RecordsCarryStyleAndPositionOver) {
    std::string error;
    auto m = load(swftest::movie(8, {swftest::tag(swf::kDefineFont2, font23(1, false, false)),
                                     swftest::tag(swf::kDefineText2, text2(2, 1)),
                                     swftest::tag(swf::kDefineText2, text2(3, 77))}),
                  &error);
    ASSERT_TRUE(m) << error;
    const auto& t = definition<swf::StaticText>(*m, 2);
    EXPECT_EQ(t.version, 2);
    EXPECT_EQ(t.matrix, swf::Matrix::translate(40, 60));
    EXPECT_EQ(t.bounds.yMin, -400);
    ASSERT_EQ(t.records.size(), 2u);
    const swf::TextRecord& a = t.records[0];
    EXPECT_EQ(a.font.get(), m->character(1));
    EXPECT_EQ(a.color, (swf::Rgba{10, 20, 30, 128}));
    EXPECT_EQ(a.x, 100);
    EXPECT_EQ(a.y, 300);
    EXPECT_EQ(a.height, 400);
    ASSERT_EQ(a.glyphs.size(), 2u);
    EXPECT_EQ(a.glyphs[1].index, 1u);
    EXPECT_EQ(a.glyphs[1].advance, 400);
    const swf::TextRecord& b = t.records[1];
    EXPECT_EQ(b.x, 100 + 300 + 400);
    EXPECT_EQ(b.y, 800);
    EXPECT_EQ(b.height, 400);
    EXPECT_EQ(b.color, a.color);
    EXPECT_EQ(b.font, a.font);
    EXPECT_EQ(b.glyphs[0].advance, -5);
    // A missing font leaves the runs without one; the text still loads.
    EXPECT_EQ(definition<swf::StaticText>(*m, 3).records[0].font, nullptr);
}

TEST(TextDefinition, DefineTextColoursHaveNoAlpha) {
    Bytes b;
    b.u16(4).rect(0, 10, 0, 10).identity().u8(1).u8(8);
    b.u8(0x80 | 0x04).u8(1).u8(2).u8(3).u8(1).ubits(1, 0).sbits(8, 20).align().u8(0);
    auto m = load(swftest::movie(4, {swftest::tag(swf::kDefineText, b.data())}));
    ASSERT_TRUE(m);
    EXPECT_EQ(definition<swf::StaticText>(*m, 4).records[0].color, (swf::Rgba{1, 2, 3, 255}));
}

TEST(EditTextDefinition, EveryFieldOfTheTag) {
    std::string error;
    auto m = load(swftest::movie(8, {swftest::tag(swf::kDefineFont2, font23(1, false, false)),
                                     swftest::tag(swf::kDefineEditText, editText(2, 1))}),
                  &error);
    ASSERT_TRUE(m) << error;
    const auto& e = definition<swf::EditText>(*m, 2);
    EXPECT_EQ(e.bounds.xMax, 2040);
    EXPECT_TRUE(e.wordWrap && e.multiline && e.password && e.readOnly);
    EXPECT_TRUE(e.autoSize && e.noSelect && e.border && e.html && e.useOutlines);
    EXPECT_FALSE(e.wasStatic);
    ASSERT_TRUE(e.fontId);
    EXPECT_EQ(*e.fontId, 1);
    EXPECT_EQ(e.font.get(), m->character(1));
    EXPECT_EQ(e.fontHeight, 360);
    EXPECT_EQ(e.textColor, (swf::Rgba{1, 2, 3, 4}));
    EXPECT_EQ(e.maxLength, 16);
    EXPECT_EQ(e.align, swf::EditText::Align::Center);
    EXPECT_EQ(e.leftMargin, 20);
    EXPECT_EQ(e.rightMargin, 40);
    EXPECT_EQ(e.indent, 60);
    EXPECT_EQ(e.leading, -20);
    EXPECT_EQ(e.variableName, "_root.score");
    EXPECT_TRUE(e.hasText);
    EXPECT_EQ(e.initialText, "<b>hi</b>");
}

TEST(EditTextDefinition, MinimalTagKeepsDefaults) {
    Bytes b;
    b.u16(5).rect(0, 100, 0, 100).u8(0).u8(0).str("");
    auto m = load(swftest::movie(8, {swftest::tag(swf::kDefineEditText, b.data())}));
    ASSERT_TRUE(m);
    const auto& e = definition<swf::EditText>(*m, 5);
    EXPECT_FALSE(e.fontId);
    EXPECT_EQ(e.fontHeight, 240);
    EXPECT_FALSE(e.textColor);
    EXPECT_FALSE(e.maxLength);
    EXPECT_FALSE(e.hasText);
    EXPECT_EQ(e.align, swf::EditText::Align::Left);
}

TEST(ButtonDefinition, DefineButtonWithCxformAndReleaseActions) {
    Bytes b;
    b.u16(7).u8(0x01 | 0x02).u16(5).u16(1).translate(20, 40).u8(0x0C).u16(6).u16(2).identity().u8(0);
    b.u8(0x07).u8(0x00);  // play, end
    Bytes cx;             // multiply red by 0.5, add 10 to blue
    cx.u16(7)
        .ubits(1, 1)
        .ubits(1, 1)
        .ubits(4, 10)
        .sbits(10, 128)
        .sbits(10, 256)
        .sbits(10, 256)
        .sbits(10, 0)
        .sbits(10, 0)
        .sbits(10, 10)
        .align();
    std::string error;
    auto m = load(swftest::movie(5, {swftest::tag(swf::kDefineButton, b.data()),
                                     swftest::tag(swf::kDefineButtonCxform, cx.data())}),
                  &error);
    ASSERT_TRUE(m) << error;
    const auto& btn = definition<swf::Button>(*m, 7);
    EXPECT_EQ(btn.version, 1);
    ASSERT_EQ(btn.records.size(), 2u);
    EXPECT_TRUE(btn.records[0].inState(swf::ButtonRecord::Up));
    EXPECT_TRUE(btn.records[0].inState(swf::ButtonRecord::Over));
    EXPECT_FALSE(btn.records[0].inState(swf::ButtonRecord::Down));
    EXPECT_EQ(btn.records[0].matrix, swf::Matrix::translate(20, 40));
    EXPECT_EQ(btn.records[1].states, swf::ButtonRecord::Down | swf::ButtonRecord::HitTest);
    EXPECT_EQ(btn.records[1].depth, 2);
    for (const auto& r : btn.records) {
        EXPECT_DOUBLE_EQ(r.colorTransform.rMul, 0.5);
        EXPECT_DOUBLE_EQ(r.colorTransform.bAdd, 10);
    }
    ASSERT_EQ(btn.actions.size(), 1u);
    EXPECT_EQ(btn.actions[0].conditions, swf::ButtonAction::OverDownToOverUp);
    EXPECT_EQ(btn.actions[0].actions, (std::vector<uint8_t>{0x07, 0x00}));
}

TEST(ButtonDefinition, DefineButton2RecordsAndConditionActions) {
    std::string error;
    auto m = load(swftest::movie(8, {swftest::tag(swf::kDefineButton2, button2(8)),
                                     swftest::tag(swf::kDefineButton2, button2(9, false))}),
                  &error);
    ASSERT_TRUE(m) << error;
    const auto& btn = definition<swf::Button>(*m, 8);
    EXPECT_EQ(btn.version, 2);
    EXPECT_TRUE(btn.trackAsMenu);
    ASSERT_EQ(btn.records.size(), 2u);
    const swf::ButtonRecord& r = btn.records[0];
    EXPECT_EQ(r.characterId, 5);
    EXPECT_EQ(r.matrix, swf::Matrix::translate(100, 200));
    EXPECT_DOUBLE_EQ(r.colorTransform.gMul, 0.5);
    EXPECT_DOUBLE_EQ(r.colorTransform.aMul, 255 / 256.0);
    EXPECT_EQ(r.filters.size(), 1u + 1 + 9);
    EXPECT_EQ(r.blendMode, swf::BlendMode::Screen);
    EXPECT_TRUE(btn.records[1].inState(swf::ButtonRecord::HitTest));
    EXPECT_EQ(btn.records[1].blendMode, swf::BlendMode::Normal);
    ASSERT_EQ(btn.actions.size(), 2u);
    EXPECT_EQ(btn.actions[0].conditions, swf::ButtonAction::OverUpToOverDown);
    EXPECT_EQ(btn.actions[0].keyCode, 0);
    EXPECT_EQ(btn.actions[0].actions, (std::vector<uint8_t>{0x07, 0x00}));
    EXPECT_EQ(btn.actions[1].conditions, swf::ButtonAction::OverDownToIdle);
    EXPECT_EQ(btn.actions[1].keyCode, 97);
    EXPECT_EQ(btn.actions[1].actions, (std::vector<uint8_t>{0x06, 0x00}));
    EXPECT_TRUE(definition<swf::Button>(*m, 9).actions.empty());
}

TEST(MalformedDefinitions, NamedErrorsForBrokenBodies) {
    auto patched = [](std::vector<uint8_t> body, size_t at, uint8_t value) {
        body.at(at) = value;
        return body;
    };
    Bytes oddOffsets;
    oddOffsets.u16(1).u16(3).raw(swftest::squareGlyph(10));
    Bytes bigGlyphBits;
    bigGlyphBits.u16(2).rect(0, 1, 0, 1).identity().u8(40).u8(8).u8(0);
    std::vector<uint8_t> b2 = button2(3);
    std::vector<uint8_t> edit = editText(2, 1);
    edit.resize(edit.size() - 22);
    size_t offsetAt = 3;  // DefineButton2 action offset
    struct Case {
        const char* name;
        uint16_t code;
        std::vector<uint8_t> body;
        const char* message;
    } cases[] = {
        {"glyph offset past the tag", swf::kDefineFont2, patched(font23(1, false, false), 10, 0xF0),
         "DefineFont2 (48)"},
        {"odd offset table", swf::kDefineFont, oddOffsets.data(), "offset table"},
        {"glyph bits above 32", swf::kDefineText, bigGlyphBits.data(), "bit count"},
        {"action offset into the records", swf::kDefineButton2, patched(b2, offsetAt, 2), "action offset"},
        {"condition record too short", swf::kDefineButton2, patched(b2, b2.size() - 12, 2), "too small"},
        {"edit text without its variable name", swf::kDefineEditText, edit, "DefineEditText (37)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(load(swftest::movie(8, {swftest::tag(c.code, c.body)}), &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find(swf::tagName(c.code)), std::string::npos) << error;
    }
}

// Every truncation of a valid body either loads or fails with the tag named; none reads past it
// (the sanitizer build checks the reads).
TEST(MalformedDefinitions, EveryTruncationIsAnErrorOrALoad) {
    struct Case {
        uint16_t code;
        std::vector<uint8_t> body;
    } cases[] = {
        {swf::kDefineFont2, font23(1, false, false)},
        {swf::kDefineFont3, font23(1, true, true)},
        {swf::kDefineText2, text2(2, 1)},
        {swf::kDefineEditText, editText(2, 1)},
        {swf::kDefineButton2, button2(3)},
    };
    for (const Case& c : cases) {
        for (size_t n = 0; n < c.body.size(); ++n) {
            SCOPED_TRACE(std::string(swf::tagName(c.code)) + " cut to " + std::to_string(n));
            std::vector<uint8_t> cut(c.body.begin(), c.body.begin() + static_cast<long>(n));
            std::string error;
            if (!load(swftest::movie(8, {swftest::tag(c.code, cut)}), &error)) {
                EXPECT_NE(error.find(swf::tagName(c.code)), std::string::npos) << error;
            }
        }
    }
}
