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
    void SetUp() override { ASSERT_TRUE(viewer_.start()); }
    void TearDown() override {
        qblRemoveTexture(viewer_.menuTexture);
        qblRemoveTexture(viewer_.cubeTexture);
        h3dRelease();
    }
    bool menuOpen() { return qblGetQuorbel(viewer_.menuTexture) != nullptr; }
    // Lets the movies play for a while, as the viewer's frames do.
    void play(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Win32PumpMessages();
            viewer_.renderFrame(30);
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
    std::vector<uint32_t> cubeMoviePixels() { return pixels(viewer_.cubeTexture, 140, 150, 380, 340); }
    std::vector<uint32_t> menuPixels() { return pixels(viewer_.menuTexture, 0, 0, 1024, 768); }
    static std::array<float, 4> hdrParams() {
        const int mat = h3dFindResource(4, "pipelines/postHDR.material.xml");
        for (int i = 0; i < h3dGetResElemCount(mat, 402); ++i)
            if (std::string(h3dGetResParamStr(mat, 402, i, 408)) == "hdrParams")
                return {h3dGetResParamF(mat, 402, i, 409, 0), h3dGetResParamF(mat, 402, i, 409, 1),
                        h3dGetResParamF(mat, 402, i, 409, 2), h3dGetResParamF(mat, 402, i, 409, 3)};
        return {-1, -1, -1, -1};
    }

    SceneViewer viewer_{"./content"};
};

}  // namespace

TEST_F(SceneViewerTest, StartOpensTheMenuAndPlaysTheCubeMovie) {
    EXPECT_NE(viewer_.cameraNode, 0);
    EXPECT_NE(viewer_.lightNode, 0);
    EXPECT_NE(viewer_.menuTexture, 0);
    EXPECT_NE(viewer_.cubeTexture, 0);
    EXPECT_NE(viewer_.cubeTexture, viewer_.menuTexture);
    EXPECT_TRUE(menuOpen());
    EXPECT_NE(qblGetQuorbel(viewer_.cubeTexture), nullptr);
    EXPECT_EQ(h3dGetResParamI(viewer_.flashMaterial, 401, 0, 407), viewer_.menuTexture);
    EXPECT_EQ(h3dGetNodeParamI(viewer_.cameraNode, 600), viewer_.hdrPipeline);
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
        {viewer_.hdrPipeline, 9, "pipelines/hdr.pipeline.xml"},
        {viewer_.forwardPipeline, 9, "pipelines/forward.pipeline.xml"},
        {viewer_.fontMaterial, 4, "overlays/font.material.xml"},
        {viewer_.panelMaterial, 4, "overlays/panel.material.xml"},
        {viewer_.flashMaterial, 4, "overlays/flash.material.xml"},
    };
    for (const auto& r : resources) {
        EXPECT_EQ(h3dFindResource(r.type, r.name), r.handle) << r.name;
        EXPECT_TRUE(h3dIsResLoaded(r.handle)) << r.name;
    }
    EXPECT_NE(h3dFindResource(1, "cube/cube.scene.xml"), 0);

    EXPECT_STREQ(h3dGetNodeParamStr(viewer_.cameraNode, 1), "Camera");
    EXPECT_EQ(h3dGetNodeParent(viewer_.cameraNode), 1);
    expectTransform(viewer_.cameraNode, {-4.6422f, 0.512304f, 0.203532f, -6.2f, -86.69999f, 0, 1, 1, 1});

    EXPECT_STREQ(h3dGetNodeParamStr(viewer_.lightNode, 1), "Light1");
    EXPECT_EQ(h3dGetNodeParent(viewer_.lightNode), 1);
    EXPECT_EQ(h3dGetNodeParamI(viewer_.lightNode, 500), 0);
    EXPECT_STREQ(h3dGetNodeParamStr(viewer_.lightNode, 507), "LIGHTING");
    EXPECT_STREQ(h3dGetNodeParamStr(viewer_.lightNode, 508), "SHADOWMAP");
    expectTransform(viewer_.lightNode, {1, 20, 1, -90, 0, 0, 1, 1, 1});
    EXPECT_EQ(h3dGetNodeParamF(viewer_.lightNode, 501, 0), 20.0f);
    EXPECT_EQ(h3dGetNodeParamF(viewer_.lightNode, 502, 0), 90.0f);
    EXPECT_EQ(h3dGetNodeParamI(viewer_.lightNode, 504), 1);
    EXPECT_EQ(h3dGetNodeParamF(viewer_.lightNode, 506, 0), 0.01f);

    EXPECT_EQ(hdrParams(), (std::array<float, 4>{10.0f, 0.5f, 0.08f, 0.0f}));
}

TEST_F(SceneViewerTest, ViewportSetsTheCameraFrustum) {
    const struct { int width, height; } sizes[] = {{1024, 768}, {1280, 800}, {800, 16}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        viewer_.setViewport(size.width, size.height);
        const float top = h3dGetNodeParamF(viewer_.cameraNode, 606, 0);
        const float right = h3dGetNodeParamF(viewer_.cameraNode, 604, 0);
        EXPECT_FLOAT_EQ(h3dGetNodeParamF(viewer_.cameraNode, 607, 0), 0.01f);
        EXPECT_FLOAT_EQ(h3dGetNodeParamF(viewer_.cameraNode, 608, 0), 10000.0f);
        EXPECT_NEAR(top, 0.01f * std::tan(22.5 * M_PI / 180), 1e-7);  // 45 degrees vertically
        EXPECT_FLOAT_EQ(right / top, static_cast<float>(size.width) / size.height);
        EXPECT_FLOAT_EQ(h3dGetNodeParamF(viewer_.cameraNode, 603, 0), -right);
        EXPECT_FLOAT_EQ(h3dGetNodeParamF(viewer_.cameraNode, 605, 0), -top);
    }
}

TEST_F(SceneViewerTest, EngineMessagesArePrintedWithTheirLevelNames) {
    while (*h3dGetMessage(nullptr, nullptr)) {}
    h3dRelease();  // queues "Engine released" (info), which survives the release
    ASSERT_TRUE(viewer_.start());
    h3dSetMaterialUniform(viewer_.flashMaterial, "noSuchUniform", 1, 2, 3, 4);  // a warning
    h3dGetNodeParamI(0, 600);                                                   // an error
    ::testing::internal::CaptureStdout();
    viewer_.renderFrame(30);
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
    viewer_.renderFrame(30);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "every message is printed once";
}

TEST_F(SceneViewerTest, RestartAfterReleaseKeepsTheCameraAndOpensTheMenuAgain) {
    // What F1 does with the viewer: remove the menu player, release the engine, start again.
    viewer_.menuCloseRequested = true;
    viewer_.renderFrame(30);
    viewer_.keyDown['W'] = true;
    viewer_.onMouseDelta(-20, 10);
    viewer_.renderFrame(30);
    viewer_.keyDown['W'] = false;
    const float cam[5] = {viewer_.camX, viewer_.camY, viewer_.camZ, viewer_.camPitch, viewer_.camYaw};
    const int oldCube = viewer_.cubeTexture;
    qblRemoveTexture(viewer_.menuTexture);
    h3dRelease();
    ASSERT_TRUE(viewer_.start());
    viewer_.setViewport(1280, 800);
    if (oldCube != viewer_.cubeTexture) qblRemoveTexture(oldCube);

    EXPECT_TRUE(menuOpen());
    expectTransform(viewer_.cameraNode, {cam[0], cam[1], cam[2], cam[3], cam[4], 0, 1, 1, 1});
    expectTransform(viewer_.lightNode, {1, 20, 1, -90, 0, 0, 1, 1, 1});
    const std::vector<uint32_t> first = cubeMoviePixels();
    play(400);
    EXPECT_NE(cubeMoviePixels(), first) << "the cube movie plays into the new engine's texture";
    EXPECT_EQ(viewer_.camX, cam[0]) << "the camera stays while the menu is open";
}

TEST_F(SceneViewerTest, EscapeClosesAtTheNextFrameAndOpensAgain) {
    viewer_.toggleMenu();
    viewer_.toggleMenu();  // a second ESC before the frame does not cancel the close
    EXPECT_TRUE(menuOpen());
    EXPECT_TRUE(viewer_.menuCloseRequested);
    viewer_.renderFrame(30);
    EXPECT_FALSE(menuOpen());
    EXPECT_FALSE(viewer_.menuCloseRequested);
    viewer_.toggleMenu();
    EXPECT_TRUE(menuOpen());
    EXPECT_FALSE(viewer_.menuCloseRequested);
}

TEST_F(SceneViewerTest, CameraStaysWhileTheMenuIsOpenThenLightFollowsIt) {
    viewer_.keyDown['W'] = true;
    float x, y, z;
    viewer_.renderFrame(30);
    viewer_.renderFrame(30);
    EXPECT_FLOAT_EQ(viewer_.camX, -4.6422f);
    position(viewer_.lightNode, &x, &y, &z);
    EXPECT_FLOAT_EQ(y, 20.0f);  // still above the scene, pointing down
    viewer_.menuCloseRequested = true;
    viewer_.renderFrame(30);  // removes the menu, camera still
    EXPECT_FLOAT_EQ(viewer_.camX, -4.6422f);
    viewer_.renderFrame(30);  // keys held while the menu was open move the camera now
    EXPECT_NE(viewer_.camX, -4.6422f);
    position(viewer_.lightNode, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, viewer_.camX);
    EXPECT_FLOAT_EQ(y, viewer_.camY);
    EXPECT_FLOAT_EQ(z, viewer_.camZ);
}

TEST_F(SceneViewerTest, MouseTurnsTheCameraOnlyWithTheMenuClosed) {
    const float yaw = viewer_.camYaw;
    viewer_.onMouseDelta(10, 10);
    EXPECT_EQ(viewer_.camYaw, yaw);
    viewer_.menuCloseRequested = true;
    viewer_.renderFrame(30);
    viewer_.onMouseDelta(10, 10);
    EXPECT_FLOAT_EQ(viewer_.camYaw, yaw - 3.0f);
    EXPECT_FLOAT_EQ(viewer_.camPitch, -6.2f + 3.0f);
}

TEST_F(SceneViewerTest, FunctionKeys) {
    viewer_.onKeyPressed(kF3);
    EXPECT_EQ(h3dGetNodeParamI(viewer_.cameraNode, 600), viewer_.forwardPipeline);
    viewer_.onKeyPressed(kF3);
    EXPECT_EQ(h3dGetNodeParamI(viewer_.cameraNode, 600), viewer_.hdrPipeline);
    viewer_.onKeyPressed(kF7);
    viewer_.onKeyPressed(kF8);
    viewer_.onKeyPressed(kF9);
    EXPECT_TRUE(viewer_.debugView);
    EXPECT_TRUE(viewer_.wireframe);
    EXPECT_FALSE(viewer_.showStats);
    viewer_.renderFrame(30);  // the options follow at the start of the frame
    EXPECT_EQ(h3dGetOption(11), 1.0f);
    EXPECT_EQ(h3dGetOption(10), 1.0f);
    viewer_.onKeyPressed(kF9);
    EXPECT_TRUE(viewer_.showStats);
}

TEST_F(SceneViewerTest, ReloadBringsEveryResourceBack) {
    const std::vector<uint32_t> black(1024 * 768, 0);
    play(300);
    ASSERT_NE(menuPixels(), black);
    const int postHdr = h3dFindResource(4, "pipelines/postHDR.material.xml");
    h3dSetMaterialUniform(postHdr, "hdrParams", 1, 2, 3, 4);
    viewer_.onKeyPressed(kF5);
    EXPECT_EQ(hdrParams(), (std::array<float, 4>{10.0f, 0.5f, 0.08f, 0.0f}));
    EXPECT_EQ(menuPixels(), black) << "the menu's texture was unloaded too";
    for (int res = h3dGetNextResource(0, 0); res != 0; res = h3dGetNextResource(0, res))
        EXPECT_TRUE(h3dIsResLoaded(res)) << h3dGetResName(res);
    EXPECT_EQ(h3dGetResParamI(h3dFindResource(4, "overlays/flash.material.xml"), 401, 0, 407),
              viewer_.menuTexture)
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
    std::snprintf(userdata, sizeof userdata, "%" PRIxPTR, reinterpret_cast<uintptr_t>(&viewer_));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        viewer_.menuCloseRequested = false;
        for (int i = 0; i < 3; ++i) h3dSetNodeParamF(viewer_.lightNode, 503, i, 9.0f);
        ::testing::internal::CaptureStdout();
        const char* answer = SceneViewer::onMovieCommand(c.command, c.args, &viewer_);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_STREQ(answer, "okidoki");
        EXPECT_EQ(out,
                  std::string("command: ") + c.command + " args: " + c.args + " userdata:" + userdata + "\n");
        EXPECT_EQ(viewer_.menuCloseRequested, c.closes);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(h3dGetNodeParamF(viewer_.lightNode, 503, i), c.lights ? c.light : 9.0f)
                << "component " << i;
    }
}

TEST_F(SceneViewerTest, MenuMovieAnswersCompassAndItsContinueButtonClosesTheMenu) {
    play(300);
    EXPECT_STREQ(qblCallFunction(viewer_.menuTexture, "compass", "90"), "90");
    ::testing::internal::CaptureStdout();
    qblSendMouseMove(viewer_.menuTexture, 512, 268);  // the Continue button
    play(100);
    qblSendMouseDown(viewer_.menuTexture);
    play(100);
    qblSendMouseUp(viewer_.menuTexture);
    play(100);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("command: menu args: continue userdata:"), std::string::npos) << out;
    EXPECT_FALSE(menuOpen()) << "the frame after the command removes the menu";
}
