#include <gtest/gtest.h>
#include <oleauto.h>

#include <cstring>

namespace {

DWORD prefixOf(BSTR s) {
    DWORD count;
    std::memcpy(&count, reinterpret_cast<const char*>(s) - 4, 4);
    return count;
}

TEST(Bstr, PrefixHoldsByteCountAndTextIsZeroEnded) {
    BSTR s = SysAllocString(u"menu");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(prefixOf(s), 8u);
    EXPECT_EQ(SysStringLen(s), 4u);
    EXPECT_EQ(SysStringByteLen(s), 8u);
    EXPECT_EQ(s[4], u'\0');
    EXPECT_EQ(std::u16string(s), u"menu");
    SysFreeString(s);
}

TEST(Bstr, EmbeddedNulsCountInTheLength) {
    const OLECHAR text[] = {u'a', 0, u'b', 0, u'c'};
    BSTR s = SysAllocStringLen(text, 5);
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(std::u16string(s, SysStringLen(s)), std::u16string(text, 5));
    EXPECT_EQ(s[5], u'\0');

    // A copy through a VARIANT keeps every character, not just those before the first NUL.
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_BSTR;
    a.bstrVal = s;
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(std::u16string(b.bstrVal, SysStringLen(b.bstrVal)), std::u16string(text, 5));
    EXPECT_EQ(VariantClear(&a), S_OK);
    EXPECT_EQ(VariantClear(&b), S_OK);
    EXPECT_EQ(a.vt, VT_EMPTY);
}

TEST(Bstr, NullTextGivesZeroedStringOfTheLength) {
    BSTR s = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(s[i], 0) << i;
    SysFreeString(s);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, ByteLengthMayBeOdd) {
    BSTR s = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(s), 3u);
    EXPECT_EQ(SysStringLen(s), 1u);
    EXPECT_EQ(std::memcmp(s, "abc\0\0", 5), 0);
    SysFreeString(s);
}

TEST(Bstr, ReAllocFromItsOwnText) {
    BSTR s = SysAllocString(u"transparent");
    ASSERT_TRUE(SysReAllocString(&s, s + 5));  // the source lies inside the string being replaced
    EXPECT_EQ(std::u16string(s), u"parent");
    EXPECT_EQ(SysStringLen(s), 6u);
    BSTR same = s;
    ASSERT_TRUE(SysReAllocString(&s, s));  // onto itself: nothing changes
    EXPECT_EQ(s, same);
    ASSERT_TRUE(SysReAllocString(&s, nullptr));
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

struct CountedUnknown : IUnknown {
    int refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(Variant, CopyAndClearBalanceInterfaceReferences) {
    CountedUnknown object;
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_UNKNOWN;
    a.punkVal = &object;  // a owns the initial reference
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_EQ(object.refs, 2);
    // Copying over a VARIANT that holds something clears it first.
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_EQ(object.refs, 2);
    VariantClear(&b);
    VariantClear(&a);
    EXPECT_EQ(object.refs, 0);
}

TEST(Variant, ByRefIsNotOwnedAndBadTypesAreRefused) {
    LONG value = 7;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4 | VT_BYREF;
    v.pvarVal = reinterpret_cast<VARIANT*>(&value);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(value, 7);

    v.vt = 0x0FFF;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    VARIANT copy;
    VariantInit(&copy);
    EXPECT_EQ(VariantCopy(&copy, &v), DISP_E_BADVARTYPE);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

}  // namespace
