// The GLFW 2 functions over GLFW 3: one window, events queued while GLFW 3 polls and delivered
// to the GLFW 2 callbacks afterwards, so that a callback may close or open the window (GLFW 3
// forbids that inside its own callbacks).
#include <GL/glfw.h>

#include "glfw3_api.h"
#include "host_window.h"
#include "keymap.h"

#include <win32_host.h>
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace glfw2;

struct Pending {
    enum Type { Key, Button, Position, Close } type;
    int a = 0, b = 0;
};

struct State {
    bool initialised = false;
    g3::Window* window = nullptr;
    std::unique_ptr<HostWindow> host;
    bool cursorDisabled = false;
    std::deque<Pending> pending;
    int mouseX = 0, mouseY = 0;    // the last position delivered
    int queuedX = 0, queuedY = 0;  // the last position queued, to report only changes
    GLFWwindowclosefun onClose = nullptr;
    GLFWkeyfun onKey = nullptr;
    GLFWmouseposfun onMousePos = nullptr;
    GLFWmousebuttonfun onMouseButton = nullptr;
};

// Never destroyed: a program that ends without glfwTerminate (Xlib ends it when the display goes
// away) leaves its window to the system, as Windows does, instead of destroying it from a static
// destructor after the Windows layer's thread state is gone.
State& state = *new State;

void receive(const g3::Event& e) {
    switch (e.type) {
    case g3::EventType::Key: {
        const int key = keyFromGlfw3(e.code);
        if (key < 0) return;
        if (state.host) state.host->key(key, e.action);
        // GLFW 2 reports no key repeats by default.
        if (e.action != 2) state.pending.push_back({Pending::Key, key, e.action});
        return;
    }
    case g3::EventType::Char:
        if (state.host) state.host->character(static_cast<unsigned>(e.code));
        return;
    case g3::EventType::MouseButton:
        if (e.code < 0 || e.code > GLFW_MOUSE_BUTTON_LAST) return;
        if (state.host) state.host->button(e.code, e.action != 0);
        state.pending.push_back({Pending::Button, e.code, e.action != 0 ? GLFW_PRESS : GLFW_RELEASE});
        return;
    case g3::EventType::CursorPos: {
        const int x = static_cast<int>(std::floor(e.x)), y = static_cast<int>(std::floor(e.y));
        if (x == state.queuedX && y == state.queuedY) return;
        state.queuedX = x;
        state.queuedY = y;
        if (state.host) state.host->mouseMove(x, y);
        state.pending.push_back({Pending::Position, x, y});
        return;
    }
    case g3::EventType::Close: state.pending.push_back({Pending::Close}); return;
    }
}

void deliver() {
    // A callback may close the window, which empties the queue.
    while (!state.pending.empty()) {
        const Pending p = state.pending.front();
        state.pending.pop_front();
        switch (p.type) {
        case Pending::Key:
            if (state.onKey) state.onKey(p.a, p.b);
            break;
        case Pending::Button:
            if (state.onMouseButton) state.onMouseButton(p.a, p.b);
            break;
        case Pending::Position:
            state.mouseX = p.a;
            state.mouseY = p.b;
            if (state.onMousePos) state.onMousePos(p.a, p.b);
            break;
        case Pending::Close:
            if (state.onClose && state.onClose() == 0) {
                if (state.window) g3::setShouldClose(state.window, false);
            } else {
                glfwCloseWindow();
            }
            break;
        }
    }
}

void applyCursor() {
    if (state.window)
        g3::setCursor(state.window, state.cursorDisabled ? g3::Cursor::Disabled : g3::Cursor::Normal);
}

}  // namespace

// Only the GLFW 2 functions leave the library.
#pragma GCC visibility push(default)
extern "C" {

int glfwInit(void) {
    if (state.initialised) return 1;
    std::string error;
    if (!g3::load(error)) {
        std::fprintf(stderr, "glfw2: %s\n", error.c_str());
        return 0;
    }
    state.initialised = g3::init();
    return state.initialised ? 1 : 0;
}

void glfwTerminate(void) {
    if (!state.initialised) return;
    glfwCloseWindow();
    g3::terminate();
    state.initialised = false;
}

int glfwOpenWindow(int width, int height, int redbits, int greenbits, int bluebits, int alphabits,
                   int depthbits, int stencilbits, int mode) {
    if (!state.initialised || state.window || width <= 0 || height <= 0) return 0;
    if (mode != GLFW_WINDOW && mode != GLFW_FULLSCREEN) return 0;
    const bool full = mode == GLFW_FULLSCREEN;
    const char* title = "GLFW Window";
    state.window = g3::createWindow(width, height, title, full, redbits, greenbits, bluebits, alphabits,
                                    depthbits, stencilbits, receive);
    if (!state.window) return 0;
    // As in GLFW 2, a full-screen window starts with the cursor disabled: hidden and captured.
    state.cursorDisabled = full;
    state.pending.clear();
    applyCursor();
    double x = 0, y = 0;
    g3::cursorPos(state.window, &x, &y);
    state.mouseX = state.queuedX = static_cast<int>(std::floor(x));
    state.mouseY = state.queuedY = static_cast<int>(std::floor(y));
    state.host = std::make_unique<HostWindow>(title, width, height);
    return 1;
}

void glfwCloseWindow(void) {
    if (!state.window) return;
    state.host.reset();
    g3::destroyWindow(state.window);
    state.window = nullptr;
    state.pending.clear();
    state.cursorDisabled = false;
}

void glfwSetWindowTitle(const char* title) {
    if (state.window && title) g3::setTitle(state.window, title);
}

void glfwSwapInterval(int interval) {
    if (state.window) g3::swapInterval(interval);
}

void glfwPollEvents(void) {
    if (!state.initialised) return;
    g3::pollEvents();
    deliver();
    Win32PumpMessages();
}

void glfwSwapBuffers(void) {
    glfwPollEvents();
    if (state.window) g3::swapBuffers(state.window);
}

void glfwSetWindowCloseCallback(GLFWwindowclosefun cbfun) { state.onClose = cbfun; }
void glfwSetKeyCallback(GLFWkeyfun cbfun) { state.onKey = cbfun; }
void glfwSetMouseButtonCallback(GLFWmousebuttonfun cbfun) { state.onMouseButton = cbfun; }

void glfwSetMousePosCallback(GLFWmouseposfun cbfun) {
    state.onMousePos = cbfun;
    if (cbfun && state.window) cbfun(state.mouseX, state.mouseY);
}

void glfwGetMousePos(int* xpos, int* ypos) {
    if (xpos) *xpos = state.mouseX;
    if (ypos) *ypos = state.mouseY;
}

void glfwEnable(int token) {
    if (token != GLFW_MOUSE_CURSOR) return;
    state.cursorDisabled = false;
    applyCursor();
}

void glfwDisable(int token) {
    if (token != GLFW_MOUSE_CURSOR || !state.window) return;
    state.cursorDisabled = true;
    applyCursor();
}

void glfwGetDesktopMode(GLFWvidmode* mode) {
    if (!mode) return;
    *mode = GLFWvidmode{0, 0, 0, 0, 0};
    if (state.initialised)
        g3::desktopMode(&mode->Width, &mode->Height, &mode->RedBits, &mode->GreenBits, &mode->BlueBits);
}

double glfwGetTime(void) { return state.initialised ? g3::time() : 0.0; }

void glfwSleep(double time) {
    if (time > 0) std::this_thread::sleep_for(std::chrono::duration<double>(time));
}

}  // extern "C"
#pragma GCC visibility pop
