// Number <-> String conversions of ECMAScript 3 (9.3.1, 9.8.1) and ToInt32/ToUint32.
#include <gtest/gtest.h>

#include <cmath>

#include "avm2/value.h"

namespace {

TEST(Avm2Value, NumberToString) {
    struct Row {
        double d;
        const char* text;
    } rows[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {NAN, "NaN"},
        {INFINITY, "Infinity"},
        {-INFINITY, "-Infinity"},
        {4294967295.0, "4294967295"},
        {0.3 - 0.1, "0.19999999999999998"},
    };
    for (const Row& r : rows) EXPECT_EQ(avm2::toUtf8(avm2::numberToString(r.d)), r.text) << r.text;
}

TEST(Avm2Value, StringToNumber) {
    struct Row {
        const char16_t* text;
        double d;
    } rows[] = {
        {u"", 0},       {u"  12  ", 12}, {u"0x1F", 31}, {u"-Infinity", -INFINITY},
        {u"1e3", 1000}, {u".5", 0.5},    {u"5.", 5},    {u"\t\n-0.25", -0.25},
        {u"+7", 7},
    };
    for (const Row& r : rows) EXPECT_EQ(avm2::stringToNumber(r.text), r.d);
    for (const char16_t* bad : {u"1e", u"0x", u"abc", u"1 2", u"--1", u"infinity", u"-0x10"})
        EXPECT_TRUE(std::isnan(avm2::stringToNumber(bad))) << avm2::toUtf8(bad);
}

TEST(Avm2Value, Int32Conversions) {
    EXPECT_EQ(avm2::toInt32(4294967295.0), -1);
    EXPECT_EQ(avm2::toInt32(2147483648.0), INT32_MIN);
    EXPECT_EQ(avm2::toInt32(-1.9), -1);
    EXPECT_EQ(avm2::toInt32(NAN), 0);
    EXPECT_EQ(avm2::toUint32(-1), 4294967295u);
    EXPECT_EQ(avm2::toUint32(1e20), 1661992960u);
    EXPECT_TRUE(avm2::Value::number(3.0).isInt());
    EXPECT_FALSE(avm2::Value::number(-0.0).isInt());
    EXPECT_FALSE(avm2::Value::number(2147483648.0).isInt());
}

TEST(Avm2Value, Utf8RoundTrip) {
    std::string s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    std::u16string u = avm2::fromUtf8(s);
    EXPECT_EQ(u.size(), 5u);  // a, é, €, and a surrogate pair
    EXPECT_EQ(avm2::toUtf8(u), s);
    EXPECT_EQ(avm2::toUtf8(u"\xd800"), "\xef\xbf\xbd");
}

}  // namespace
