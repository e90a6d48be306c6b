// SceneViewer on the headless engine with the real library, player and movies: the working
// directory is the viewer's (content link and movies), as when the program runs.
#include "scene_viewer.h"

#include <Horde3D.h>
#include <quorbel.h>
#include <win32_host.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>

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
    viewer.renderFrame(30);     // removes the menu, camera still
    EXPECT_FLOAT_EQ(viewer.camX, -4.6422f);
    viewer.renderFrame(30);     // keys held while the menu was open move the camera now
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
    viewer.onKeyPressed(kF5);
    for (int res = h3dGetNextResource(0, 0); res != 0; res = h3dGetNextResource(0, res))
        EXPECT_TRUE(h3dIsResLoaded(res)) << h3dGetResName(res);
    EXPECT_EQ(h3dGetResParamI(h3dFindResource(4, "overlays/flash.material.xml"), 401, 0, 407), viewer.menuTexture)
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
        {"menu", "continue", true, false, 0},   {"menu", "Continue", false, false, 0},
        {"menu", "pause", false, false, 0},     {"brightness", "75", false, true, 0.75f},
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
        EXPECT_EQ(out, std::string("command: ") + c.command + " args: " + c.args + " userdata:" + userdata + "\n");
        EXPECT_EQ(viewer.menuCloseRequested, c.closes);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(h3dGetNodeParamF(viewer.lightNode, 503, i), c.lights ? c.light : 9.0f) << "component " << i;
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
