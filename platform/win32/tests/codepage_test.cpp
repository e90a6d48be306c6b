#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::u16string widen(UINT cp, const std::string& s, DWORD flags = 0) {
    const int n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    if (n) {
        EXPECT_EQ(MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), &out[0], n), n);
    }
    return out;
}

std::string narrow(UINT cp, const std::u16string& s, BOOL* usedDefault = nullptr,
                   const char* defaultChar = nullptr) {
    const int n = WideCharToMultiByte(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, defaultChar,
                                      usedDefault);
    std::string out(static_cast<size_t>(n), '\0');
    if (n) {
        EXPECT_EQ(WideCharToMultiByte(cp, 0, s.data(), static_cast<int>(s.size()), &out[0], n, defaultChar,
                                      usedDefault),
                  n);
    }
    return out;
}

TEST(CodePage, AllAnsiBytesRoundTrip) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    all.push_back('\0');
    for (UINT cp : {CP_ACP, CP_THREAD_ACP}) {
        const std::u16string wide = widen(cp, all);
        ASSERT_EQ(wide.size(), 256u);
        BOOL usedDefault = TRUE;
        EXPECT_EQ(narrow(cp, wide, &usedDefault), all) << "code page " << cp;
        EXPECT_FALSE(usedDefault);
    }
}

TEST(CodePage, Windows1252HighControlRange) {
    struct Row {
        unsigned char byte;
        char16_t unit;
    };
    const Row rows[] = {
        {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026},
        {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039},
        {0x8C, 0x0152}, {0x8D, 0x008D}, {0x8E, 0x017D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x91, 0x2018},
        {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014},
        {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153}, {0x9D, 0x009D},
        {0x9E, 0x017E}, {0x9F, 0x0178}, {0x7F, 0x007F}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const Row& r : rows) {
        const std::string byte(1, static_cast<char>(r.byte));
        EXPECT_EQ(widen(CP_ACP, byte), std::u16string(1, r.unit)) << std::hex << int(r.byte);
        EXPECT_EQ(narrow(CP_ACP, std::u16string(1, r.unit)), byte) << std::hex << int(r.byte);
    }
}

TEST(CodePage, UnmappableCharactersBecomeTheDefault) {
    BOOL usedDefault = FALSE;
    EXPECT_EQ(narrow(CP_ACP, u"a\u0100b\u4E2D", &usedDefault), "a?b?");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(narrow(CP_ACP, u"x\u0100", &usedDefault, "#"), "x#");
    // C1 controls without a 1252 byte of their own stay unmappable.
    EXPECT_EQ(narrow(CP_ACP, u"\u0080", &usedDefault), "?");
}

TEST(CodePage, MinusOneLengthIncludesTheNul) {
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    WCHAR out[8];
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, out, 8), 4);
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
    // An explicit length takes no NUL.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
}

TEST(CodePage, TooSmallBufferFailsWithinItsBounds) {
    WCHAR wide[4] = {u'#', u'#', u'#', u'#'};
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(wide[3], u'#');  // nothing beyond the stated size

    char bytes[4] = {'#', '#', '#', '#'};
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC\u20AC", 2, bytes, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(bytes[3], '#');
}

TEST(CodePage, BadArgumentsFail) {
    struct Row {
        const char* name;
        UINT cp;
        DWORD flags;
        const char* src;
        int len;
        int dstSize;
        DWORD error;
    };
    WCHAR dst[4];
    const Row rows[] = {
        {"zero length", CP_ACP, 0, "a", 0, 4, ERROR_INVALID_PARAMETER},
        {"length below -1", CP_ACP, 0, "a", -2, 4, ERROR_INVALID_PARAMETER},
        {"null source", CP_ACP, 0, nullptr, -1, 4, ERROR_INVALID_PARAMETER},
        {"negative size", CP_ACP, 0, "a", -1, -1, ERROR_INVALID_PARAMETER},
        {"unknown code page", 437, 0, "a", -1, 4, ERROR_INVALID_PARAMETER},
        {"unknown flag", CP_UTF8, 0x10000, "a", -1, 4, ERROR_INVALID_FLAGS},
        {"invalid UTF-8, strict", CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3", -1, 4, ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Row& r : rows) {
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(r.cp, r.flags, r.src, r.len, dst, r.dstSize), 0) << r.name;
        EXPECT_EQ(GetLastError(), r.error) << r.name;
    }
    BOOL used;
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", -1, nullptr, 0, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePage, Utf8BothWays) {
    const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const std::u16string utf16 = u"A\u00E9\u20AC\U0001F600";
    EXPECT_EQ(widen(CP_UTF8, utf8), utf16);
    EXPECT_EQ(narrow(CP_UTF8, utf16), utf8);
}

TEST(CodePage, IllFormedUtf8BecomesReplacementCharacters) {
    struct Row {
        const char* name;
        std::string in;
        std::u16string out;
    };
    const Row rows[] = {
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"truncated sequence", "a\xE2\x82z", u"a\uFFFDz"},
        {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"ends inside a sequence", "\xF0\x9F", u"\uFFFD"},
    };
    for (const Row& r : rows) EXPECT_EQ(widen(CP_UTF8, r.in), r.out) << r.name;
    // Unpaired surrogates going out.
    EXPECT_EQ(narrow(CP_UTF8, std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

}  // namespace
