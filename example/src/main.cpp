// Quorbel_Example: the program frame. Opens the window, runs the measured frame loop, turns
// GLFW's input into viewer calls, switches full screen on F1 and shuts down in order.
#include "scene_viewer.h"

#include <GL/glfw.h>
#include <Horde3D.h>
#include <quorbel.h>

#include <cstdio>
#include <cstdlib>

namespace {

SceneViewer* gViewer = nullptr;
bool gRunning = false;
bool gFullScreen = false;
double gFpsTimeBase = 0;
int gLastMouseX = 0, gLastMouseY = 0;

const char kHelpTitle[] =
    "Horde3D Tessavane - WASD:Move Shift:Movefast F1:Fullscreen F3:HDR F5:Reload Resources "
    "F7:Debugview F8:Wireframe F9:Stats ESC:Menu";

int GLFWCALL onWindowClose();
void GLFWCALL onKey(int key, int action);
void GLFWCALL onMouseMove(int x, int y);
void GLFWCALL onMouseButton(int button, int action);

bool openViewerWindow(int width, int height, bool fullScreen) {
    if (!glfwOpenWindow(width, height, 8, 8, 8, 8, 24, 8, fullScreen ? GLFW_FULLSCREEN : GLFW_WINDOW)) {
        glfwTerminate();
        return false;
    }
    if (!fullScreen) glfwSetWindowTitle(kHelpTitle);
    glfwSwapInterval(0);
    glfwSetWindowCloseCallback(onWindowClose);
    glfwSetKeyCallback(onKey);
    glfwSetMousePosCallback(onMouseMove);
    glfwSetMouseButtonCallback(onMouseButton);
    return true;
}

int GLFWCALL onWindowClose() {
    gRunning = false;
    return 0;
}

void switchFullScreen() {
    qblRemoveTexture(gViewer->menuTexture);
    h3dRelease();
    glfwCloseWindow();
    gFullScreen = !gFullScreen;
    int width = 1024, height = 768;
    if (gFullScreen) {
        GLFWvidmode mode;
        glfwGetDesktopMode(&mode);
        viewer::fullScreenSize(mode.Width, mode.Height, &width, &height);
    }
    // The position that installing the mouse-position callback reports is only stored, as at
    // start-up: a jump from the old window's position would turn the camera.
    gRunning = false;
    const bool reopened = openViewerWindow(width, height, gFullScreen);
    gRunning = true;
    if (!reopened) {
        glfwTerminate();
        // At once, from inside the key callback: no destructors of the players still live.
        std::fflush(stdout);
        std::_Exit(-1);
    }
    gViewer->start();
    gViewer->setViewport(width, height);
    gFpsTimeBase = glfwGetTime();
}

void GLFWCALL onKey(int key, int action) {
    if (!gRunning) return;
    if (action == GLFW_PRESS) {
        if (key == GLFW_KEY_ESC)
            gViewer->toggleMenu();
        else if (key == GLFW_KEY_F1)
            switchFullScreen();
        else
            gViewer->onKeyPressed(key);
    }
    if (key >= 0 && key < viewer::kKeyCount) gViewer->keyDown[key] = action == GLFW_PRESS;
}

void GLFWCALL onMouseMove(int x, int y) {
    if (gRunning)
        gViewer->onMouseDelta(static_cast<float>(x - gLastMouseX), static_cast<float>(gLastMouseY - y));
    gLastMouseX = x;
    gLastMouseY = y;
}

void GLFWCALL onMouseButton(int, int action) {
    if (!gViewer || !qblGetQuorbel(gViewer->menuTexture)) return;
    if (action == GLFW_PRESS)
        qblSendMouseDown(gViewer->menuTexture);
    else if (action == GLFW_RELEASE)
        qblSendMouseUp(gViewer->menuTexture);
}

void showEngineFailure() {
    glfwCloseWindow();
    glfwOpenWindow(800, 16, 8, 8, 8, 8, 24, 8, GLFW_WINDOW);
    glfwSetWindowTitle(
        "Unable to initalize engine - Make sure you have an OpenGL 2.0 compatible graphics card");
    glfwSleep(5.0);
    std::printf("Unable to initalize engine\n");
    std::fflush(stdout);
    std::printf("Make sure you have an OpenGL 2.0 compatible graphics card");
    glfwTerminate();
}

}  // namespace

int main() {
    // Lines reach a reader of a pipe as they are printed, as on a console.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    glfwInit();
    if (!openViewerWindow(1024, 768, gFullScreen)) return -1;
    gViewer = new SceneViewer("./content");
    if (!gViewer->start()) {
        showEngineFailure();
        return -1;
    }
    gViewer->setViewport(1024, 768);
    glfwDisable(GLFW_MOUSE_CURSOR);

    float fps = 30.0f;
    gFpsTimeBase = glfwGetTime();
    gRunning = true;
    int frames = 0;
    while (gRunning) {
        ++frames;
        if (frames >= 3) {
            const double now = glfwGetTime();
            const float elapsed = static_cast<float>(now - gFpsTimeBase);
            fps = static_cast<float>(frames) / elapsed;
            gFpsTimeBase = now;
            frames = 0;
        }
        gViewer->renderFrame(fps);
        glfwSwapBuffers();
    }

    glfwEnable(GLFW_MOUSE_CURSOR);
    qblRemoveTexture(gViewer->menuTexture);
    h3dRelease();
    delete gViewer;
    glfwTerminate();
    return 0;
}
