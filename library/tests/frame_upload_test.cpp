// Frame capture and upload, checked on real pixels through the engine's texture: the control double
// draws a known pattern into the DIB section behind the host's DC.
#include <png.h>

#include <Horde3D.h>

#include "engine_spy.h"
#include "quorbel.h"
#include "test_support.h"

using namespace qbltest;

namespace {

constexpr DWORD kMarker = 0xDEADBEEF;

// The picture's pixel at (x, y), y counted from its top line; the alpha byte varies too, so that a
// swapped or dropped channel shows. Never equal to kMarker (whose bits 12-23 are above any y used).
DWORD pattern(int x, int y) {
    return (static_cast<DWORD>((x * 7 + y * 3) & 0xFF) << 24) | (static_cast<DWORD>(y & 0xFFF) << 12) |
           static_cast<DWORD>(x & 0xFFF);
}

// Draws pattern() into whatever DIB section is selected into dc, minding its row order.
void drawPattern(ControlDouble&, HDC dc, const RECTL&) {
    auto bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    DIBSECTION section{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof section, &section), static_cast<int>(sizeof section));
    auto* bits = static_cast<DWORD*>(section.dsBm.bmBits);
    const int width = section.dsBm.bmWidth;
    const int height = section.dsBm.bmHeight;
    const bool bottomUp = section.dsBmih.biHeight > 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bits[(bottomUp ? height - 1 - y : y) * width + x] = pattern(x, y);
}

// A PNG file image of width x height pixels, all of them value.
std::vector<char> pngImage(int width, int height, DWORD value) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_BGRA;
    const std::vector<DWORD> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                    value);
    png_alloc_size_t size = 0;
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr), 0);
    std::vector<char> file(size);
    EXPECT_NE(png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr), 0);
    return file;
}

// How many words of the texture differ from the picture: pattern() where rect lies, kMarker elsewhere.
std::size_t wordsOffThePicture(int texture, const RECT& rect) {
    const int width = h3dGetResParamI(texture, 701, 0, 704);
    const int height = h3dGetResParamI(texture, 701, 0, 705);
    const std::vector<DWORD> pixels = texturePixels(texture);
    EXPECT_EQ(pixels.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::size_t off = 0;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const bool inside = r >= rect.top && r < rect.bottom && c >= rect.left && c < rect.right;
            off += pixels[static_cast<std::size_t>(r) * width + c] !=
                   (inside ? pattern(c - rect.left, r - rect.top) : kMarker);
        }
    return off;
}

class FrameUpload : public LibraryTest {
  protected:
    int drawCount() { return static_cast<int>(callsStartingWith("IViewObject::Draw").size()); }
    // A width x height texture full of kMarker with a host on rect whose control draws pattern().
    int patternHost(int width, int height, RECT rect) {
        int texture = engineTexture(width, height);
        fillTexture(texture, kMarker);
        EXPECT_EQ(qblCreate(texture, rect.left, rect.top, rect.right, rect.bottom, nullptr), 1);
        removeAtEnd(texture);
        script().onDraw = drawPattern;
        return texture;
    }
};

TEST_F(FrameUpload, AFullTextureRectangleWritesEveryWord) {
    int texture = patternHost(1024, 768, {0, 0, 1024, 768});
    ControlDouble::last()->invalidate();
    streamCalls().clear();
    EXPECT_EQ(qblRender(), 1);
    EXPECT_EQ(callsStartingWith("IViewObject::Draw"),
              std::vector<std::string>{"IViewObject::Draw(1,-1,0,0,1024,768)"});
    EXPECT_EQ(streamCalls(), (std::vector<StreamCall>{mapCall(texture, false), unmapCall(texture)}))
        << "the whole texture is written without reading it back";
    EXPECT_EQ(wordsOffThePicture(texture, {0, 0, 1024, 768}), 0u);
}

TEST_F(FrameUpload, APartialRectangleLandsUprightAndKeepsTheRest) {
    int texture = patternHost(1024, 768, {140, 150, 380, 340});
    ControlDouble::last()->invalidate();
    streamCalls().clear();
    qblRender();
    EXPECT_EQ(callsStartingWith("IViewObject::Draw"),
              std::vector<std::string>{"IViewObject::Draw(1,-1,0,0,240,190)"});
    EXPECT_EQ(streamCalls(), (std::vector<StreamCall>{mapCall(texture, true), unmapCall(texture)}));
    std::vector<DWORD> pixels = texturePixels(texture);
    ASSERT_EQ(pixels.size(), 1024u * 768u);
    EXPECT_EQ(pixels[150 * 1024 + 140], pattern(0, 0)) << "the picture's top-left pixel";
    EXPECT_EQ(pixels[339 * 1024 + 379], pattern(239, 189)) << "its bottom-right pixel";
    EXPECT_EQ(wordsOffThePicture(texture, {140, 150, 380, 340}), 0u)
        << "inside the picture, outside untouched";
}

// The texture is read back exactly when the rectangle leaves some of it uncovered.
TEST_F(FrameUpload, OnlyAPartialRectangleReadsTheTextureBack) {
    struct Case {
        RECT rect;
        bool read;
    };
    const Case cases[] = {
        {{0, 0, 1024, 768}, false}, {{140, 150, 380, 340}, true}, {{0, 0, 1024, 767}, true},
        {{1, 0, 1024, 768}, true},  {{0, 1, 1024, 768}, true},    {{0, 0, 1023, 768}, true},
    };
    int texture = engineTexture(1024, 768);
    for (const Case& c : cases) {
        ASSERT_EQ(qblCreate(texture, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, nullptr), 1);
        ControlDouble::last()->invalidate();
        streamCalls().clear();
        qblRender();
        EXPECT_EQ(streamCalls(), (std::vector<StreamCall>{mapCall(texture, c.read), unmapCall(texture)}))
            << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
    }
    qblRemoveTexture(texture);
}

TEST_F(FrameUpload, UploadsFollowInvalidationsOnly) {
    int texture = patternHost(16, 16, {0, 0, 16, 16});
    ControlDouble* control = ControlDouble::last();

    streamCalls().clear();
    qblRender();
    EXPECT_EQ(drawCount(), 0) << "never invalidated: no draw";
    EXPECT_TRUE(streamCalls().empty()) << "and no engine call";
    EXPECT_EQ(texturePixels(texture), std::vector<DWORD>(256, kMarker)) << "and nothing reached the texture";

    control->invalidate();
    qblRender();
    streamCalls().clear();
    qblRender();
    EXPECT_EQ(drawCount(), 1) << "one invalidation, two renders";
    EXPECT_TRUE(streamCalls().empty());

    control->invalidate();
    control->invalidate(nullptr, TRUE);
    const RECT part = {2, 2, 4, 4};
    control->invalidate(&part);
    qblRender();
    EXPECT_EQ(drawCount(), 2) << "several invalidations, one upload";

    // An invalidation made while the control draws is absorbed by that upload.
    script().onDraw = [](ControlDouble& c, HDC dc, const RECTL& bounds) {
        drawPattern(c, dc, bounds);
        c.invalidate();
    };
    control->invalidate();
    qblRender();
    qblRender();
    EXPECT_EQ(drawCount(), 3);
}

TEST_F(FrameUpload, AFailingDrawIsReportedAndTheClearedRectangleStillUploaded) {
    int texture = patternHost(32, 32, {8, 8, 24, 16});
    ControlDouble::last()->invalidate();
    qblRender();  // the surface now holds the pattern from an earlier frame
    script().onDraw = nullptr;
    script().results["IViewObject::Draw"] = E_FAIL;
    ControlDouble::last()->invalidate();
    qblRender();
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text, "ERROR: 80004005 line:463\n");
    std::vector<DWORD> pixels = texturePixels(texture);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            const bool inside = r >= 8 && r < 16 && c >= 8 && c < 24;
            ASSERT_EQ(pixels[r * 32 + c], inside ? 0u : kMarker) << "row " << r << " column " << c;
        }
}

TEST_F(FrameUpload, RenderVisitsHostsInAscendingTextureOrder) {
    // Handles the engine does not know: the hosts still draw, and nothing is written anywhere.
    const int textures[] = {12, 5, -3};
    for (int texture : textures) {
        ASSERT_EQ(qblCreate(texture, 0, 0, texture < 0 ? -texture : texture, 1, nullptr), 1);
        removeAtEnd(texture);
        ControlDouble::last()->invalidate();
    }
    callLog().clear();
    qblRender();
    const std::vector<std::string> expected = {"IViewObject::Draw(1,-1,0,0,3,1)",
                                               "IViewObject::Draw(1,-1,0,0,5,1)",
                                               "IViewObject::Draw(1,-1,0,0,12,1)"};
    EXPECT_EQ(callsStartingWith("IViewObject::Draw"), expected);
}

// Rectangles the caller should not give, and a texture that is gone: never a write outside the stream.
// Only the part of a rectangle that lies inside the texture is written; a rectangle without a surface
// (empty, or too large to allocate) draws and writes nothing.
TEST_F(FrameUpload, RectanglesBeyondTheTextureAreClippedAndEmptyOnesSkipped) {
    struct Case {
        const char* what;
        RECT rect;
        bool draws;
        bool maps;
    };
    const Case cases[] = {
        {"reaching beyond every edge", {-4, -3, 24, 14}, true, true},
        {"beyond the right and bottom", {10, 5, 30, 20}, true, true},
        {"wholly outside", {40, 40, 50, 50}, true, false},
        {"empty", {5, 5, 5, 9}, false, false},
        {"inverted", {10, 8, 4, 2}, false, false},
        {"too large for any surface", {-30000, -30000, 30000, 30000}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int texture = patternHost(20, 10, c.rect);
        ControlDouble::last()->invalidate();
        callLog().clear();
        streamCalls().clear();
        qblRender();
        EXPECT_EQ(drawCount(), c.draws ? 1 : 0);
        EXPECT_EQ(streamCalls().size(), c.maps ? 2u : 0u);
        EXPECT_EQ(wordsOffThePicture(texture, c.draws ? c.rect : RECT{}), 0u);
        EXPECT_EQ(qblRemoveTexture(texture), 1);
    }
}

TEST_F(FrameUpload, ATextureRemovedFromTheEngineIsNotWritten) {
    int texture = qblCreateTexture("upload-gone", 16, 16);
    ASSERT_EQ(qblCreate(texture, 0, 0, 16, 16, nullptr), 1);
    removeAtEnd(texture);
    h3dRemoveResource(texture);
    script().onDraw = drawPattern;
    ControlDouble::last()->invalidate();
    streamCalls().clear();
    EXPECT_EQ(qblRender(), 1);
    EXPECT_EQ(drawCount(), 1);
    EXPECT_TRUE(streamCalls().empty()) << "a texture the engine does not know has no pixels to map";
    ControlDouble::last()->invalidate();
    qblRender();
    EXPECT_EQ(drawCount(), 2) << "the flag was cleared, the next invalidation draws again";
}

}  // namespace

namespace {

TEST_F(FrameUpload, HostsRemovedWithAnInvalidationWaitingDoNotStopTheOthers) {
    int texture[3];
    ControlDouble* control[3];
    for (int i = 0; i < 3; ++i) {
        texture[i] = engineTexture(8, 8);
        ASSERT_EQ(qblCreate(texture[i], 0, 0, 8, 8, nullptr), 1);
        control[i] = ControlDouble::last();
    }
    removeAtEnd(texture[1]);
    control[0]->invalidate();
    control[2]->invalidate();
    control[2]->invalidate();
    qblRemoveTexture(texture[0]);
    ASSERT_EQ(qblCreate(texture[2], 0, 0, 4, 4, nullptr), 1) << "replaced while waiting";
    removeAtEnd(texture[2]);
    control[1]->invalidate();
    ControlDouble::last()->invalidate();
    callLog().clear();
    qblRender();
    const std::vector<std::string> expected = {"IViewObject::Draw(1,-1,0,0,8,8)",
                                               "IViewObject::Draw(1,-1,0,0,4,4)"};
    EXPECT_EQ(callsStartingWith("IViewObject::Draw"), expected);
}

}  // namespace

namespace {

// The engine may reload a texture from its file while a host draws into it, and the file may now hold
// another size: the upload follows the texture's size of the moment, never the one it had when the host
// was made, and never writes past the end of the stream.
TEST_F(FrameUpload, ATextureReloadedAtAnotherSizeGetsWhatFitsOfTheRectangle) {
    struct Case {
        const char* what;
        int before[2];
        int after[2];
        RECT rect;
        bool read;
    };
    const Case cases[] = {
        {"smaller now", {64, 48}, {16, 8}, {0, 0, 64, 48}, false},
        {"larger now", {16, 8}, {40, 20}, {0, 0, 16, 8}, true},
        {"a part, clipped now", {64, 48}, {24, 12}, {10, 4, 50, 30}, true},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "reloaded-texture-" + std::to_string(++serial);
        const int texture = h3dAddResource(H3DResTypes::Texture, name.c_str(), 0);
        ASSERT_NE(texture, 0);
        std::vector<char> file = pngImage(c.before[0], c.before[1], kMarker);
        ASSERT_TRUE(h3dLoadResource(texture, file.data(), static_cast<int>(file.size())));
        ASSERT_EQ(qblCreate(texture, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, nullptr), 1);
        h3dUnloadResource(texture);
        file = pngImage(c.after[0], c.after[1], kMarker);
        ASSERT_TRUE(h3dLoadResource(texture, file.data(), static_cast<int>(file.size())));

        script().onDraw = drawPattern;
        ControlDouble::last()->invalidate();
        streamCalls().clear();
        qblRender();
        EXPECT_EQ(streamCalls(), (std::vector<StreamCall>{mapCall(texture, c.read), unmapCall(texture)}));
        EXPECT_EQ(h3dGetResParamI(texture, 701, 0, 704), c.after[0]);
        EXPECT_EQ(wordsOffThePicture(texture, c.rect), 0u);
        EXPECT_EQ(qblRemoveTexture(texture), 1);
        h3dRemoveResource(texture);
    }
}

}  // namespace
