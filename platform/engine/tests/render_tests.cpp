// The OpenGL renderer on Mesa's llvmpipe, headless (EGL surfaceless): the example scene through
// both pipelines, read back and checked for what a viewer would notice. Set QBL_RENDER_DUMP to a
// directory to keep the frames as PNG files.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Horde3D.h"
#include "Horde3DUtils.h"
#include "example_scene.h"
#include "gl_context.h"

// Mesa's driver keeps a few hundred bytes until the process ends; the engine's own allocations
// are checked for leaks by engine_core_tests, which run the same resource code.
// NOLINTNEXTLINE(readability-identifier-naming): the sanitizer runtime looks this name up
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

constexpr int kWidth = 320, kHeight = 240;

struct Rgb {
    int r, g, b;
    int luma() const { return (r * 3 + g * 6 + b) / 10; }
};

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom
    Rgb at(int x, int y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    // Mean colour of the rectangle [x0, x1) x [y0, y1).
    Rgb mean(int x0, int y0, int x1, int y1) const {
        long r = 0, g = 0, b = 0, n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n) {
                Rgb c = at(x, y);
                r += c.r, g += c.g, b += c.b;
            }
        return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
    }
};

// Share of pixels whose colour differs by more than threshold in any channel.
double differingShare(const Image& a, const Image& b, int threshold) {
    size_t differing = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            if (std::abs(a.rgba[i + c] - b.rgba[i + c]) > threshold) {
                ++differing;
                break;
            }
    return static_cast<double>(differing) / (a.width * a.height);
}

bool savePng(const Image& img, const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = img.width;
    image.height = img.height;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, img.rgba.data(), 0, nullptr) != 0;
}

void dump(const Image& img, const std::string& name) {
    const char* dir = std::getenv("QBL_RENDER_DUMP");
    if (dir) savePng(img, std::string(dir) + "/" + name + ".png");
}

bool loadPng(const std::string& path, Image& img) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    img.width = static_cast<int>(image.width);
    img.height = static_cast<int>(image.height);
    img.rgba.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, img.rgba.data(), 0, nullptr) != 0;
}

std::string drainMessages(int maxLevel) {
    std::string all;
    for (;;) {
        int level = 0;
        const char* text = h3dGetMessage(&level, nullptr);
        if (!*text) return all;
        if (level <= maxLevel) all += std::string(text) + "\n";
    }
}

class Render : public ::testing::Test {
  protected:
    void SetUp() override { start(true); }
    void start(bool coreProfile) {
        // Mesa reads these when it loads its driver, at the first context of the process.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        std::string error;
        ASSERT_TRUE(gl_.create(kWidth, kHeight, error, coreProfile)) << error;
        // The figures below are checked on Mesa's software rasteriser only.
        ASSERT_NE(gl_.renderer().find("llvmpipe"), std::string::npos) << gl_.renderer();
        drainMessages(4);
        ASSERT_TRUE(h3dInit()) << drainMessages(4);
        ASSERT_TRUE(scene_.build(QBL_EXAMPLE_CONTENT)) << drainMessages(2);
        scene_.setViewport(kWidth, kHeight);
        scene_.lightFollowsCamera();
    }
    void TearDown() override {
        h3dRelease();
        drainMessages(4);
    }

    Image frame(H3DRes pipeline) {
        h3dSetNodeParamI(scene_.camera, H3DCamera::PipeResI, pipeline);
        gl_.bind();
        h3dRender(scene_.camera);
        h3dFinalizeFrame();
        Image img{kWidth, kHeight, gl_.read()};
        EXPECT_EQ(drainMessages(2), "");  // no error or warning from a healthy frame
        return img;
    }

    void showFullScreenOverlay(H3DRes material) {
        // The viewer's menu overlay: v = 1 at the top of the screen.
        h3dShowOverlay(0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, material, 7);
    }

    OffscreenGL gl_;
    ExampleScene scene_;
};

struct PipelineCase {
    const char* name;
    H3DRes ExampleScene::*pipeline;
};
const PipelineCase kPipelines[] = {{"hdr", &ExampleScene::hdrPipeline},
                                   {"forward", &ExampleScene::forwardPipeline}};

TEST_F(Render, LitCubeWhereTheCameraLooks) {
    for (const PipelineCase& p : kPipelines) {
        SCOPED_TRACE(p.name);
        Image lit = frame(scene_.*p.pipeline);
        dump(lit, std::string("lit_") + p.name);
        // The cube's face fills the middle of the view and is much brighter than the sky above.
        Rgb centre = lit.mean(kWidth / 2 - 20, kHeight / 2 - 20, kWidth / 2 + 20, kHeight / 2 + 20);
        Rgb sky = lit.mean(0, 0, kWidth, 8);
        EXPECT_GT(centre.luma(), 90);
        EXPECT_GT(centre.luma(), sky.luma() + 60);
        // The texture is upright: warm at the top of the face, cool at its bottom.
        Rgb upper = lit.mean(kWidth / 2 - 10, kHeight / 2 - 50, kWidth / 2 + 10, kHeight / 2 - 40);
        Rgb lower = lit.mean(kWidth / 2 - 10, kHeight / 2 + 50, kWidth / 2 + 10, kHeight / 2 + 60);
        EXPECT_GT(upper.r - upper.b, 20);
        EXPECT_GT(lower.b - lower.r, 20);

        // Without the light only the ambient term is left.
        for (int i = 0; i < 3; ++i) h3dSetNodeParamF(scene_.light, H3DLight::ColorF3, i, 0);
        Image dark = frame(scene_.*p.pipeline);
        Rgb dim = dark.mean(kWidth / 2 - 20, kHeight / 2 - 20, kWidth / 2 + 20, kHeight / 2 + 20);
        EXPECT_LT(dim.luma() + 40, centre.luma());
        for (int i = 0; i < 3; ++i) h3dSetNodeParamF(scene_.light, H3DLight::ColorF3, i, 1);
    }
}

// The example scene against stored frames (tests/reference), with a tolerance for rounding
// differences between Mesa versions. QBL_UPDATE_REFERENCES=1 writes the frames anew.
TEST_F(Render, MatchesTheReferenceFrames) {
    for (const PipelineCase& p : kPipelines) {
        SCOPED_TRACE(p.name);
        Image img = frame(scene_.*p.pipeline);
        const std::string path = std::string(QBL_RENDER_REFERENCES) + "/cube_" + p.name + ".png";
        if (std::getenv("QBL_UPDATE_REFERENCES")) {
            ASSERT_TRUE(savePng(img, path)) << path;
            continue;
        }
        Image ref;
        ASSERT_TRUE(loadPng(path, ref)) << path;
        ASSERT_EQ(ref.width, kWidth);
        ASSERT_EQ(ref.height, kHeight);
        EXPECT_LT(differingShare(img, ref, 24), 0.01);
        long sum = 0;
        for (size_t i = 0; i < img.rgba.size(); ++i) sum += std::abs(img.rgba[i] - ref.rgba[i]);
        EXPECT_LT(static_cast<double>(sum) / img.rgba.size(), 2.0);
    }
}

TEST_F(Render, CameraPitchTiltsTheViewBeforeTheYawTurnsIt) {
    // Pitch 60 (up) and yaw -90 (to the right): the view runs along (0.5, 0.866, 0). Were the yaw
    // applied first, the camera would look along +X and see nothing but sky.
    h3dSetNodeTransform(scene_.camera, 0, 0, 0, 60, -90, 0, 1, 1, 1);
    h3dSetNodeTransform(scene_.light, 0, 0, 0, 60, -90, 0, 1, 1, 1);
    h3dSetNodeTransform(scene_.cube, 5 * 0.5f, 5 * 0.866f, 0, 0, 0, 0, 1, 1, 1);
    Image img = frame(scene_.forwardPipeline);
    dump(img, "pitch_yaw");
    Rgb centre = img.mean(kWidth / 2 - 10, kHeight / 2 - 10, kWidth / 2 + 10, kHeight / 2 + 10);
    EXPECT_GT(centre.luma(), 90);
}

// A window's context (GLX through GLFW) is a compatibility profile; the renderer works there too.
class RenderCompatibility : public Render {
  protected:
    void SetUp() override { start(false); }
};

TEST_F(RenderCompatibility, LitCubeWhereTheCameraLooks) {
    for (const PipelineCase& p : kPipelines) {
        SCOPED_TRACE(p.name);
        Image lit = frame(scene_.*p.pipeline);
        Rgb centre = lit.mean(kWidth / 2 - 20, kHeight / 2 - 20, kWidth / 2 + 20, kHeight / 2 + 20);
        EXPECT_GT(centre.luma(), 90);
    }
}

TEST_F(Render, SpotLightCastsTheCubesShadowOnTheGround) {
    // Light above and behind the cube, camera above in front of it: the shadow falls towards the
    // camera onto the ground.
    h3dSetNodeTransform(scene_.camera, -7, 5, 0, -30, -90, 0, 1, 1, 1);
    h3dSetNodeTransform(scene_.light, 2.5f, 6, 0, -90, 0, 0, 1, 1, 1);
    for (const PipelineCase& p : kPipelines) {
        SCOPED_TRACE(p.name);
        h3dSetNodeParamI(scene_.light, H3DLight::ShadowMapCountI, 1);
        Image shadowed = frame(scene_.*p.pipeline);
        h3dSetNodeParamI(scene_.light, H3DLight::ShadowMapCountI, 0);
        Image unshadowed = frame(scene_.*p.pipeline);
        dump(shadowed, std::string("shadow_") + p.name);
        dump(unshadowed, std::string("noshadow_") + p.name);
        size_t darker = 0, brighter = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                int d = shadowed.at(x, y).luma() - unshadowed.at(x, y).luma();
                if (d < -25) ++darker;
                if (d > 25) ++brighter;
            }
        EXPECT_GT(darker, static_cast<size_t>(kWidth * kHeight / 50));
        EXPECT_LT(brighter, static_cast<size_t>(kWidth * kHeight / 500));
        // The shadow lies on the ground between the cube and the camera: the bottom of the view.
        Rgb groundShadow = shadowed.mean(kWidth / 2 - 10, kHeight - 20, kWidth / 2 + 10, kHeight - 5);
        Rgb groundLit = unshadowed.mean(kWidth / 2 - 10, kHeight - 20, kWidth / 2 + 10, kHeight - 5);
        EXPECT_LT(groundShadow.luma() + 25, groundLit.luma());
    }
}

TEST_F(Render, FullScreenOverlayIsUprightAndCoversTheScreen) {
    // Stream rows run top to bottom: top left red, top right green, bottom half blue.
    H3DRes tex = h3dCreateTexture("flash", 1024, 768, H3DFormats::TEX_BGRA8,
                                  H3DResFlags::TexDynamic | H3DResFlags::NoTexMipmaps);
    auto* px = static_cast<uint32_t*>(h3dMapResStream(tex, 701, 0, 706, false, true));
    ASSERT_NE(px, nullptr);
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x)
            px[y * 1024 + x] = y < 384 ? (x < 512 ? 0xFFFF0000u : 0xFF00FF00u) : 0xFF0000FFu;
    h3dUnmapResStream(tex);
    h3dSetResParamI(scene_.flashMaterial, H3DMatRes::SamplerElem, 0, H3DMatRes::SampTexResI, tex);
    for (const PipelineCase& p : kPipelines) {
        SCOPED_TRACE(p.name);
        showFullScreenOverlay(scene_.flashMaterial);
        Image img = frame(scene_.*p.pipeline);
        h3dClearOverlays();
        dump(img, std::string("overlay_") + p.name);
        struct Probe {
            int x, y;
            Rgb want;
        } probes[] = {{2, 2, {255, 0, 0}},
                      {kWidth - 3, 2, {0, 255, 0}},
                      {2, kHeight - 3, {0, 0, 255}},
                      {kWidth - 3, kHeight - 3, {0, 0, 255}},
                      {kWidth / 4, kHeight / 4, {255, 0, 0}},
                      {kWidth * 3 / 4, kHeight / 4, {0, 255, 0}},
                      {kWidth / 2, kHeight * 3 / 4, {0, 0, 255}}};
        for (const Probe& pr : probes) {
            Rgb c = img.at(pr.x, pr.y);
            EXPECT_NEAR(c.r, pr.want.r, 3) << pr.x << "," << pr.y;
            EXPECT_NEAR(c.g, pr.want.g, 3) << pr.x << "," << pr.y;
            EXPECT_NEAR(c.b, pr.want.b, 3) << pr.x << "," << pr.y;
        }
    }
}

TEST_F(Render, TransparentOverlayPixelsLetTheSceneThrough) {
    H3DRes tex = h3dCreateTexture("flash", 64, 64, 1, 20);  // all zero: transparent black
    h3dSetResParamI(scene_.flashMaterial, 401, 0, 407, tex);
    Image plain = frame(scene_.forwardPipeline);
    showFullScreenOverlay(scene_.flashMaterial);
    Image covered = frame(scene_.forwardPipeline);
    EXPECT_LT(differingShare(plain, covered, 2), 0.001);
}

TEST_F(Render, PixelStreamChangeShowsOnTheCubeInTheNextFrame) {
    H3DRes cubeTex = h3dGetResParamI(scene_.cubeMaterial, 401, 0, 407);
    ASSERT_EQ(h3dGetResParamI(cubeTex, 701, 0, 704), 512);
    Image before = frame(scene_.forwardPipeline);
    Rgb c0 = before.mean(kWidth / 2 - 5, kHeight / 2 - 5, kWidth / 2 + 5, kHeight / 2 + 5);
    EXPECT_LT(c0.g, c0.r + 40);
    h3dGetStat(H3DStats::TextureUploadTime, true);

    // What the cube movie does: read the texture back, write its rectangle, unmap.
    auto* px = static_cast<uint32_t*>(h3dMapResStream(cubeTex, 701, 0, 706, true, true));
    ASSERT_NE(px, nullptr);
    for (int y = 150; y < 340; ++y)
        for (int x = 140; x < 380; ++x) px[y * 512 + x] = 0xFF00FF00u;
    h3dUnmapResStream(cubeTex);
    Image after = frame(scene_.forwardPipeline);
    dump(after, "stream_change");
    Rgb c1 = after.mean(kWidth / 2 - 5, kHeight / 2 - 5, kWidth / 2 + 5, kHeight / 2 + 5);
    EXPECT_GT(c1.g, c1.r + 80);
    EXPECT_GT(c1.g, c1.b + 80);
    // Outside the rectangle the face keeps its own image (the frame's top edge stays warm).
    Rgb edge = after.mean(kWidth / 2 - 5, kHeight / 2 - 62, kWidth / 2 + 5, kHeight / 2 - 56);
    EXPECT_GT(edge.r, edge.g);
    EXPECT_GT(h3dGetStat(H3DStats::TextureUploadTime, true), 0.0f);
    // An unchanged texture is not uploaded again.
    frame(scene_.forwardPipeline);
    EXPECT_EQ(h3dGetStat(H3DStats::TextureUploadTime, true), 0.0f);
}

TEST_F(Render, EverySamplerOfAMaterialGetsItsOwnChangedTexture) {
    H3DRes shader = h3dAddResource(H3DResTypes::Shader, "two.shader.xml", 0);
    const char code[] =
        "<Shader><Code id=\"v\"><![CDATA[#version 330 core\n"
        "uniform mat4 viewProjMat; uniform mat4 worldMat; in vec3 vertPos; in vec2 texCoords0;\n"
        "out vec2 uv; void main() { uv = texCoords0; gl_Position = viewProjMat * worldMat * vec4(vertPos, "
        "1.0); }]]></Code>"
        "<Code id=\"f\"><![CDATA[#version 330 core\n"
        "uniform sampler2D albedoMap; uniform sampler2D detailMap; in vec2 uv; out vec4 fragColor;\n"
        "void main() { fragColor = vec4(texture(albedoMap, uv).rgb + texture(detailMap, uv).rgb * 0.001, "
        "1.0); }]]></Code>"
        "<Context id=\"AMBIENT\" vertex=\"v\" fragment=\"f\"/></Shader>";
    ASSERT_TRUE(h3dLoadResource(shader, code, sizeof code - 1));
    H3DRes red = h3dCreateTexture("red", 4, 4, 1, 20), green = h3dCreateTexture("green", 4, 4, 1, 20);
    H3DRes mat = h3dAddResource(H3DResTypes::Material, "two.material.xml", 0);
    const char xml[] =
        "<Material><Shader source=\"two.shader.xml\"/><Sampler name=\"albedoMap\" map=\"red\"/>"
        "<Sampler name=\"detailMap\" map=\"green\"/></Material>";
    ASSERT_TRUE(h3dLoadResource(mat, xml, sizeof xml - 1));
    h3dSetNodeParamI(h3dGetNodeChild(h3dGetNodeChild(scene_.cube, 0), 0), H3DMesh::MatResI, mat);
    for (int round = 0; round < 2; ++round) {
        // Both textures change before the frame, so both are uploaded while the draw binds them.
        for (auto [tex, pixel] : {std::pair{red, 0xFFFF0000u}, std::pair{green, 0xFF00FF00u}}) {
            auto* px = static_cast<uint32_t*>(h3dMapResStream(tex, 701, 0, 706, false, true));
            ASSERT_NE(px, nullptr);
            std::fill(px, px + 16, pixel ^ static_cast<uint32_t>(round));
            h3dUnmapResStream(tex);
        }
        Image img = frame(scene_.forwardPipeline);
        Rgb c = img.mean(kWidth / 2 - 5, kHeight / 2 - 5, kWidth / 2 + 5, kHeight / 2 + 5);
        EXPECT_GT(c.r, 200) << round;
        EXPECT_LT(c.g, 30) << round;
    }
}

TEST_F(Render, MeshBatchesBeyondTheGeometryAreClampedNotRead) {
    // A second cube above the first, drawn through a mesh with the given batch attributes.
    auto frameWithCubeAbove = [&](const std::string& name, const std::string& batch) {
        const std::string xml =
            "<Model name=\"Above\" geometry=\"cube/cube.geo.xml\" ty=\"2.5\">"
            "<Mesh name=\"M\" material=\"cube/cube.material.xml\" " +
            batch + "/></Model>";
        H3DRes res = h3dAddResource(H3DResTypes::SceneGraph, name.c_str(), 0);
        EXPECT_TRUE(h3dLoadResource(res, xml.data(), static_cast<int>(xml.size())));
        H3DNode node = h3dAddNodes(H3DRootNode, res);
        Image img = frame(scene_.hdrPipeline);
        h3dRemoveNode(node);
        return img;
    };
    Image none = frame(scene_.hdrPipeline);
    Image whole = frameWithCubeAbove("whole.scene.xml", "");
    ASSERT_GT(differingShare(none, whole, 8), 0.02);  // the cube above is in view
    // A batch past the end of the indices draws nothing; one that starts before them and runs far
    // past them draws what there is, the whole cube.
    Image past = frameWithCubeAbove("past.scene.xml", "batchStart=\"1000000\" batchCount=\"36\"");
    Image around = frameWithCubeAbove("around.scene.xml", "batchStart=\"-50\" batchCount=\"2000000000\"");
    EXPECT_LT(differingShare(none, past, 8), 0.001);
    EXPECT_LT(differingShare(whole, around, 8), 0.001);
}

TEST_F(Render, WireframeAndDebugViewDifferFromSolid) {
    for (const PipelineCase& p : kPipelines) {
        SCOPED_TRACE(p.name);
        Image solid = frame(scene_.*p.pipeline);
        ASSERT_TRUE(h3dSetOption(H3DOptions::WireframeMode, 1));
        Image wire = frame(scene_.*p.pipeline);
        ASSERT_TRUE(h3dSetOption(H3DOptions::WireframeMode, 0));
        ASSERT_TRUE(h3dSetOption(H3DOptions::DebugViewMode, 1));
        Image debug = frame(scene_.*p.pipeline);
        ASSERT_TRUE(h3dSetOption(H3DOptions::DebugViewMode, 0));
        dump(wire, std::string("wire_") + p.name);
        dump(debug, std::string("debug_") + p.name);
        EXPECT_GT(differingShare(solid, wire, 30), 0.2);
        EXPECT_GT(differingShare(solid, debug, 30), 0.2);
        // Wireframe: the cube's middle is mostly the background behind its edges.
        Rgb solidMid = solid.mean(kWidth / 2 - 20, kHeight / 2 - 20, kWidth / 2 + 20, kHeight / 2 + 20);
        Rgb wireMid = wire.mean(kWidth / 2 - 20, kHeight / 2 - 20, kWidth / 2 + 20, kHeight / 2 + 20);
        EXPECT_LT(wireMid.luma() + 50, solidMid.luma());
        // Back to solid: as before.
        EXPECT_LT(differingShare(solid, frame(scene_.*p.pipeline), 2), 0.001);
    }
}

TEST_F(Render, FrameStatisticsDrawAPanelWithText) {
    Image plain = frame(scene_.forwardPipeline);
    h3dutShowFrameStats(scene_.fontMaterial, scene_.panelMaterial, 1);
    Image stats = frame(scene_.forwardPipeline);
    h3dClearOverlays();
    dump(stats, "stats");
    // The panel sits in the top left corner; its text adds bright pixels.
    int bright = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) bright += stats.at(x, y).luma() > 200;
    EXPECT_GT(bright, 20);
    EXPECT_LT(differingShare(plain, stats, 10), 0.1);
}

TEST_F(Render, ReloadingAllResourcesRendersAsBefore) {
    H3DRes flash = h3dCreateTexture("flash", 1024, 768, 1, 20);
    for (const PipelineCase& p : kPipelines) {
        SCOPED_TRACE(p.name);
        Image before = frame(scene_.*p.pipeline);
        // The viewer's F5: unload everything, load from disk, set the HDR parameters again.
        for (H3DRes r = h3dGetNextResource(0, 0); r; r = h3dGetNextResource(0, r)) h3dUnloadResource(r);
        EXPECT_FALSE(h3dIsResLoaded(scene_.*p.pipeline));
        EXPECT_FALSE(h3dIsResLoaded(scene_.cubeMaterial));
        ASSERT_TRUE(h3dutLoadResourcesFromDisk(QBL_EXAMPLE_CONTENT)) << drainMessages(2);
        scene_.setHdrParams();
        Image after = frame(scene_.*p.pipeline);
        EXPECT_LT(differingShare(before, after, 2), 0.001);
        EXPECT_EQ(h3dGetResParamI(flash, 701, 0, 704), 1024);  // the created texture lives on
    }
}

TEST_F(Render, BrokenShaderAndMissingPipelineAreReportedNotFatal) {
    H3DRes badShader = h3dAddResource(H3DResTypes::Shader, "broken.shader.xml", 0);
    const char shader[] =
        "<Shader><Code id=\"v\">#version 330 core\nvoid main() { this is not glsl; }</Code>"
        "<Context id=\"AMBIENT\" vertex=\"v\" fragment=\"v\"/></Shader>";
    ASSERT_TRUE(h3dLoadResource(badShader, shader, sizeof shader - 1));
    H3DRes badMat = h3dAddResource(H3DResTypes::Material, "broken.material.xml", 0);
    const char mat[] = "<Material><Shader source=\"broken.shader.xml\"/></Material>";
    ASSERT_TRUE(h3dLoadResource(badMat, mat, sizeof mat - 1));
    H3DNode mesh = h3dGetNodeChild(h3dGetNodeChild(scene_.cube, 0), 0);
    h3dSetNodeParamI(mesh, H3DMesh::MatResI, badMat);
    gl_.bind();
    h3dRender(scene_.camera);
    std::string messages = drainMessages(1);
    EXPECT_NE(messages.find("broken.shader.xml"), std::string::npos) << messages;
    h3dRender(scene_.camera);
    EXPECT_EQ(drainMessages(1), "");  // reported once, not every frame

    H3DRes nothing = h3dAddResource(H3DResTypes::Pipeline, "none.pipeline.xml", 0);
    h3dLoadResource(nothing, nullptr, 0);
    h3dSetNodeParamI(scene_.camera, H3DCamera::PipeResI, nothing);
    h3dRender(scene_.camera);
    EXPECT_NE(drainMessages(1).find("no loaded pipeline"), std::string::npos);
}

TEST_F(Render, ViewportResizeResizesThePipelineBuffers) {
    Image full = frame(scene_.hdrPipeline);
    scene_.setViewport(kWidth / 2, kHeight / 2);
    Image half = frame(scene_.hdrPipeline);
    dump(half, "half_viewport");
    // The scene now fills the bottom left quarter (OpenGL's origin), the rest keeps old pixels.
    Rgb c = half.mean(kWidth / 4 - 10, kHeight * 3 / 4 - 10, kWidth / 4 + 10, kHeight * 3 / 4 + 10);
    Rgb f = full.mean(kWidth / 2 - 20, kHeight / 2 - 20, kWidth / 2 + 20, kHeight / 2 + 20);
    EXPECT_NEAR(c.luma(), f.luma(), 25);
}

}  // namespace
