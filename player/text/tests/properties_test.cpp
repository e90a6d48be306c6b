// TextField properties by name, as scripts set and read them.
#include <gtest/gtest.h>

#include "text/properties.h"

namespace {

text::PropertyValue get(const text::TextField& f, const char* name) {
    text::PropertyValue v;
    if (!text::getProperty(f, name, v)) throw std::runtime_error(std::string("no property ") + name);
    return v;
}

}  // namespace

TEST(TextFieldProperties, SetAndReadBack) {
    using V = text::PropertyValue;
    struct Case {
        const char* name;
        V set;
        V expect;
    } cases[] = {
        {"backgroundColor", V(4210752.0), V(4210752.0)},
        {"backgroundColor", V(-1.0), V(16777215.0)},
        {"backgroundColor", V(2164260863.0), V(16777215.0)},  // 0x80FFFFFF
        {"BORDERCOLOR", V(0x404040 * 1.0), V(4210752.0)},
        {"textColor", V(-1.0), V(16777215.0)},
        {"maxChars", V(12.0), V(12.0)},
        {"maxChars", V(text::Null{}), V(text::Null{})},
        {"type", V(std::string("input")), V(std::string("input"))},
        {"type", V(std::string("DYNAMIC")), V(std::string("dynamic"))},
        {"autoSize", V(true), V(std::string("left"))},
        {"autoSize", V(std::string("CENTER")), V(std::string("center"))},
        {"autoSize", V(std::string("bogus")), V(std::string("none"))},
        {"background", V(true), V(true)},
        {"text", V(std::string("hi")), V(std::string("hi"))},
        {"variable", V(std::string("_root.x")), V(std::string("_root.x"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        text::TextField f(0, 0, 100, 20, nullptr);
        ASSERT_TRUE(text::setProperty(f, c.name, c.set));
        EXPECT_TRUE(get(f, c.name) == c.expect);
    }
}

TEST(TextFieldProperties, UnknownNamesReadOnlyFieldsAndBadKeywords) {
    text::TextField f(0, 0, 100, 20, nullptr);
    EXPECT_FALSE(text::propertyType("_x"));
    EXPECT_FALSE(text::setProperty(f, "nonsense", text::PropertyValue(1.0)));
    EXPECT_EQ(text::propertyType("textWidth"), text::PropertyType::ReadOnly);
    EXPECT_TRUE(text::setProperty(f, "length", text::PropertyValue(5.0)));
    EXPECT_TRUE(get(f, "length") == text::PropertyValue(0.0));
    text::setProperty(f, "type", text::PropertyValue(std::string("input")));
    text::setProperty(f, "type", text::PropertyValue(std::string("invalid")));
    EXPECT_TRUE(get(f, "type") == text::PropertyValue(std::string("input")));
    EXPECT_TRUE(get(f, "variable") == text::PropertyValue(text::Null{}));
    text::setProperty(f, "text", text::PropertyValue(std::string("abc")));
    EXPECT_TRUE(get(f, "length") == text::PropertyValue(3.0));
    EXPECT_TRUE(get(f, "maxscroll") == text::PropertyValue(1.0));
}
