/*
 * Checks RegExp from the outside, by matched text, by positions and by what it reports about
 * groups and errors. The table test goes through run(), which compiles, matches once and turns the
 * spans into one string, so a row states its whole expected result; the later tests use the class
 * directly where positions or names matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "ecma/regexp.h"

namespace {

// Widens one char to one unit, which is right for ASCII only; here it carries flag letters.
std::u16string u(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// The groups of the first match as "whole|g1|g2" (an unset group is "~"), or "null".
std::string run(const char16_t* pattern, const char* flags, const char16_t* subject, size_t start = 0) {
    ecma::RegExp re(pattern, ecma::RegExpFlags::parse(u(flags)));
    std::u16string text(subject);
    auto spans = re.exec(text, start);
    // An empty vector means no match; a match of empty text still has a span for the whole and
    // would give an empty string.
    if (spans.empty()) return "null";
    std::string out;
    for (size_t i = 0; i < spans.size(); ++i) {
        if (i) out += '|';
        if (!spans[i].matched()) {
            out += '~';
            continue;
        }
        // Units beyond ASCII print as '?', which is why the accented row expects just that.
        for (int32_t k = spans[i].begin; k < spans[i].end; ++k)
            out += text[k] < 128 ? static_cast<char>(text[k]) : '?';
    }
    return out;
}

TEST(EcmaRegExp, MatchesAsActionScript3Does) {
    struct Row {
        const char16_t* pattern;
        const char* flags;
        const char16_t* subject;
        size_t start;
        const char* expect;
    } rows[] = {
        {u"b+", "", u"abbbc", 0, "bbb"},
        {u"(a)|(b)", "", u"b", 0, "b|~|b"},
        {u"\\u0041\\x42", "", u"zAB", 0, "AB"},  // \u and \x escapes
        {u"(a)?\\1b", "", u"b", 0, "b|~"},       // an unset group's reference is empty
        {u"a$", "", u"a\n", 0, "null"},          // $ is the very end without m
        {u"a$", "m", u"a\nb", 0, "a"},
        {u"^b", "m", u"a\nb", 0, "b"},
        {u"a.c", "", u"a\nc", 0, "null"},
        {u"a.c", "s", u"a\nc", 0, "a\nc"},
        {u"A B # comment", "x", u"AB", 0, "AB"},
        {u"\u00e9", "i", u"\u00c9", 0, "?"},  // case folding beyond ASCII
        {u"[^]", "", u"\n", 0, "\n"},
        {u"[]", "", u"a", 0, "null"},
        {u"(?P<year>\\d{4})-(\\d\\d)", "", u"on 2001-02", 0, "2001-02|2001|02"},
        {u"o", "", u"foo", 2, "o"},
        {u"o", "", u"foo", 3, "null"},
        {u"(", "", u"(", 0, "null"},  // does not compile: never matches
        {u"(?:a|aa)*b", "", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", 0, "null"},  // bounded
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("pattern #") + std::to_string(&r - rows));
        EXPECT_EQ(run(r.pattern, r.flags, r.subject, r.start), r.expect);
    }
}

TEST(EcmaRegExp, TextWithLoneSurrogatesStillMatches) {
    std::u16string text = u"x";
    text += char16_t(0xd800);
    text += u"y";
    ecma::RegExp re(u"y", {});
    auto spans = re.exec(text, 0);
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans[0].begin, 2);
    // and so does a pattern holding one
    ecma::RegExp lone(std::u16string(1, char16_t(0xd800)), {});
    // The lone surrogate is refused in UTF mode, so the constructor compiles again without it and
    // matches single units, here at index 1.
    EXPECT_TRUE(lone.ok());
    EXPECT_EQ(lone.exec(text, 0).at(0).begin, 1);
    // a start between the halves of a pair is a position like any other
    std::u16string pair = u"\U0001F600a";
    // The emoji fills units 0 and 1, so the search starts inside it and finds 'a' at 2.
    EXPECT_EQ(ecma::RegExp(u"a", {}).exec(pair, 1).at(0).begin, 2);
}

TEST(EcmaRegExp, ReportsGroupsAndNamesAndErrors) {
    ecma::RegExp named(u"(?P<a>x)(y)(?P<b>z)", {});
    EXPECT_EQ(named.groupCount(), 3u);
    EXPECT_EQ(named.groupName(1), u"a");
    EXPECT_EQ(named.groupName(2), u"");
    EXPECT_EQ(named.groupName(3), u"b");
    // Only indices 0 to 3 exist here; a number past them gives the empty name and is no error.
    EXPECT_EQ(named.groupName(9), u"");
    ecma::RegExp bad(u"a)", {});
    EXPECT_FALSE(bad.ok());
    EXPECT_FALSE(bad.error().empty());
    ecma::RegExpFlags f = ecma::RegExpFlags::parse(u"gimsxq");
    EXPECT_TRUE(f.global && f.ignoreCase && f.multiline && f.dotAll && f.extended);
}

}  // namespace
