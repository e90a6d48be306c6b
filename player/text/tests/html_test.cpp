// htmlText: the tags and entities read, and the player's own spelling written.
#include <gtest/gtest.h>

#include "text/html.h"
#include "text/utf8.h"

namespace {

const text::Format& formatAt(const text::StyledText& st, size_t i) {
    size_t acc = 0;
    for (const auto& s : st.spans) {
        if (i < acc + s.length) return s.format;
        acc += s.length;
    }
    return st.spans.back().format;
}

}  // namespace

TEST(Html, TextOfTagsAndEntities) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"plain", "plain"},
        {"<p>one</p><p>two</p>", "one\rtwo"},
        {"a<br>b<BR/>c", "a\rb\rc"},
        {"&lt;&gt;&amp;&quot;&apos;&#65;&#x42;", "<>&\"'AB"},
        {"a & b &bogus; c", "a & b &bogus; c"},
        {"<unknown attr=1>kept</unknown>", "kept"},
        {"<b>unclosed", "unclosed"},
        {"stray < bracket", "stray < bracket"},
        {"<p align=\"center\"></p>", ""},
        {"<li>x</li><li>y</li>", "x\ry"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        text::StyledText st = text::parseHtml(c.html, text::Format());
        EXPECT_EQ(text::toUtf8(st.text), c.text);
        size_t total = 0;
        for (const auto& s : st.spans) total += s.length;
        EXPECT_EQ(total, st.text.size());
        EXPECT_FALSE(st.spans.empty());
    }
}

TEST(Html, SingleLineFieldsBreakNoLines) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>one</p><p>two</p>", "onetwo"},
        {"<P ALIGN=\"LEFT\">one</P>two", "onetwo"},
        {"a<br>b", "ab"},
        {"<li>x</li><li>y</li>", "xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(text::toUtf8(text::parseHtml(c.html, text::Format(), false).text), c.text);
    }
}

TEST(Html, FormatsOfTags) {
    text::Format base;
    base.size = 12;
    text::StyledText st = text::parseHtml(
        "<p align='right'><font face=\"Arial\" size=\"20\" color=\"#FF8000\">A<b>B<i>C</i></b></font>"
        "<font size=\"+4\"><u>D</u></font></p><textformat leftmargin=\"5\" indent=\"3\" leading=\"2\">"
        "<p><a href=\"http://x\" target=\"_blank\">E</a></p></textformat>",
        base);
    ASSERT_EQ(text::toUtf8(st.text), "ABCD\rE");
    const text::Format& a = formatAt(st, 0);
    EXPECT_EQ(a.font, "Arial");
    EXPECT_EQ(a.size, 20);
    EXPECT_EQ(a.color, 0xFF8000u);
    EXPECT_EQ(a.align, text::Align::Right);
    EXPECT_FALSE(a.bold);
    EXPECT_TRUE(formatAt(st, 1).bold);
    EXPECT_TRUE(formatAt(st, 2).bold && formatAt(st, 2).italic);
    EXPECT_FALSE(formatAt(st, 3).bold);
    EXPECT_TRUE(formatAt(st, 3).underline);
    EXPECT_EQ(formatAt(st, 3).size, 16);
    const text::Format& e = formatAt(st, 5);
    EXPECT_EQ(e.url, "http://x");
    EXPECT_EQ(e.target, "_blank");
    EXPECT_EQ(e.leftMargin, 5);
    EXPECT_EQ(e.indent, 3);
    EXPECT_EQ(e.leading, 2);
    EXPECT_EQ(e.align, text::Align::Left);
}

TEST(Html, WrittenThePlayersWay) {
    text::Format f;
    text::Format bold = f;
    bold.bold = true;
    text::Format indented = f;
    indented.leading = 2;
    std::u32string s = U"a<b\rc";
    std::vector<text::Span> spans{{2, f}, {1, bold}, {1, f}, {1, indented}};
    EXPECT_EQ(
        text::toHtml(s, spans),
        "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
        "KERNING=\"0\">a&lt;</FONT><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" "
        "LETTERSPACING=\"0\" KERNING=\"0\"><B>b</B></FONT></P><TEXTFORMAT LEADING=\"2\"><P ALIGN=\"LEFT\">"
        "<FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" KERNING=\"0\">c"
        "</FONT></P></TEXTFORMAT>");
    // Reading it back gives the same text and formats.
    text::StyledText back = text::parseHtml(text::toHtml(s, spans), text::Format());
    EXPECT_EQ(back.text, s);
    EXPECT_TRUE(formatAt(back, 2).bold);
    EXPECT_FALSE(formatAt(back, 1).bold);
    EXPECT_EQ(formatAt(back, 4).leading, 2);
}

// A closing tag closes the innermost open element of its name and everything opened inside it;
// a closing tag of an element that is not open changes nothing.
TEST(Html, ClosingTagsOfMisnestedAndUnclosedElements) {
    struct Case {
        const char* html;
        const char* bold;  // per character: 'b' bold, 'i' italic, 'x' both, '.' neither
    } cases[] = {
        {"<b>a<i>b</i>c</b>d", "bxb."}, {"<b>a<i>b</b>c</i>d", "bx.."},      {"<i>a</b>b</i>c", "ii."},
        {"<b>a<b>b</b>c</b>d", "bbb."}, {"<b>a<i>b<b>c</b>d</b>e", "bxxx."}, {"</b></i>a", "."},
    };
    auto styleOf = [](const text::Format& f) {
        return f.bold ? (f.italic ? 'x' : 'b') : f.italic ? 'i' : '.';
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        text::StyledText st = text::parseHtml(c.html, text::Format());
        std::string styles;
        for (size_t k = 0; k < st.text.size(); ++k) styles += styleOf(formatAt(st, k));
        EXPECT_EQ(styles, c.bold);
    }
}

// Tens of thousands of elements left open, closing tags of elements never opened, and '&' with
// no entity after it read as they would in a short text.
TEST(Html, ManyUnclosedTagsAndStrayAmpersands) {
    const size_t n = 50000;
    std::string html = "<font color='#FF0000'>";
    for (size_t k = 0; k < n; ++k) html += "<b><i>x";
    for (size_t k = 0; k < n; ++k) html += "</u>";
    html += "</font>y" + std::string(n, '&') + ";";
    text::StyledText st = text::parseHtml(html, text::Format());
    ASSERT_EQ(st.text.size(), n + 1 + n + 1);
    EXPECT_TRUE(formatAt(st, 0).bold && formatAt(st, 0).italic);
    EXPECT_TRUE(formatAt(st, n - 1).bold && formatAt(st, n - 1).italic);
    EXPECT_EQ(formatAt(st, n - 1).color, 0xFF0000u);
    EXPECT_FALSE(formatAt(st, n).bold || formatAt(st, n).italic);
    EXPECT_EQ(formatAt(st, n).color, 0u);
    EXPECT_EQ(st.text[n + 1], U'&');
    EXPECT_EQ(st.text.back(), U';');
    ASSERT_EQ(st.spans.size(), 2u);
}
