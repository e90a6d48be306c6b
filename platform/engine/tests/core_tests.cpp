// The headless core: textures and their pixel stream, resources and their loading, nodes,
// options and the message queue, all without an OpenGL context.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "Horde3D.h"
#include "Horde3DUtils.h"

// Allocations larger than the limit fail, as they do when memory runs out; tests lower it with
// AllocationLimit. Replacing the global operator new reaches the engine's allocations too.
static std::atomic<size_t> gAllocationLimit{SIZE_MAX};

void* operator new(size_t size) {
    void* p = size <= gAllocationLimit ? std::malloc(size ? size : 1) : nullptr;
    if (!p) throw std::bad_alloc();
    return p;
}
// Not inlined: GCC would otherwise see free() meet a pointer from operator new and warn.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

struct AllocationLimit {
    explicit AllocationLimit(size_t bytes) { gAllocationLimit = bytes; }
    ~AllocationLimit() { gAllocationLimit = SIZE_MAX; }
};

struct Message {
    int level;
    std::string text;
};

std::vector<Message> drainMessages() {
    std::vector<Message> out;
    for (;;) {
        int level = 0;
        float time = 0;
        const char* text = h3dGetMessage(&level, &time);
        if (!*text) return out;
        out.push_back({level, text});
    }
}

bool hasError(const std::vector<Message>& messages, const std::string& part) {
    for (const Message& m : messages)
        if (m.level == 1 && m.text.find(part) != std::string::npos) return true;
    return false;
}

std::vector<char> makePng(int w, int h, uint32_t rgba) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = rgba >> 24;
        pixels[i + 1] = (rgba >> 16) & 0xFF;
        pixels[i + 2] = (rgba >> 8) & 0xFF;
        pixels[i + 3] = rgba & 0xFF;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<char> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

class EngineCore : public ::testing::Test {
  protected:
    void SetUp() override {
        drainMessages();
        ASSERT_TRUE(h3dInit());
        drainMessages();
    }
    void TearDown() override {
        h3dRelease();
        drainMessages();
    }
};

TEST_F(EngineCore, CreatedTextureReportsItsSizeAndStartsZeroed) {
    H3DRes tex = h3dCreateTexture("flash", 1024, 768, H3DFormats::TEX_BGRA8,
                                  H3DResFlags::TexDynamic | H3DResFlags::NoTexMipmaps);
    ASSERT_NE(tex, 0);
    EXPECT_EQ(h3dGetResParamI(tex, H3DTexRes::ImageElem, 0, H3DTexRes::ImgWidthI), 1024);
    EXPECT_EQ(h3dGetResParamI(tex, H3DTexRes::ImageElem, 0, H3DTexRes::ImgHeightI), 768);
    EXPECT_EQ(h3dGetResParamI(tex, H3DTexRes::TextureElem, 0, H3DTexRes::TexFormatI), H3DFormats::TEX_BGRA8);
    EXPECT_EQ(h3dFindResource(H3DResTypes::Texture, "flash"), tex);
    auto* p = static_cast<const uint32_t*>(h3dMapResStream(tex, 701, 0, 706, true, false));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 1024 * 768; ++i) ASSERT_EQ(p[i], 0u) << i;
    h3dUnmapResStream(tex);
    EXPECT_TRUE(drainMessages().empty());
}

TEST_F(EngineCore, StreamWrittenWithoutReadReplacesTheImageAndReadsBack) {
    H3DRes tex = h3dCreateTexture("t", 4, 3, 1, 20);
    auto* w = static_cast<uint32_t*>(h3dMapResStream(tex, 701, 0, 706, false, true));
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 12; ++i) w[i] = 0xFF000000u | i;
    h3dUnmapResStream(tex);
    // A read mapping holds what was written; a partial write keeps the rest.
    auto* r = static_cast<uint32_t*>(h3dMapResStream(tex, 701, 0, 706, true, true));
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(r[i], 0xFF000000u | i);
    r[5] = 0x12345678;
    h3dUnmapResStream(tex);
    r = static_cast<uint32_t*>(h3dMapResStream(tex, 701, 0, 706, true, false));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[5], 0x12345678u);
    EXPECT_EQ(r[4], 0xFF000004u);
    EXPECT_EQ(r[6], 0xFF000006u);
    h3dUnmapResStream(tex);
    EXPECT_TRUE(drainMessages().empty());
}

TEST_F(EngineCore, BadHandlesAndElementsGiveNullOrZeroAndAMessage) {
    H3DRes tex = h3dCreateTexture("t", 8, 8, 1, 20);
    H3DRes mat = h3dAddResource(H3DResTypes::Material, "m.material.xml", 0);
    struct Case {
        const char* what;
        H3DRes res;
        int elem, idx, stream;
    } cases[] = {
        {"handle 0", 0, 701, 0, 706},         {"unknown handle", 9999, 701, 0, 706},
        {"negative handle", -3, 701, 0, 706}, {"texture element", tex, 700, 0, 706},
        {"mip level 1", tex, 701, 1, 706},    {"negative index", tex, 701, -1, 706},
        {"wrong stream", tex, 701, 0, 705},   {"not a texture", mat, 701, 0, 706},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h3dMapResStream(c.res, c.elem, c.idx, c.stream, true, true), nullptr) << c.what;
        EXPECT_FALSE(drainMessages().empty()) << c.what;
        if (c.stream == 706) {  // the same element for a parameter
            EXPECT_EQ(h3dGetResParamI(c.res, c.elem, c.idx, 704), 0) << c.what;
            EXPECT_FALSE(drainMessages().empty()) << c.what;
        }
    }
    EXPECT_EQ(h3dGetResParamI(tex, 701, 0, 999), 0);
    EXPECT_TRUE(hasError(drainMessages(), "parameter 999"));
    h3dUnmapResStream(tex);  // never mapped
    EXPECT_TRUE(hasError(drainMessages(), "not mapped"));
    h3dUnmapResStream(0);
    EXPECT_TRUE(hasError(drainMessages(), "invalid resource handle 0"));
}

TEST_F(EngineCore, OutOfMemoryBecomesAnErrorNotAnException) {
    std::vector<char> png = makePng(1024, 1024, 0x80808080u);
    H3DRes file = h3dAddResource(H3DResTypes::Texture, "big.png", 0);
    {
        AllocationLimit limit(1 << 20);  // less than a 1024 x 1024 image
        H3DRes made = -1;
        EXPECT_NO_THROW(made = h3dCreateTexture("big", 1024, 1024, 1, 0));
        EXPECT_EQ(made, 0);
        bool loaded = true;
        EXPECT_NO_THROW(loaded = h3dLoadResource(file, png.data(), static_cast<int>(png.size())));
        EXPECT_FALSE(loaded);
    }
    auto messages = drainMessages();
    EXPECT_TRUE(hasError(messages, "h3dCreateTexture: out of memory"));
    EXPECT_TRUE(hasError(messages, "'big.png' (type 7) could not be loaded: out of memory"));
    // Nothing is left half made: the name is free, the failed file is loaded and empty.
    EXPECT_NE(h3dCreateTexture("big", 1024, 1024, 1, 0), 0);
    EXPECT_TRUE(h3dIsResLoaded(file));
    EXPECT_EQ(h3dMapResStream(file, 701, 0, 706, true, false), nullptr);
}

TEST_F(EngineCore, ASecondMappingBeforeUnmapFails) {
    H3DRes tex = h3dCreateTexture("t", 2, 2, 1, 20);
    ASSERT_NE(h3dMapResStream(tex, 701, 0, 706, true, true), nullptr);
    EXPECT_EQ(h3dMapResStream(tex, 701, 0, 706, true, true), nullptr);
    EXPECT_TRUE(hasError(drainMessages(), "already mapped"));
    h3dUnmapResStream(tex);
    EXPECT_NE(h3dMapResStream(tex, 701, 0, 706, true, true), nullptr);
    h3dUnmapResStream(tex);
}

TEST_F(EngineCore, AMappedTextureIsNeitherUnloadedNorRemoved) {
    H3DRes file = h3dAddResource(H3DResTypes::Texture, "file.png", 0);
    std::vector<char> png = makePng(4, 4, 0x10203040u);
    ASSERT_TRUE(h3dLoadResource(file, png.data(), static_cast<int>(png.size())));
    H3DRes made = h3dCreateTexture("made", 4, 4, 1, 20);
    for (H3DRes tex : {file, made}) {
        auto* p = static_cast<uint32_t*>(h3dMapResStream(tex, 701, 0, 706, true, true));
        ASSERT_NE(p, nullptr);
        h3dUnloadResource(tex);
        EXPECT_EQ(h3dRemoveResource(tex), -1);
        EXPECT_EQ(drainMessages().size(), 2u);
        p[15] = 0xCAFEF00Du;  // the memory is still the texture's
        h3dUnmapResStream(tex);
        EXPECT_EQ(h3dGetResParamI(tex, 701, 0, 704), 4);
        EXPECT_EQ(h3dRemoveResource(tex), 0);
    }
    EXPECT_TRUE(drainMessages().empty());
}

TEST_F(EngineCore, CreateTextureRejectsBadArgumentsAndTakenNames) {
    ASSERT_NE(h3dCreateTexture("taken", 16, 16, 1, 0), 0);
    struct Case {
        const char* name;
        int w, h, fmt, flags;
    } cases[] = {
        {"taken", 16, 16, 1, 0},   {nullptr, 16, 16, 1, 0}, {"", 16, 16, 1, 0},
        {"a", 0, 16, 1, 0},        {"b", 16, -1, 1, 0},     {"c", 100000, 16, 1, 0},
        {"d", 16, 16, 0, 0},       {"e", 16, 16, 5, 0},     {"f", 16, 16, 1, H3DResFlags::TexCubemap},
        {"g", 8193, 1, 1, 0},      {"h", 1, 8193, 1, 0},    {"i", INT32_MIN, INT32_MIN, 1, 0},
        {"j", 65536, 65536, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h3dCreateTexture(c.name, c.w, c.h, c.fmt, c.flags), 0) << (c.name ? c.name : "null");
        EXPECT_FALSE(drainMessages().empty());
    }
}

TEST_F(EngineCore, RemovedTextureHandleStaysInvalid) {
    H3DRes tex = h3dCreateTexture("gone", 4, 4, 1, 20);
    EXPECT_EQ(h3dRemoveResource(tex), 0);
    EXPECT_EQ(h3dFindResource(H3DResTypes::Texture, "gone"), 0);
    EXPECT_EQ(h3dMapResStream(tex, 701, 0, 706, true, true), nullptr);
    EXPECT_EQ(h3dGetResParamI(tex, 701, 0, 704), 0);
    EXPECT_EQ(h3dRemoveResource(tex), -1);
    // A new texture of the same name gets a new handle: the old one never comes back to life.
    H3DRes again = h3dCreateTexture("gone", 4, 4, 1, 20);
    EXPECT_NE(again, 0);
    EXPECT_NE(again, tex);
}

TEST_F(EngineCore, UnloadingACreatedTextureKeepsItUsableWithZeroPixels) {
    H3DRes tex = h3dCreateTexture("flash", 4, 2, 1, 20);
    auto* p = static_cast<uint32_t*>(h3dMapResStream(tex, 701, 0, 706, false, true));
    std::fill(p, p + 8, 0xFFFFFFFFu);
    h3dUnmapResStream(tex);
    h3dUnloadResource(tex);
    EXPECT_TRUE(h3dIsResLoaded(tex));
    EXPECT_EQ(h3dGetResParamI(tex, 701, 0, 704), 4);
    p = static_cast<uint32_t*>(h3dMapResStream(tex, 701, 0, 706, true, false));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0u);
    h3dUnmapResStream(tex);
}

TEST_F(EngineCore, MessagesEndWithAnEmptyTextAndSurviveRelease) {
    h3dGetResType(12345);
    int level = -1;
    float time = -1;
    std::string first = h3dGetMessage(&level, &time);
    EXPECT_NE(first.find("12345"), std::string::npos);
    EXPECT_EQ(level, 1);
    EXPECT_GE(time, 0.0f);
    EXPECT_STREQ(h3dGetMessage(&level, nullptr), "");
    EXPECT_STREQ(h3dGetMessage(nullptr, nullptr), "");

    h3dRelease();
    // Calls on a stopped engine are reported, not crashed on; the queue outlives the engine.
    EXPECT_EQ(h3dCreateTexture("x", 4, 4, 1, 0), 0);
    EXPECT_EQ(h3dMapResStream(1, 701, 0, 706, true, true), nullptr);
    h3dRender(1);
    auto messages = drainMessages();
    EXPECT_TRUE(hasError(messages, "not initialized"));
    ASSERT_TRUE(h3dInit());
    EXPECT_FALSE(h3dInit());
    EXPECT_TRUE(hasError(drainMessages(), "already initialized"));
}

TEST_F(EngineCore, MessageQueueIsBoundedAndLevelFiltered) {
    ASSERT_TRUE(h3dSetOption(H3DOptions::MaxNumMessages, 3));
    for (int i = 0; i < 10; ++i) h3dGetResType(1000 + i);
    auto messages = drainMessages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[2].text.find("1009"), std::string::npos);  // the newest ones are kept
    ASSERT_TRUE(h3dSetOption(H3DOptions::MaxNumMessages, 512));
    ASSERT_TRUE(h3dSetOption(H3DOptions::MaxLogLevel, 0));
    h3dGetResType(77);
    EXPECT_TRUE(drainMessages().empty());
    ASSERT_TRUE(h3dSetOption(H3DOptions::MaxLogLevel, 4));
}

TEST_F(EngineCore, OptionsTakeValidValuesOnly) {
    struct Case {
        int option;
        float value;
        bool ok;
    } cases[] = {
        {H3DOptions::LoadTextures, 1, true},
        {H3DOptions::TexCompression, 0, true},
        {H3DOptions::FastAnimation, 0, true},
        {H3DOptions::MaxAnisotropy, 8, true},
        {H3DOptions::ShadowMapSize, 2048, true},
        {H3DOptions::WireframeMode, 1, true},
        {H3DOptions::DebugViewMode, 1, true},
        {H3DOptions::MaxAnisotropy, 3, false},
        {H3DOptions::ShadowMapSize, 100, false},
        {H3DOptions::WireframeMode, 0.5f, false},
        {0, 1, false},
        {99, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h3dSetOption(c.option, c.value), c.ok) << c.option << " " << c.value;
        if (c.ok) {
            EXPECT_EQ(h3dGetOption(c.option), c.value);
        }
        EXPECT_EQ(drainMessages().empty(), c.ok);
    }
}

TEST_F(EngineCore, AddResourceReturnsTheExistingHandleAndWalksAll) {
    H3DRes a = h3dAddResource(H3DResTypes::Material, "a.material.xml", 0);
    H3DRes b = h3dAddResource(H3DResTypes::Pipeline, "p.pipeline.xml", 0);
    EXPECT_EQ(h3dAddResource(H3DResTypes::Material, "a.material.xml", 0), a);
    // Same name, other type: another resource.
    H3DRes c = h3dAddResource(H3DResTypes::Texture, "a.material.xml", 0);
    EXPECT_NE(c, a);
    EXPECT_EQ(h3dAddResource(42, "x", 0), 0);
    EXPECT_EQ(h3dAddResource(H3DResTypes::Animation, "walk.anim", 0), 0);  // not supported
    EXPECT_EQ(h3dAddResource(H3DResTypes::Texture, "sky.png", H3DResFlags::TexCubemap), 0);
    EXPECT_TRUE(hasError(drainMessages(), "cube map"));
    EXPECT_EQ(h3dAddResource(H3DResTypes::Material, nullptr, 0), 0);
    drainMessages();
    EXPECT_EQ(h3dFindResource(H3DResTypes::Material, nullptr), 0);
    EXPECT_TRUE(hasError(drainMessages(), "h3dFindResource: no name"));
    EXPECT_EQ(h3dFindResource(H3DResTypes::Material, "nothing"), 0);  // a plain question: no message
    EXPECT_TRUE(drainMessages().empty());
    std::vector<H3DRes> all;
    for (H3DRes r = h3dGetNextResource(0, 0); r; r = h3dGetNextResource(0, r)) all.push_back(r);
    EXPECT_EQ(all, (std::vector<H3DRes>{a, b, c}));
    EXPECT_EQ(h3dGetNextResource(H3DResTypes::Pipeline, 0), b);
    EXPECT_EQ(h3dGetNextResource(H3DResTypes::Pipeline, b), 0);
    EXPECT_FALSE(h3dIsResLoaded(a));
    EXPECT_EQ(h3dQueryUnloadedResource(0), a);
    // A removed resource drops out of the walk; the walk goes on past it.
    EXPECT_EQ(h3dRemoveResource(b), 0);
    all.clear();
    for (H3DRes r = h3dGetNextResource(0, 0); r; r = h3dGetNextResource(0, r)) all.push_back(r);
    EXPECT_EQ(all, (std::vector<H3DRes>{a, c}));
    EXPECT_EQ(h3dGetNextResource(0, b), c);
}

TEST_F(EngineCore, MaterialPullsInItsShaderAndTexturesAndTakesSamplerChanges) {
    H3DRes mat = h3dAddResource(H3DResTypes::Material, "m.material.xml", 0);
    const char xml[] =
        "<Material class=\"Solid\">"
        "<Shader source=\"s.shader.xml\"/>"
        "<Sampler name=\"albedoMap\" map=\"t.png\"/>"
        "<Uniform name=\"hdrParams\" a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>"
        "</Material>";
    ASSERT_TRUE(h3dLoadResource(mat, xml, sizeof xml - 1));
    H3DRes tex = h3dFindResource(H3DResTypes::Texture, "t.png");
    EXPECT_NE(tex, 0);
    EXPECT_NE(h3dFindResource(H3DResTypes::Shader, "s.shader.xml"), 0);
    EXPECT_EQ(h3dGetResParamI(mat, 401, 0, 407), tex);
    EXPECT_EQ(h3dGetResElemCount(mat, 401), 1);
    EXPECT_STREQ(h3dGetResParamStr(mat, 401, 0, 406), "albedoMap");
    EXPECT_STREQ(h3dGetResParamStr(mat, 400, 0, 403), "Solid");

    H3DRes flash = h3dCreateTexture("flash", 16, 16, 1, 20);
    h3dSetResParamI(mat, 401, 0, 407, flash);
    EXPECT_EQ(h3dGetResParamI(mat, 401, 0, 407), flash);
    // Not a texture, or no such sampler: refused with a message, nothing changes.
    h3dSetResParamI(mat, 401, 0, 407, mat);
    h3dSetResParamI(mat, 401, 1, 407, flash);
    EXPECT_EQ(drainMessages().size(), 2u);
    EXPECT_EQ(h3dGetResParamI(mat, 401, 0, 407), flash);

    EXPECT_TRUE(h3dSetMaterialUniform(mat, "hdrParams", 10, 0.5f, 0.08f, 0));
    EXPECT_FLOAT_EQ(h3dGetResParamF(mat, 402, 0, 409, 0), 10);
    EXPECT_FLOAT_EQ(h3dGetResParamF(mat, 402, 0, 409, 2), 0.08f);
    EXPECT_FALSE(h3dSetMaterialUniform(mat, "nothing", 1, 1, 1, 1));
    EXPECT_FALSE(h3dSetMaterialUniform(tex, "hdrParams", 1, 1, 1, 1));
    EXPECT_EQ(drainMessages().size(), 2u);
    EXPECT_FALSE(h3dLoadResource(mat, xml, sizeof xml - 1));  // already loaded
    EXPECT_TRUE(hasError(drainMessages(), "already loaded"));
    H3DRes other = h3dAddResource(H3DResTypes::Material, "other.material.xml", 0);
    EXPECT_FALSE(h3dLoadResource(other, xml, -1));
    EXPECT_TRUE(hasError(drainMessages(), "negative size"));
    EXPECT_FALSE(h3dIsResLoaded(other));
}

TEST_F(EngineCore, BrokenDataLeavesAnEmptyLoadedResourceAndAMessage) {
    struct Case {
        int type;
        const char* name;
        const char* data;
    } cases[] = {
        {H3DResTypes::Material, "bad1", "<Material><Sampler name=\"x\"/></Material>"},
        {H3DResTypes::Material, "bad2", "<Materia"},
        {H3DResTypes::Pipeline, "bad3",
         "<Pipeline><CommandQueue><Stage><Dance/></Stage></CommandQueue></Pipeline>"},
        {H3DResTypes::Pipeline, "bad4",
         "<Pipeline><CommandQueue><Stage><SwitchTarget target=\"NONE\"/></Stage></CommandQueue></Pipeline>"},
        {H3DResTypes::Geometry, "bad5",
         "<Geometry><Vertices>1 2 3</Vertices><Indices>0 0 0</Indices></Geometry>"},
        {H3DResTypes::Geometry, "bad6",
         "<Geometry><Vertices>0 0 0 0 0 1 0 0</Vertices><Indices>0 0 1</Indices></Geometry>"},
        {H3DResTypes::Shader, "bad7",
         "<Shader><Context id=\"X\" vertex=\"none\" fragment=\"none\"/></Shader>"},
        {H3DResTypes::SceneGraph, "bad8", "<Group><Model name=\"m\"/></Group>"},
        {H3DResTypes::Texture, "bad9", "not a png at all"},
        {H3DResTypes::Geometry, "bad10",
         "<Geometry><Vertices>0 0 0 0 0 1 0 0</Vertices><Indices>0 0</Indices></Geometry>"},
        {H3DResTypes::Geometry, "bad11",
         "<Geometry><Vertices>0 0 0 0 0 1 0 0</Vertices><Indices>-1 0 0</Indices></Geometry>"},
        {H3DResTypes::Geometry, "bad12",
         "<Geometry><Vertices>0 0 1e999 0 0 1 0 0</Vertices><Indices>0 0 0</Indices></Geometry>"},
        {H3DResTypes::Geometry, "bad13",
         "<Geometry><Vertices>0 0 0 0 0 1 0 0</Vertices><Indices>0 0 99999999999</Indices></Geometry>"},
        {H3DResTypes::Geometry, "bad14", "<Geometry/>"},
        {H3DResTypes::SceneGraph, "bad15", "<Group><Dance/></Group>"},
    };
    for (const Case& c : cases) {
        H3DRes r = h3dAddResource(c.type, c.name, 0);
        EXPECT_FALSE(h3dLoadResource(r, c.data, static_cast<int>(std::strlen(c.data)))) << c.name;
        EXPECT_TRUE(h3dIsResLoaded(r)) << c.name;
        EXPECT_TRUE(hasError(drainMessages(), c.name)) << c.name;
    }
    // A texture that failed to load has no image to map.
    EXPECT_EQ(h3dMapResStream(h3dFindResource(7, "bad9"), 701, 0, 706, true, true), nullptr);
}

TEST_F(EngineCore, SceneGraphNestedTooDeeplyIsRefused) {
    // Deep enough to overflow the stack if the tree were walked by recursion without a limit.
    const int depth = 200000;
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<Group>";
    for (int i = 0; i < depth; ++i) xml += "</Group>";
    H3DRes deep = h3dAddResource(H3DResTypes::SceneGraph, "deep.scene.xml", 0);
    EXPECT_FALSE(h3dLoadResource(deep, xml.data(), static_cast<int>(xml.size())));
    EXPECT_TRUE(hasError(drainMessages(), "deep.scene.xml"));
    EXPECT_EQ(h3dAddNodes(H3DRootNode, deep), 0);
    drainMessages();
    // A tree of 64 levels loads.
    xml.clear();
    for (int i = 0; i < 64; ++i) xml += "<Group>";
    for (int i = 0; i < 64; ++i) xml += "</Group>";
    H3DRes ok = h3dAddResource(H3DResTypes::SceneGraph, "ok.scene.xml", 0);
    EXPECT_TRUE(h3dLoadResource(ok, xml.data(), static_cast<int>(xml.size())));
    EXPECT_NE(h3dAddNodes(H3DRootNode, ok), 0);
}

TEST_F(EngineCore, TruncatedPngIsRefused) {
    std::vector<char> png = makePng(16, 16, 0xFF0000FFu);
    H3DRes r = h3dAddResource(H3DResTypes::Texture, "cut.png", 0);
    EXPECT_FALSE(h3dLoadResource(r, png.data(), static_cast<int>(png.size() / 2)));
    EXPECT_TRUE(hasError(drainMessages(), "cut.png"));
}

TEST_F(EngineCore, PngSidesBeyond8192AreRefused) {
    struct Case {
        int w, h;
        bool ok;
    } cases[] = {{8193, 1, false}, {1, 8193, false}, {8192, 1, true}};
    for (const Case& c : cases) {
        std::vector<char> png = makePng(c.w, c.h, 0x000000FFu);
        std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + ".png";
        H3DRes r = h3dAddResource(H3DResTypes::Texture, name.c_str(), 0);
        EXPECT_EQ(h3dLoadResource(r, png.data(), static_cast<int>(png.size())), c.ok) << name;
        EXPECT_EQ(h3dGetResParamI(r, 701, 0, 704), c.ok ? c.w : 0) << name;
        EXPECT_EQ(hasError(drainMessages(), name), !c.ok) << name;
    }
}

TEST_F(EngineCore, DamagedPngsAreRefused) {
    const std::vector<char> good = makePng(16, 16, 0x102030FFu);
    auto find = [&](const char* tag) {
        return std::search(good.begin(), good.end(), tag, tag + 4) - good.begin();
    };
    const size_t ihdr = find("IHDR"), idat = find("IDAT");
    struct Case {
        const char* name;
        size_t at;  // byte to change
        char value;
    } cases[] = {
        {"idat_data.png", idat + 6, 0x55},    // compressed pixels (and so the CRC) no longer match
        {"width_0.png", ihdr + 7, 0},         // width 16 becomes 0
        {"height_huge.png", ihdr + 8, 0x7F},  // height beyond any limit, more rows than the data
        {"idat_length.png", idat - 2, 0x7F},  // chunk length past the end of the file
    };
    for (const Case& c : cases) {
        std::vector<char> png = good;
        png[c.at] = c.value;
        H3DRes r = h3dAddResource(H3DResTypes::Texture, c.name, 0);
        EXPECT_FALSE(h3dLoadResource(r, png.data(), static_cast<int>(png.size()))) << c.name;
        EXPECT_TRUE(hasError(drainMessages(), c.name)) << c.name;
        EXPECT_EQ(h3dMapResStream(r, 701, 0, 706, true, false), nullptr) << c.name;
        drainMessages();
    }
}

class ContentDir : public EngineCore {
  protected:
    void SetUp() override {
        EngineCore::SetUp();
        dir_ = std::filesystem::temp_directory_path() /
               ("h3d_core_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_ / "sub");
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        EngineCore::TearDown();
    }
    void write(const std::string& name, const std::string& data) {
        std::ofstream(dir_ / name, std::ios::binary) << data;
    }
    std::filesystem::path dir_;
};

TEST_F(ContentDir, LoadsDeclaredResourcesAndWhatTheyPullIn) {
    write("sub/m.material.xml",
          "<Material><Shader source=\"sub/s.shader.xml\"/><Sampler name=\"albedoMap\" "
          "map=\"sub/t.png\"/></Material>");
    write("sub/s.shader.xml",
          "<Shader><Code id=\"v\">void main(){}</Code><Context id=\"AMBIENT\" vertex=\"v\" "
          "fragment=\"v\"/></Shader>");
    std::vector<char> png = makePng(3, 2, 0x11223344u);
    write("sub/t.png", std::string(png.begin(), png.end()));
    H3DRes mat = h3dAddResource(H3DResTypes::Material, "sub/m.material.xml", 0);
    EXPECT_TRUE(h3dutLoadResourcesFromDisk(dir_.c_str()));
    EXPECT_TRUE(drainMessages().empty());
    H3DRes tex = h3dGetResParamI(mat, 401, 0, 407);
    EXPECT_TRUE(h3dIsResLoaded(tex));
    EXPECT_EQ(h3dGetResParamI(tex, 701, 0, 704), 3);
    EXPECT_EQ(h3dGetResParamI(tex, 701, 0, 705), 2);
    auto* p = static_cast<const uint8_t*>(h3dMapResStream(tex, 701, 0, 706, true, false));
    ASSERT_NE(p, nullptr);
    // PNG's R, G, B, A become B, G, R, A in the stream.
    EXPECT_EQ(p[0], 0x33);
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x11);
    EXPECT_EQ(p[3], 0x44);
    h3dUnmapResStream(tex);
}

TEST_F(ContentDir, MissingFilesAreReportedAndDoNotStopTheRest) {
    write("ok.material.xml", "<Material/>");
    H3DRes missing = h3dAddResource(H3DResTypes::Material, "missing.material.xml", 0);
    H3DRes ok = h3dAddResource(H3DResTypes::Material, "ok.material.xml", 0);
    EXPECT_FALSE(h3dutLoadResourcesFromDisk(dir_.c_str()));
    EXPECT_TRUE(hasError(drainMessages(), "missing.material.xml"));
    EXPECT_TRUE(h3dIsResLoaded(missing));
    EXPECT_TRUE(h3dIsResLoaded(ok));
    EXPECT_EQ(h3dQueryUnloadedResource(0), 0);
}

TEST_F(ContentDir, NamesThatLeadOutOfTheContentDirectoryAreNotRead) {
    // The content directory is dir/content; every file the names below reach lies beside it.
    std::filesystem::create_directories(dir_ / "content" / "sub");
    const std::string secret = "<Material><Uniform name=\"secret\" a=\"1\"/></Material>";
    write("secret.material.xml", secret);
    write("content/sub/m.material.xml",
          "<Material><Sampler name=\"albedoMap\" map=\"sub/../../secret.png\"/></Material>");
    std::vector<char> png = makePng(2, 2, 0x11223344u);
    write("secret.png", std::string(png.begin(), png.end()));
    const std::string absolute = (dir_ / "secret.material.xml").string();
    const char* names[] = {"../secret.material.xml", "sub/../../secret.material.xml",
                           "..\\secret.material.xml", absolute.c_str()};
    std::vector<H3DRes> outside;
    for (const char* name : names) outside.push_back(h3dAddResource(H3DResTypes::Material, name, 0));
    H3DRes mat = h3dAddResource(H3DResTypes::Material, "sub/m.material.xml", 0);
    // A name that only looks like a climb stays inside.
    write("content/sub/..x.material.xml", secret);
    H3DRes dotted = h3dAddResource(H3DResTypes::Material, "sub/..x.material.xml", 0);

    EXPECT_FALSE(h3dutLoadResourcesFromDisk((dir_ / "content").c_str()));
    auto messages = drainMessages();
    for (size_t i = 0; i < outside.size(); ++i) {
        EXPECT_TRUE(hasError(messages, std::string("'") + names[i] + "' leads outside")) << names[i];
        EXPECT_TRUE(h3dIsResLoaded(outside[i])) << names[i];
        EXPECT_EQ(h3dGetResElemCount(outside[i], H3DMatRes::UniformElem), 0) << names[i];
    }
    H3DRes tex = h3dGetResParamI(mat, 401, 0, 407);
    EXPECT_TRUE(hasError(messages, "'sub/../../secret.png' leads outside"));
    EXPECT_EQ(h3dMapResStream(tex, 701, 0, 706, true, false), nullptr);
    EXPECT_EQ(h3dGetResElemCount(dotted, H3DMatRes::UniformElem), 1);
}

TEST_F(ContentDir, OnlyRegularFilesOfAtMost2GiBAreRead) {
    write("ok.material.xml", "<Material/>");
    std::filesystem::create_directories(dir_ / "dir.material.xml");
    // A pipe without a writer would block the reader forever.
    ASSERT_EQ(mkfifo((dir_ / "pipe.material.xml").c_str(), 0600), 0);
    { std::ofstream(dir_ / "huge.material.xml"); }
    // Sparse: takes no room on disk, but counts 2 GiB, one byte more than a load takes.
    std::filesystem::resize_file(dir_ / "huge.material.xml", 1ull << 31);
    H3DRes ok = h3dAddResource(H3DResTypes::Material, "ok.material.xml", 0);
    const char* bad[] = {"dir.material.xml", "pipe.material.xml", "huge.material.xml"};
    for (const char* name : bad) h3dAddResource(H3DResTypes::Material, name, 0);
    EXPECT_FALSE(h3dutLoadResourcesFromDisk(dir_.c_str()));
    auto messages = drainMessages();
    EXPECT_TRUE(hasError(messages, "'dir.material.xml' not found"));
    EXPECT_TRUE(hasError(messages, "'pipe.material.xml' not found"));
    EXPECT_TRUE(hasError(messages, "'huge.material.xml' is larger than 2 GiB"));
    EXPECT_TRUE(h3dIsResLoaded(ok));
    EXPECT_EQ(h3dQueryUnloadedResource(0), 0);
}

TEST_F(ContentDir, UnloadAllAndLoadAgainKeepsHandles) {
    write("m.material.xml", "<Material><Uniform name=\"u\" a=\"7\"/></Material>");
    H3DRes mat = h3dAddResource(H3DResTypes::Material, "m.material.xml", 0);
    ASSERT_TRUE(h3dutLoadResourcesFromDisk(dir_.c_str()));
    h3dSetMaterialUniform(mat, "u", 1, 2, 3, 4);
    for (H3DRes r = h3dGetNextResource(0, 0); r; r = h3dGetNextResource(0, r)) h3dUnloadResource(r);
    EXPECT_FALSE(h3dIsResLoaded(mat));
    ASSERT_TRUE(h3dutLoadResourcesFromDisk(dir_.c_str()));
    EXPECT_EQ(h3dFindResource(H3DResTypes::Material, "m.material.xml"), mat);
    EXPECT_FLOAT_EQ(h3dGetResParamF(mat, 402, 0, 409, 0), 7);  // the file's value again
}

TEST_F(EngineCore, SceneGraphInstancesAndNodeParameters) {
    H3DRes scene = h3dAddResource(H3DResTypes::SceneGraph, "s.scene.xml", 0);
    const char xml[] =
        "<Group name=\"root\"><Model name=\"cube\" geometry=\"g.geo.xml\" ty=\"2\">"
        "<Mesh name=\"box\" material=\"m.material.xml\" batchStart=\"0\" batchCount=\"36\"/>"
        "</Model></Group>";
    ASSERT_TRUE(h3dLoadResource(scene, xml, sizeof xml - 1));
    H3DNode top = h3dAddNodes(H3DRootNode, scene);
    ASSERT_NE(top, 0);
    EXPECT_EQ(h3dGetNodeType(top), H3DNodeTypes::Group);
    H3DNode model = h3dGetNodeChild(top, 0);
    EXPECT_EQ(h3dGetNodeType(model), H3DNodeTypes::Model);
    EXPECT_STREQ(h3dGetNodeParamStr(model, H3DNodeParams::NameStr), "cube");
    H3DNode mesh = h3dGetNodeChild(model, 0);
    EXPECT_EQ(h3dGetNodeParamI(mesh, H3DMesh::MatResI),
              h3dFindResource(H3DResTypes::Material, "m.material.xml"));
    float ty = 0;
    h3dGetNodeTransform(model, nullptr, &ty, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(ty, 2);

    H3DRes hdr = h3dAddResource(H3DResTypes::Pipeline, "hdr.pipeline.xml", 0);
    H3DRes fwd = h3dAddResource(H3DResTypes::Pipeline, "fwd.pipeline.xml", 0);
    H3DNode cam = h3dAddCameraNode(H3DRootNode, "Camera", hdr);
    EXPECT_EQ(h3dGetNodeParamI(cam, H3DCamera::PipeResI), hdr);
    h3dSetNodeParamI(cam, H3DCamera::PipeResI, fwd);
    EXPECT_EQ(h3dGetNodeParamI(cam, H3DCamera::PipeResI), fwd);
    h3dSetupCameraView(cam, 45, 4.0f / 3, 0.01f, 10000);
    EXPECT_NEAR(h3dGetNodeParamF(cam, H3DCamera::TopPlaneF, 0),
                0.01 * std::tan(22.5 * 3.14159265358979 / 180), 1e-7);

    H3DNode light = h3dAddLightNode(H3DRootNode, "Light1", 0, "LIGHTING", "SHADOWMAP");
    h3dSetNodeParamF(light, H3DLight::RadiusF, 0, 20);
    h3dSetNodeParamF(light, H3DLight::FovF, 0, 90);
    h3dSetNodeParamI(light, H3DLight::ShadowMapCountI, 1);
    h3dSetNodeParamF(light, H3DLight::ShadowMapBiasF, 0, 0.01f);
    for (int i = 0; i < 3; ++i) h3dSetNodeParamF(light, H3DLight::ColorF3, i, 0.75f);
    EXPECT_FLOAT_EQ(h3dGetNodeParamF(light, 501, 0), 20);
    EXPECT_FLOAT_EQ(h3dGetNodeParamF(light, 502, 0), 90);
    EXPECT_EQ(h3dGetNodeParamI(light, 504), 1);
    EXPECT_FLOAT_EQ(h3dGetNodeParamF(light, 506, 0), 0.01f);
    EXPECT_FLOAT_EQ(h3dGetNodeParamF(light, 503, 2), 0.75f);
    EXPECT_STREQ(h3dGetNodeParamStr(light, H3DLight::ShadowContextStr), "SHADOWMAP");
    EXPECT_TRUE(drainMessages().empty());

    // Wrong parameters and handles: failure values and one message each.
    EXPECT_EQ(h3dGetNodeParamI(light, H3DCamera::PipeResI), 0);
    h3dSetNodeParamI(cam, H3DCamera::PipeResI, scene);
    h3dSetNodeParamF(light, 503, 3, 1);
    EXPECT_EQ(h3dGetNodeParamF(9999, 501, 0), 0);
    h3dSetNodeTransform(-1, 0, 0, 0, 0, 0, 0, 1, 1, 1);
    EXPECT_EQ(h3dAddNodes(H3DRootNode, hdr), 0);
    EXPECT_EQ(h3dAddCameraNode(9999, "c", hdr), 0);
    EXPECT_EQ(drainMessages().size(), 7u);
    EXPECT_EQ(h3dGetNodeParamI(cam, H3DCamera::PipeResI), fwd);
}

TEST_F(EngineCore, RemovingANodeRemovesItsWholeSubtreeHoweverDeep) {
    H3DNode top = h3dAddGroupNode(H3DRootNode, "top");
    H3DNode sibling = h3dAddGroupNode(top, "sibling");
    H3DNode last = top;
    for (int i = 0; i < 300000; ++i) last = h3dAddGroupNode(last, "chain");
    h3dRemoveNode(h3dGetNodeChild(top, 1));  // the chain below top, not the sibling
    EXPECT_EQ(h3dGetNodeType(sibling), H3DNodeTypes::Group);
    EXPECT_EQ(h3dGetNodeChild(top, 1), 0);
    EXPECT_EQ(h3dGetNodeType(last), 0);
    EXPECT_TRUE(hasError(drainMessages(), "invalid node handle"));
    h3dRemoveNode(H3DRootNode);  // the root stays, without children
    EXPECT_EQ(h3dGetNodeChild(H3DRootNode, 0), 0);
    EXPECT_EQ(h3dGetNodeType(H3DRootNode), H3DNodeTypes::Group);
    EXPECT_EQ(h3dGetNodeType(top), 0);
    drainMessages();
}

TEST_F(EngineCore, RenderingWithoutAContextDoesNothingAndOverlaysAreKept) {
    H3DRes pipe = h3dAddResource(H3DResTypes::Pipeline, "p", 0);
    H3DNode cam = h3dAddCameraNode(H3DRootNode, "Camera", pipe);
    H3DRes mat = h3dAddResource(H3DResTypes::Material, "overlay", 0);
    h3dSetupViewport(0, 0, 1024, 768, true);
    h3dShowOverlay(0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, mat, 7);
    h3dutShowFrameStats(mat, mat, 1);
    h3dRender(cam);
    h3dFinalizeFrame();
    h3dClearOverlays();
    EXPECT_TRUE(drainMessages().empty());
    h3dShowOverlay(0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, pipe, 7);
    h3dRender(H3DRootNode);  // not a camera
    EXPECT_EQ(drainMessages().size(), 2u);
}

}  // namespace
