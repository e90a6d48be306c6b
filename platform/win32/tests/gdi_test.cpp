#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

namespace {

BITMAPINFO info(LONG w, LONG h, WORD bits = 32, DWORD compression = BI_RGB) {
    BITMAPINFO bi;
    std::memset(&bi, 0, sizeof(bi));
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = bits;
    bi.bmiHeader.biCompression = compression;
    return bi;
}

TEST(Gdi, DibSectionGeometryAndObjectDescription) {
    struct Row {
        LONG w, h;
    };
    for (const Row& r : {Row{240, 190}, Row{1, 1}, Row{3, -5}}) {
        HDC dc = CreateCompatibleDC(nullptr);
        ASSERT_NE(dc, nullptr);
        const BITMAPINFO bi = info(r.w, r.h);
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bmp, nullptr) << r.w << "x" << r.h;
        ASSERT_NE(bits, nullptr);
        const size_t bytes = size_t(r.w) * size_t(r.h < 0 ? -r.h : r.h) * 4;
        for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(static_cast<unsigned char*>(bits)[i], 0) << i;
        std::memset(bits, 0xAB, bytes);  // the whole block is ours to write (ASan checks the bound)

        DIBSECTION ds;
        ASSERT_EQ(GetObjectA(bmp, sizeof(ds), &ds), static_cast<int>(sizeof(DIBSECTION)));
        EXPECT_EQ(ds.dsBm.bmWidth, r.w);
        EXPECT_EQ(ds.dsBm.bmHeight, r.h < 0 ? -r.h : r.h);
        EXPECT_EQ(ds.dsBm.bmWidthBytes, r.w * 4);
        EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
        EXPECT_EQ(ds.dsBm.bmBits, bits);
        EXPECT_EQ(ds.dsBmih.biHeight, r.h);  // the sign says bottom-up or top-down
        EXPECT_EQ(ds.dsBmih.biSizeImage, bytes);
        BITMAP bm;
        ASSERT_EQ(GetObjectA(bmp, sizeof(bm), &bm), static_cast<int>(sizeof(BITMAP)));
        EXPECT_EQ(bm.bmBits, bits);
        EXPECT_EQ(GetObjectA(bmp, 0, nullptr), static_cast<int>(sizeof(DIBSECTION)));
        EXPECT_EQ(GetObjectA(bmp, sizeof(bm) - 1, &bm), 0);

        EXPECT_TRUE(DeleteDC(dc));
        EXPECT_TRUE(DeleteObject(bmp));
    }
}

TEST(Gdi, OnlyThirtyTwoBitUncompressedSections) {
    struct Row {
        const char* name;
        BITMAPINFO bi;
        UINT usage;
        HANDLE section;
    };
    int someSection;
    const Row rows[] = {
        {"24 bpp", info(4, 4, 24), DIB_RGB_COLORS, nullptr},
        {"8 bpp", info(4, 4, 8), DIB_RGB_COLORS, nullptr},
        {"bit fields", info(4, 4, 32, 3), DIB_RGB_COLORS, nullptr},
        {"zero width", info(0, 4), DIB_RGB_COLORS, nullptr},
        {"zero height", info(4, 0), DIB_RGB_COLORS, nullptr},
        {"negative width", info(-4, 4), DIB_RGB_COLORS, nullptr},
        {"too large", info(0x7FFFFFFF, 0x7FFFFFFF), DIB_RGB_COLORS, nullptr},
        {"palette colours", info(4, 4), 1, nullptr},
        {"file mapping", info(4, 4), DIB_RGB_COLORS, &someSection},
    };
    for (const Row& r : rows) {
        void* bits = &someSection;
        EXPECT_EQ(CreateDIBSection(nullptr, &r.bi, r.usage, &bits, r.section, 0), nullptr) << r.name;
        EXPECT_EQ(bits, nullptr) << r.name;
    }
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

TEST(Gdi, DcKnowsItsSelectedBitmap) {
    HDC dc = CreateCompatibleDC(nullptr);
    const BITMAPINFO bi = info(8, 8);
    void* bits;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);

    HGDIOBJ stock = GetCurrentObject(dc, OBJ_BITMAP);
    ASSERT_NE(stock, nullptr);  // a new memory DC holds a 1x1 stock bitmap
    BITMAP bm;
    ASSERT_EQ(GetObjectA(stock, sizeof(bm), &bm), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);

    EXPECT_EQ(SelectObject(dc, bmp), stock);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bmp);
    DIBSECTION ds;
    ASSERT_EQ(GetObjectA(GetCurrentObject(dc, OBJ_BITMAP), sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmBits, bits);

    // One DC at a time.
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, bmp), nullptr);
    EXPECT_TRUE(DeleteDC(other));

    // Selected into a live DC, the bitmap cannot be deleted; selecting the stock one back frees it.
    EXPECT_FALSE(DeleteObject(bmp));
    EXPECT_EQ(SelectObject(dc, stock), bmp);
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_FALSE(DeleteObject(bmp));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(Gdi, DeletingTheDcReleasesItsBitmap) {
    HDC dc = CreateCompatibleDC(nullptr);
    const BITMAPINFO bi = info(2, 2);
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    SelectObject(dc, bmp);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bmp));
}

TEST(Gdi, MapModeAndBadHandles) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetMapMode(dc), MM_TEXT);
    EXPECT_EQ(SetMapMode(dc, 8), MM_TEXT);
    EXPECT_EQ(SetMapMode(dc, MM_TEXT), 8);
    EXPECT_EQ(SetMapMode(dc, 0), 0);
    EXPECT_EQ(GetMapMode(dc), MM_TEXT);
    ASSERT_TRUE(DeleteDC(dc));

    // A deleted DC, a made-up value and a DC where a bitmap belongs: all fail without harm.
    HDC fake = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x12345));
    for (HDC bad : {dc, fake}) {
        EXPECT_FALSE(DeleteDC(bad));
        EXPECT_EQ(SetMapMode(bad, MM_TEXT), 0);
        EXPECT_EQ(GetMapMode(bad), 0);
        EXPECT_EQ(GetCurrentObject(bad, OBJ_BITMAP), nullptr);
        EXPECT_EQ(SelectObject(bad, nullptr), nullptr);
        EXPECT_EQ(GetObjectA(bad, 0, nullptr), 0);
        EXPECT_FALSE(DeleteObject(bad));
    }
    HDC live = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(DeleteObject(live));
    EXPECT_EQ(SelectObject(live, live), nullptr);
    EXPECT_EQ(CreateCompatibleDC(fake), nullptr);
    EXPECT_TRUE(DeleteDC(live));
}

}  // namespace
