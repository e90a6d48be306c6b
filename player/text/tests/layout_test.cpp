// Line breaking, alignment, margins and metrics, with a font of exact widths: at 20 px every
// character advances 10 px, and a line is 15 px above and 5 px below its baseline.
#include <gtest/gtest.h>

#include <utility>

#include "test_fonts.h"
#include "text/layout.h"

namespace {

struct Fixture {
    std::shared_ptr<const text::Face> face = text::embeddedFace(texttest::halfEmFont());
    text::FaceChooser chooser = [this](const text::Format&) { return face; };

    text::Layout lay(const std::u32string& s, double width, bool wrap, text::Format f = sized()) {
        text::LayoutBox box{width, 100, wrap, false};
        return text::layoutText(s, {text::Span{s.size(), std::move(f)}}, box, chooser);
    }
    static text::Format sized() {
        text::Format f;
        f.size = 20;
        return f;
    }
};

std::vector<std::pair<size_t, size_t>> ranges(const text::Layout& l) {
    std::vector<std::pair<size_t, size_t>> out;
    for (const auto& line : l.lines) out.emplace_back(line.begin, line.end);
    return out;
}

}  // namespace

TEST(Layout, SingleLineMetrics) {
    Fixture fx;
    text::Layout l = fx.lay(U"abc", 200, false);
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_DOUBLE_EQ(l.textWidth, 30);
    EXPECT_DOUBLE_EQ(l.textHeight, 20);
    const text::Line& line = l.lines[0];
    EXPECT_DOUBLE_EQ(line.x, text::kGutter);
    EXPECT_DOUBLE_EQ(line.top, text::kGutter);
    EXPECT_DOUBLE_EQ(line.baseline(), text::kGutter + 15);
    ASSERT_EQ(line.runs.size(), 1u);
    ASSERT_EQ(line.runs[0].glyphs.size(), 3u);
    EXPECT_DOUBLE_EQ(line.runs[0].glyphs[2].x, text::kGutter + 20);
}

TEST(Layout, WordWrapBreaksAfterSpacesAndInsideLongWords) {
    Fixture fx;
    struct Case {
        const char* name;
        std::u32string text;
        double width;
        bool wrap;
        std::vector<std::pair<size_t, size_t>> lines;
    } cases[] = {
        // 84 px box: 80 px inside the gutters, room for 8 characters.
        {"two words fit, the third wraps", U"aaa bbb ccc", 84, true, {{0, 8}, {8, 11}}},
        {"without wrap one line", U"aaa bbb ccc", 84, false, {{0, 11}}},
        {"word longer than the line", U"abcdefghijkl", 84, true, {{0, 8}, {8, 12}}},
        {"spaces hang past the edge", U"aaaaaaaa   b", 84, true, {{0, 11}, {11, 12}}},
        {"paragraphs with CR, CRLF and LF", U"a\rb\r\nc\nd", 200, false, {{0, 1}, {2, 3}, {5, 6}, {7, 8}}},
        {"a final break opens an empty line", U"ab\r", 200, false, {{0, 2}, {3, 3}}},
        {"empty text has one empty line", U"", 200, false, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ranges(fx.lay(c.text, c.width, c.wrap)), c.lines);
    }
    text::Layout l = fx.lay(U"aaa bbb ccc", 84, true);
    EXPECT_DOUBLE_EQ(l.lines[0].width, 70);  // the trailing space does not count
    EXPECT_DOUBLE_EQ(l.lines[1].top, text::kGutter + 20);
    EXPECT_DOUBLE_EQ(l.textHeight, 40);
    EXPECT_DOUBLE_EQ(fx.lay(U"", 100, false).textHeight, 0);
}

TEST(Layout, AlignmentMarginsAndIndent) {
    Fixture fx;
    struct Case {
        text::Align align;
        double leftMargin, rightMargin, indent;
    } cases[] = {
        {text::Align::Left, 0, 0, 0},  {text::Align::Right, 0, 0, 0},   {text::Align::Center, 0, 0, 0},
        {text::Align::Left, 10, 0, 5}, {text::Align::Right, 10, 20, 0}, {text::Align::Center, 4, 6, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text::alignName(c.align) + std::to_string(c.leftMargin));
        text::Format f = Fixture::sized();
        f.align = c.align;
        f.leftMargin = c.leftMargin;
        f.rightMargin = c.rightMargin;
        f.indent = c.indent;
        text::Layout l = fx.lay(U"aaaa bbbb", 64 + c.leftMargin + c.rightMargin + c.indent, true, f);
        ASSERT_EQ(l.lines.size(), 2u);
        // The box leaves the first line 60 px of room whatever the margins ("aaaa " fits, "bbbb"
        // wraps), the second line that plus the indent; both lines are 40 px wide.
        double room = 60 - 40;
        double expectFirst = 2 + c.leftMargin + c.indent +
                             (c.align == text::Align::Right    ? room
                              : c.align == text::Align::Center ? room / 2
                                                               : 0);
        double expectSecond = 2 + c.leftMargin +
                              (c.align == text::Align::Right    ? room + c.indent
                               : c.align == text::Align::Center ? (room + c.indent) / 2
                                                                : 0);
        EXPECT_DOUBLE_EQ(l.lines[0].x, expectFirst);
        EXPECT_DOUBLE_EQ(l.lines[1].x, expectSecond);
    }
}

TEST(Layout, JustifySpreadsSpacesExceptOnTheLastLine) {
    Fixture fx;
    text::Format f = Fixture::sized();
    f.align = text::Align::Justify;
    // 100 px of room: "aa bb cc " fits (80 px visible), "dd" goes to the last line.
    text::Layout l = fx.lay(U"aa bb cc dd", 104, true, f);
    ASSERT_EQ(l.lines.size(), 2u);
    const auto& g = l.lines[0].runs[0].glyphs;
    EXPECT_DOUBLE_EQ(g[3].x, 2 + 20 + 10 + 10);  // after the first space, widened by 10 px
    EXPECT_DOUBLE_EQ(g[6].x, 2 + 40 + 40);       // after the second, by 20 px in all
    EXPECT_DOUBLE_EQ(l.lines[0].width, 100);
    EXPECT_DOUBLE_EQ(l.lines[1].runs[0].glyphs[1].x, 2 + 10);  // the last line stays left
}

TEST(Layout, LeadingMixedSizesAndPassword) {
    Fixture fx;
    text::Format small = Fixture::sized(), big = Fixture::sized();
    big.size = 40;
    small.leading = 3;
    std::u32string s = U"ab\rc";
    text::LayoutBox box{300, 100, false, false};
    text::Layout l = text::layoutText(s, {text::Span{1, small}, text::Span{1, big}, text::Span{2, small}},
                                      box, fx.chooser);
    ASSERT_EQ(l.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(l.lines[0].ascent, 30);  // the biggest character sets the line
    EXPECT_DOUBLE_EQ(l.lines[0].descent, 10);
    EXPECT_EQ(l.lines[0].runs.size(), 2u);
    EXPECT_DOUBLE_EQ(l.lines[1].top, 2 + 40 + 3);
    EXPECT_DOUBLE_EQ(l.textHeight, 40 + 3 + 20);  // no leading after the last line
    EXPECT_DOUBLE_EQ(l.textWidth, 10 + 20);

    box.password = true;
    text::Layout p = text::layoutText(U"ab", {text::Span{2, small}}, box, fx.chooser);
    EXPECT_EQ(p.lines[0].runs[0].glyphs[0].code, U'*');
    EXPECT_EQ(p.lines[0].runs[0].glyphs[1].index, 1u);
}
