// SceneViewer on the headless engine with the real library, player and movies: the working
// directory is the viewer's (content link and movies), as when the program runs.
#include "scene_viewer.h"

#include <Horde3D.h>
#include <quorbel.h>
#include <win32_host.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kF3 = 260, kF5 = 262, kF7 = 264, kF8 = 265, kF9 = 266;

class SceneViewerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(viewer.start()); }
    void TearDown() override {
        qblRemoveTexture(viewer.menuTexture);
        qblRemoveTexture(viewer.cubeTexture);
        h3dRelease();
    }
    bool menuOpen() { return qblGetQuorbel(viewer.menuTexture) != nullptr; }
    // Lets the movies play for a while, as the viewer's frames do.
    void play(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Win32PumpMessages();
            viewer.renderFrame(30);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void position(int node, float* x, float* y, float* z) {
        float rx, ry, rz, sx, sy, sz;
        h3dGetNodeTransform(node, x, y, z, &rx, &ry, &rz, &sx, &sy, &sz);
    }
    struct Transform {
        float t[3], r[3], s[3];
    };
    static Transform transformOf(int node) {
        Transform f{};
        h3dGetNodeTransform(node, &f.t[0], &f.t[1], &f.t[2], &f.r[0], &f.r[1], &f.r[2], &f.s[0], &f.s[1],
                            &f.s[2]);
        return f;
    }
    static void expectTransform(int node, std::array<float, 9> want) {
        const Transform f = transformOf(node);
        const float got[9] = {f.t[0], f.t[1], f.t[2], f.r[0], f.r[1], f.r[2], f.s[0], f.s[1], f.s[2]};
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << "component " << i;
    }
    // The pixels of a rectangle of a texture, row after row; empty when it cannot be mapped.
    static std::vector<uint32_t> pixels(int texture, int left, int top, int right, int bottom) {
        const int width = h3dGetResParamI(texture, 701, 0, 704);
        const auto* image = static_cast<const uint32_t*>(h3dMapResStream(texture, 701, 0, 706, true, false));
        std::vector<uint32_t> out;
        if (!image) return out;
        for (int y = top; y < bottom; ++y)
            out.insert(out.end(), image + y * width + left, image + y * width + right);
        h3dUnmapResStream(texture);
        return out;
    }
    std::vector<uint32_t> cubeMoviePixels() { return pixels(viewer.cubeTexture, 140, 150, 380, 340); }
    std::vector<uint32_t> menuPixels() { return pixels(viewer.menuTexture, 0, 0, 1024, 768); }
    static std::array<float, 4> hdrParams() {
        const int mat = h3dFindResource(4, "pipelines/postHDR.material.xml");
        for (int i = 0; i < h3dGetResElemCount(mat, 402); ++i)
            if (std::string(h3dGetResParamStr(mat, 402, i, 408)) == "hdrParams")
                return {h3dGetResParamF(mat, 402, i, 409, 0), h3dGetResParamF(mat, 402, i, 409, 1),
                        h3dGetResParamF(mat, 402, i, 409, 2), h3dGetResParamF(mat, 402, i, 409, 3)};
        return {-1, -1, -1, -1};
    }

    SceneViewer viewer{"./content"};
};

}  // namespace

TEST_F(SceneViewerTest, StartOpensTheMenuAndPlaysTheCubeMovie) {
    EXPECT_NE(viewer.cameraNode, 0);
    EXPECT_NE(viewer.lightNode, 0);
    EXPECT_NE(viewer.menuTexture, 0);
    EXPECT_NE(viewer.cubeTexture, 0);
    EXPECT_NE(viewer.cubeTexture, viewer.menuTexture);
    EXPECT_TRUE(menuOpen());
    EXPECT_NE(qblGetQuorbel(viewer.cubeTexture), nullptr);
    EXPECT_EQ(h3dGetResParamI(viewer.flashMaterial, 401, 0, 407), viewer.menuTexture);
    EXPECT_EQ(h3dGetNodeParamI(viewer.cameraNode, 600), viewer.hdrPipeline);
}

TEST_F(SceneViewerTest, StartSetsUpTheEngineTheSceneAndTheLight) {
    EXPECT_EQ(h3dGetOption(6), 1.0f);     // LoadTextures
    EXPECT_EQ(h3dGetOption(5), 0.0f);     // TexCompression
    EXPECT_EQ(h3dGetOption(7), 0.0f);     // FastAnimation
    EXPECT_EQ(h3dGetOption(4), 8.0f);     // MaxAnisotropy
    EXPECT_EQ(h3dGetOption(8), 2048.0f);  // ShadowMapSize
    const struct {
        int handle, type;
        const char* name;
    } resources[] = {
        {viewer.hdrPipeline, 9, "pipelines/hdr.pipeline.xml"},
        {viewer.forwardPipeline, 9, "pipelines/forward.pipeline.xml"},
        {viewer.fontMaterial, 4, "overlays/font.material.xml"},
        {viewer.panelMaterial, 4, "overlays/panel.material.xml"},
        {viewer.flashMaterial, 4, "overlays/flash.material.xml"},
    };
    for (const auto& r : resources) {
        EXPECT_EQ(h3dFindResource(r.type, r.name), r.handle) << r.name;
        EXPECT_TRUE(h3dIsResLoaded(r.handle)) << r.name;
    }
    EXPECT_NE(h3dFindResource(1, "cube/cube.scene.xml"), 0);

    EXPECT_STREQ(h3dGetNodeParamStr(viewer.cameraNode, 1), "Camera");
    EXPECT_EQ(h3dGetNodeParent(viewer.cameraNode), 1);
    expectTransform(viewer.cameraNode, {-4.6422f, 0.512304f, 0.203532f, -6.2f, -86.69999f, 0, 1, 1, 1});

    EXPECT_STREQ(h3dGetNodeParamStr(viewer.lightNode, 1), "Light1");
    EXPECT_EQ(h3dGetNodeParent(viewer.lightNode), 1);
    EXPECT_EQ(h3dGetNodeParamI(viewer.lightNode, 500), 0);
    EXPECT_STREQ(h3dGetNodeParamStr(viewer.lightNode, 507), "LIGHTING");
    EXPECT_STREQ(h3dGetNodeParamStr(viewer.lightNode, 508), "SHADOWMAP");
    expectTransform(viewer.lightNode, {1, 20, 1, -90, 0, 0, 1, 1, 1});
    EXPECT_EQ(h3dGetNodeParamF(viewer.lightNode, 501, 0), 20.0f);
    EXPECT_EQ(h3dGetNodeParamF(viewer.lightNode, 502, 0), 90.0f);
    EXPECT_EQ(h3dGetNodeParamI(viewer.lightNode, 504), 1);
    EXPECT_EQ(h3dGetNodeParamF(viewer.lightNode, 506, 0), 0.01f);

    EXPECT_EQ(hdrParams(), (std::array<float, 4>{10.0f, 0.5f, 0.08f, 0.0f}));
}

TEST_F(SceneViewerTest, ViewportSetsTheCameraFrustum) {
    const struct { int width, height; } sizes[] = {{1024, 768}, {1280, 800}, {800, 16}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        viewer.setViewport(size.width, size.height);
        const float top = h3dGetNodeParamF(viewer.cameraNode, 606, 0);
        const float right = h3dGetNodeParamF(viewer.cameraNode, 604, 0);
        EXPECT_FLOAT_EQ(h3dGetNodeParamF(viewer.cameraNode, 607, 0), 0.01f);
        EXPECT_FLOAT_EQ(h3dGetNodeParamF(viewer.cameraNode, 608, 0), 10000.0f);
        EXPECT_NEAR(top, 0.01f * std::tan(22.5 * M_PI / 180), 1e-7);  // 45 degrees vertically
        EXPECT_FLOAT_EQ(right / top, static_cast<float>(size.width) / size.height);
        EXPECT_FLOAT_EQ(h3dGetNodeParamF(viewer.cameraNode, 603, 0), -right);
        EXPECT_FLOAT_EQ(h3dGetNodeParamF(viewer.cameraNode, 605, 0), -top);
    }
}

TEST_F(SceneViewerTest, EngineMessagesArePrintedWithTheirLevelNames) {
    while (*h3dGetMessage(nullptr, nullptr)) {}
    h3dRelease();  // queues "Engine released" (info), which survives the release
    ASSERT_TRUE(viewer.start());
    h3dSetMaterialUniform(viewer.flashMaterial, "noSuchUniform", 1, 2, 3, 4);  // a warning
    h3dGetNodeParamI(0, 600);                                                  // an error
    ::testing::internal::CaptureStdout();
    viewer.renderFrame(30);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("INFO: Engine released\n"), 0u) << out;
    EXPECT_NE(out.find("\nINFO: Engine initialized"), std::string::npos) << out;
    EXPECT_NE(out.find("\nWARN: h3dSetMaterialUniform: material 'overlays/flash.material.xml' has no uniform "
                       "'noSuchUniform'\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nERROR: "), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n');
    ::testing::internal::CaptureStdout();
    viewer.renderFrame(30);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "every message is printed once";
}

TEST_F(SceneViewerTest, RestartAfterReleaseKeepsTheCameraAndOpensTheMenuAgain) {
    // What F1 does with the viewer: remove the menu player, release the engine, start again.
    viewer.menuCloseRequested = true;
    viewer.renderFrame(30);
    viewer.keyDown['W'] = true;
    viewer.onMouseDelta(-20, 10);
    viewer.renderFrame(30);
    viewer.keyDown['W'] = false;
    const float cam[5] = {viewer.camX, viewer.camY, viewer.camZ, viewer.camPitch, viewer.camYaw};
    const int oldCube = viewer.cubeTexture;
    qblRemoveTexture(viewer.menuTexture);
    h3dRelease();
    ASSERT_TRUE(viewer.start());
    viewer.setViewport(1280, 800);
    if (oldCube != viewer.cubeTexture) qblRemoveTexture(oldCube);

    EXPECT_TRUE(menuOpen());
    expectTransform(viewer.cameraNode, {cam[0], cam[1], cam[2], cam[3], cam[4], 0, 1, 1, 1});
    expectTransform(viewer.lightNode, {1, 20, 1, -90, 0, 0, 1, 1, 1});
    const std::vector<uint32_t> first = cubeMoviePixels();
    play(400);
    EXPECT_NE(cubeMoviePixels(), first) << "the cube movie plays into the new engine's texture";
    EXPECT_EQ(viewer.camX, cam[0]) << "the camera stays while the menu is open";
}

TEST_F(SceneViewerTest, EscapeClosesAtTheNextFrameAndOpensAgain) {
    viewer.toggleMenu();
    viewer.toggleMenu();  // a second ESC before the frame does not cancel the close
    EXPECT_TRUE(menuOpen());
    EXPECT_TRUE(viewer.menuCloseRequested);
    viewer.renderFrame(30);
    EXPECT_FALSE(menuOpen());
    EXPECT_FALSE(viewer.menuCloseRequested);
    viewer.toggleMenu();
    EXPECT_TRUE(menuOpen());
    EXPECT_FALSE(viewer.menuCloseRequested);
}

TEST_F(SceneViewerTest, CameraStaysWhileTheMenuIsOpenThenLightFollowsIt) {
    viewer.keyDown['W'] = true;
    float x, y, z;
    viewer.renderFrame(30);
    viewer.renderFrame(30);
    EXPECT_FLOAT_EQ(viewer.camX, -4.6422f);
    position(viewer.lightNode, &x, &y, &z);
    EXPECT_FLOAT_EQ(y, 20.0f);  // still above the scene, pointing down
    viewer.menuCloseRequested = true;
    viewer.renderFrame(30);  // removes the menu, camera still
    EXPECT_FLOAT_EQ(viewer.camX, -4.6422f);
    viewer.renderFrame(30);  // keys held while the menu was open move the camera now
    EXPECT_NE(viewer.camX, -4.6422f);
    position(viewer.lightNode, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, viewer.camX);
    EXPECT_FLOAT_EQ(y, viewer.camY);
    EXPECT_FLOAT_EQ(z, viewer.camZ);
}

TEST_F(SceneViewerTest, MouseTurnsTheCameraOnlyWithTheMenuClosed) {
    const float yaw = viewer.camYaw;
    viewer.onMouseDelta(10, 10);
    EXPECT_EQ(viewer.camYaw, yaw);
    viewer.menuCloseRequested = true;
    viewer.renderFrame(30);
    viewer.onMouseDelta(10, 10);
    EXPECT_FLOAT_EQ(viewer.camYaw, yaw - 3.0f);
    EXPECT_FLOAT_EQ(viewer.camPitch, -6.2f + 3.0f);
}

TEST_F(SceneViewerTest, FunctionKeys) {
    viewer.onKeyPressed(kF3);
    EXPECT_EQ(h3dGetNodeParamI(viewer.cameraNode, 600), viewer.forwardPipeline);
    viewer.onKeyPressed(kF3);
    EXPECT_EQ(h3dGetNodeParamI(viewer.cameraNode, 600), viewer.hdrPipeline);
    viewer.onKeyPressed(kF7);
    viewer.onKeyPressed(kF8);
    viewer.onKeyPressed(kF9);
    EXPECT_TRUE(viewer.debugView);
    EXPECT_TRUE(viewer.wireframe);
    EXPECT_FALSE(viewer.showStats);
    viewer.renderFrame(30);  // the options follow at the start of the frame
    EXPECT_EQ(h3dGetOption(11), 1.0f);
    EXPECT_EQ(h3dGetOption(10), 1.0f);
    viewer.onKeyPressed(kF9);
    EXPECT_TRUE(viewer.showStats);
}

TEST_F(SceneViewerTest, ReloadBringsEveryResourceBack) {
    const std::vector<uint32_t> black(1024 * 768, 0);
    play(300);
    ASSERT_NE(menuPixels(), black);
    const int postHdr = h3dFindResource(4, "pipelines/postHDR.material.xml");
    h3dSetMaterialUniform(postHdr, "hdrParams", 1, 2, 3, 4);
    viewer.onKeyPressed(kF5);
    EXPECT_EQ(hdrParams(), (std::array<float, 4>{10.0f, 0.5f, 0.08f, 0.0f}));
    EXPECT_EQ(menuPixels(), black) << "the menu's texture was unloaded too";
    for (int res = h3dGetNextResource(0, 0); res != 0; res = h3dGetNextResource(0, res))
        EXPECT_TRUE(h3dIsResLoaded(res)) << h3dGetResName(res);
    EXPECT_EQ(h3dGetResParamI(h3dFindResource(4, "overlays/flash.material.xml"), 401, 0, 407),
              viewer.menuTexture)
        << "the menu overlay still shows the menu's texture";
}

TEST_F(SceneViewerTest, MovieCommands) {
    struct Case {
        const char* command;
        const char* args;
        bool closes;
        bool lights;
        float light;
    } cases[] = {
        {"menu", "continue", true, false, 0},     {"menu", "Continue", false, false, 0},
        {"menu", "pause", false, false, 0},       {"brightness", "75", false, true, 0.75f},
        {"brightness", "150", false, true, 1.5f}, {"brightness", "-20", false, true, -0.2f},
        {"brightness", "abc", false, true, 0.0f}, {"compass", "12", false, false, 0},
    };
    char userdata[32];
    std::snprintf(userdata, sizeof userdata, "%" PRIxPTR, reinterpret_cast<uintptr_t>(&viewer));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        viewer.menuCloseRequested = false;
        for (int i = 0; i < 3; ++i) h3dSetNodeParamF(viewer.lightNode, 503, i, 9.0f);
        ::testing::internal::CaptureStdout();
        const char* answer = SceneViewer::onMovieCommand(c.command, c.args, &viewer);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_STREQ(answer, "okidoki");
        EXPECT_EQ(out,
                  std::string("command: ") + c.command + " args: " + c.args + " userdata:" + userdata + "\n");
        EXPECT_EQ(viewer.menuCloseRequested, c.closes);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(h3dGetNodeParamF(viewer.lightNode, 503, i), c.lights ? c.light : 9.0f)
                << "component " << i;
    }
}

TEST_F(SceneViewerTest, MenuMovieAnswersCompassAndItsContinueButtonClosesTheMenu) {
    play(300);
    EXPECT_STREQ(qblCallFunction(viewer.menuTexture, "compass", "90"), "90");
    ::testing::internal::CaptureStdout();
    qblSendMouseMove(viewer.menuTexture, 512, 268);  // the Continue button
    play(100);
    qblSendMouseDown(viewer.menuTexture);
    play(100);
    qblSendMouseUp(viewer.menuTexture);
    play(100);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("command: menu args: continue userdata:"), std::string::npos) << out;
    EXPECT_FALSE(menuOpen()) << "the frame after the command removes the menu";
}
