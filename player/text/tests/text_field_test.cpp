// The text field model: settings from the tag, text and formats, autoSize, scrolling, editing.
#include <gtest/gtest.h>

#include "test_fonts.h"
#include "text/text_field.h"

namespace {

// A DefineEditText with the test font embedded, 20 px, in a 104 x 104 px box at (10, 20).
swf::EditText squaresDef() {
    swf::EditText d;
    d.bounds = swf::Rect{200, 200 + 2080, 400, 400 + 2080};
    d.font = texttest::halfEmFont();
    d.fontId = 1;
    d.fontHeight = 400;
    d.useOutlines = true;
    d.textColor = swf::Rgba{0x12, 0x34, 0x56, 255};
    return d;
}

}  // namespace

TEST(TextField, SettingsAndTextFromTheTag) {
    swf::EditText d = squaresDef();
    d.html = true;
    d.multiline = true;
    d.wordWrap = true;
    d.border = true;
    d.readOnly = true;
    d.maxLength = 5;
    d.variableName = "_root.v";
    d.hasText = true;
    d.initialText = "<p align=\"center\">ab<b>c</b></p>";
    text::TextField f(d, nullptr);
    EXPECT_DOUBLE_EQ(f.x(), 10);
    EXPECT_DOUBLE_EQ(f.y(), 20);
    EXPECT_DOUBLE_EQ(f.width(), 104);
    EXPECT_EQ(f.text(), "abc");
    EXPECT_TRUE(f.html() && f.multiline() && f.wordWrap() && f.border() && f.background());
    EXPECT_FALSE(f.editable());
    EXPECT_EQ(f.maxChars(), 5);
    EXPECT_EQ(f.variable(), "_root.v");
    EXPECT_EQ(f.textColor(), 0x123456u);
    EXPECT_EQ(f.newTextFormat().font, "Squares");
    EXPECT_EQ(f.newTextFormat().size, 20);
    text::FormatPatch all = f.textFormat(0, 3);
    EXPECT_EQ(all.align, text::Align::Center);
    EXPECT_FALSE(all.bold);  // mixed over the range
    EXPECT_EQ(f.textFormat(2, 3).bold, true);
    EXPECT_DOUBLE_EQ(f.textWidth(), 30);
    EXPECT_DOUBLE_EQ(f.layout().lines[0].x, 2 + (100 - 30) / 2.0);
}

TEST(TextField, TextTakesTheNewFormatAndFormatsSplitAndMerge) {
    text::TextField f(squaresDef(), nullptr);
    f.setText("hello");
    text::FormatPatch red;
    red.color = 0xFF0000;
    f.setTextFormat(1, 3, red);
    EXPECT_EQ(f.textFormat(1, 3).color, 0xFF0000u);
    EXPECT_FALSE(f.textFormat(0, 5).color);
    EXPECT_EQ(f.textFormat(3, 5).color, 0x123456u);
    // Paragraph fields reach the whole paragraph, character fields only the range.
    f.setText("ab\rcd");
    text::FormatPatch right;
    right.align = text::Align::Right;
    right.bold = true;
    f.setTextFormat(3, 4, right);
    EXPECT_EQ(f.textFormat(3, 5).align, text::Align::Right);
    EXPECT_EQ(f.textFormat(0, 2).align, text::Align::Left);
    EXPECT_EQ(f.textFormat(4, 5).bold, false);
    // Text set by script drops the formats and takes the new text format.
    f.setText("xy");
    EXPECT_EQ(f.textFormat(0, 2).align, text::Align::Left);
    EXPECT_EQ(f.textFormat(0, 2).bold, false);
    // textColor recolours everything and what comes next.
    f.setTextFormat(0, 1, red);
    f.setTextColor(0xFF00FF00);
    EXPECT_EQ(f.textColor(), 0x00FF00u);
    EXPECT_EQ(f.textFormat(0, 2).color, 0x00FF00u);
    f.setBackgroundColor(0xFFFFFFFF);
    EXPECT_EQ(f.backgroundColor(), 0xFFFFFFu);
    // htmlText with html off is the plain text.
    f.setHtml(false);
    f.setHtmlText("<b>x</b>");
    EXPECT_EQ(f.text(), "<b>x</b>");
    EXPECT_EQ(f.htmlText(), "<b>x</b>");
}

TEST(TextField, AutoSizeKeepsTheAnchoredEdge) {
    struct Case {
        text::AutoSize mode;
        double x;
    } cases[] = {
        {text::AutoSize::None, 10},
        {text::AutoSize::Left, 10},
        {text::AutoSize::Right, 10 + 104 - 34},
        {text::AutoSize::Center, 10 + (104 - 34) / 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        text::TextField f(squaresDef(), nullptr);
        f.setAutoSize(c.mode);
        uint64_t before = f.revision();
        f.setText("abc");
        EXPECT_GT(f.revision(), before);
        EXPECT_DOUBLE_EQ(f.x(), c.x);
        EXPECT_DOUBLE_EQ(f.width(), c.mode == text::AutoSize::None ? 104 : 34);
        EXPECT_DOUBLE_EQ(f.height(), c.mode == text::AutoSize::None ? 104 : 24);
    }
    // With word wrap only the height follows the text.
    text::TextField f(squaresDef(), nullptr);
    f.setWordWrap(true);
    f.setAutoSize(text::AutoSize::Left);
    f.setText("aaaa bbbb cccc dddd eeee ffff");
    EXPECT_DOUBLE_EQ(f.width(), 104);
    EXPECT_EQ(f.numLines(), 3);
    EXPECT_DOUBLE_EQ(f.height(), 3 * 20 + 4);
}

TEST(TextField, ScrollingOverManyLines) {
    text::TextField f(squaresDef(), nullptr);  // 104 px high: 100 px inside, five 20 px lines
    f.setMultiline(true);
    f.setText("a\rb\rc\rd\re\rf\rg\rh");
    EXPECT_EQ(f.numLines(), 8);
    EXPECT_EQ(f.scroll(), 1);
    EXPECT_EQ(f.bottomScroll(), 5);
    EXPECT_EQ(f.maxScroll(), 4);
    f.setScroll(99);
    EXPECT_EQ(f.scroll(), 4);
    EXPECT_EQ(f.bottomScroll(), 8);
    f.setScroll(-3);
    EXPECT_EQ(f.scroll(), 1);
    f.setText("short");
    EXPECT_EQ(f.maxScroll(), 1);
    EXPECT_DOUBLE_EQ(f.maxHScroll(), 0);
    f.setText("aaaaaaaaaaaaaaa");  // 150 px in 100
    EXPECT_DOUBLE_EQ(f.maxHScroll(), 50);
    f.setHScroll(80);
    EXPECT_DOUBLE_EQ(f.hscroll(), 50);
    std::string many;
    for (int k = 0; k < 100000; ++k) many += "a\r";
    f.setText(many + "b");
    EXPECT_EQ(f.numLines(), 100001);
    EXPECT_EQ(f.maxScroll(), 100001 - 4);
    f.setScroll(50000);
    EXPECT_EQ(f.bottomScroll(), 50004);
}

// A text and its layout are charged to the budget while the field holds them. One that does not
// fit is cut to what does, once, with one warning; setting it again is not read again.
TEST(TextField, TextsAreChargedAndCutToTheBudget) {
    const size_t limit = 16u << 20;
    const std::string big(40u << 20, 'x');  // 40 MB
    std::string bigHtml;
    for (int k = 0; k < 1 << 20; ++k) bigHtml += "<b>x</b>y";
    struct Case {
        const char* name;
        bool html;
        const std::string& text;
    } cases[] = {{"plain", false, big}, {"html", true, bigHtml}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        budget::MemoryBudget budget(limit);
        budget::MemoryBudget::Scope scope(&budget);
        std::vector<std::string> warnings;
        {
            text::TextField f(squaresDef(), nullptr, [&](const std::string& w) { warnings.push_back(w); });
            f.setHtml(c.html);
            f.setText("hello");
            EXPECT_GE(budget.used(), 5 * text::TextField::kBytesPerChar);
            EXPECT_TRUE(warnings.empty());
            c.html ? f.setHtmlText(c.text) : f.setText(c.text);
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find("does not fit the movie's memory budget"), std::string::npos)
                << warnings[0];
            EXPECT_TRUE(budget.exceeded());
            size_t kept = f.length();
            EXPECT_GT(kept, 1000u);
            EXPECT_LT(kept, limit / text::TextField::kBytesPerChar);
            EXPECT_LE(budget.used(), limit);
            EXPECT_EQ(f.codePoints()[0], U'x');
            // Laid out and drawn from what was kept.
            EXPECT_GE(f.numLines(), 1);
            uint64_t revision = f.revision();
            c.html ? f.setHtmlText(c.text) : f.setText(c.text);
            EXPECT_EQ(f.revision(), revision);
            EXPECT_EQ(warnings.size(), 1u);
            f.setText("short again");
            EXPECT_EQ(f.length(), 11u);
            EXPECT_LT(budget.used(), 100 * text::TextField::kBytesPerChar);
        }
        EXPECT_EQ(budget.used(), 0u);
    }
}

TEST(TextField, TypingHonoursMaxCharsSelectionAndLineBreaks) {
    text::TextField f(squaresDef(), nullptr);
    f.setEditable(true);
    f.setMaxChars(4);
    EXPECT_TRUE(f.insertText("ab"));
    EXPECT_TRUE(f.insertText("c\rdef"));  // no line break in a single-line field; cut at 4
    EXPECT_EQ(f.text(), "abcd");
    EXPECT_FALSE(f.insertText("x"));
    EXPECT_EQ(f.caret(), 4u);
    f.setSelection(1, 3);
    EXPECT_TRUE(f.insertText("XYZ"));  // two selected make room for two
    EXPECT_EQ(f.text(), "aXYd");
    EXPECT_TRUE(f.key(text::TextField::Key::Backspace));
    EXPECT_EQ(f.text(), "aXd");
    f.key(text::TextField::Key::Home);
    EXPECT_FALSE(f.key(text::TextField::Key::Backspace));
    EXPECT_TRUE(f.key(text::TextField::Key::Delete));
    EXPECT_EQ(f.text(), "Xd");
    f.key(text::TextField::Key::End);
    EXPECT_FALSE(f.key(text::TextField::Key::Delete));
    EXPECT_FALSE(f.key(text::TextField::Key::Enter));
    f.setMultiline(true);
    f.setMaxChars(0);
    EXPECT_TRUE(f.key(text::TextField::Key::Enter));
    EXPECT_EQ(f.text(), "Xd\r");
    EXPECT_EQ(f.numLines(), 2);
    EXPECT_DOUBLE_EQ(f.caretBox().top, 2 + 20);
}

TEST(TextField, EmbeddedFontsFoundByNameAndMissingOnesDrawNothing) {
    auto other = texttest::halfEmFont("Other", "xyz");
    text::EmbeddedFontLookup lookup = [other](const std::string& name, bool, bool) {
        return name == "Other" ? other : nullptr;
    };
    text::TextField f(squaresDef(), lookup);
    f.setHtml(true);
    f.setHtmlText("a<font face=\"Other\">x</font><font face=\"Missing\">m</font>");
    const text::Line& line = f.layout().lines[0];
    ASSERT_EQ(line.runs.size(), 3u);
    EXPECT_EQ(line.runs[0].face->family(), "Squares");
    EXPECT_EQ(line.runs[1].face->family(), "Other");
    EXPECT_EQ(line.runs[2].face, nullptr);
    EXPECT_DOUBLE_EQ(f.textWidth(), 20);
    // Without embedFonts the same text uses device fonts.
    f.setEmbedFonts(false);
    EXPECT_FALSE(f.layout().lines[0].runs[0].face->embedded());
    EXPECT_GT(f.textWidth(), 0);
}

TEST(TextField, CreatedFieldDefaults) {
    text::TextField f(5, 6, 100, 20, nullptr);
    EXPECT_EQ(f.text(), "");
    EXPECT_EQ(f.newTextFormat().font, "Times New Roman");
    EXPECT_EQ(f.newTextFormat().size, 12);
    EXPECT_FALSE(f.border());
    EXPECT_FALSE(f.editable());
    EXPECT_TRUE(f.selectable());
    EXPECT_EQ(f.borderColor(), 0u);
    EXPECT_EQ(f.backgroundColor(), 0xFFFFFFu);
    EXPECT_DOUBLE_EQ(f.textWidth(), 0);
    EXPECT_DOUBLE_EQ(f.textHeight(), 0);
    EXPECT_EQ(f.numLines(), 1);
}
