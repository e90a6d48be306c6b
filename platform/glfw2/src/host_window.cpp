/*
 * Mirrors the GLFW window as a window of the Windows layer and turns input into the messages a
 * Windows program expects. Creating the object registers the window class if needed and opens the
 * window; destroying it closes the window. Messages are posted, not sent, so they wait in the
 * queue until it is pumped. Button, modifier and position state is remembered between calls,
 * because mouse messages carry all of it.
 */
#include "host_window.h"

#include "keymap.h"

#include <GL/glfw.h>

namespace glfw2 {

namespace {

const char kClassName[] = "GLFW2Window";

// The flag is set only when registration succeeds, so a failure is tried again with the next
// window.
void registerClassOnce(HINSTANCE instance) {
    static bool registered = false;
    if (registered) return;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    registered = RegisterClassA(&wc) != 0;
}

}  // namespace

HostWindow::HostWindow(const char* title, int width, int height) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    registerClassOnce(instance);
    hwnd_ = CreateWindowExA(0, kClassName, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width, height,
                            nullptr, nullptr, instance, nullptr);
}

HostWindow::~HostWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
}

// Combines the held buttons and modifiers into a mouse message's wParam: left button (1) with
// shift (4) gives 5.
WPARAM HostWindow::mouseKeys() const {
    return (left_ ? MK_LBUTTON : 0) | (right_ ? MK_RBUTTON : 0) | (middle_ ? MK_MBUTTON : 0) |
           (shift_ ? MK_SHIFT : 0) | (control_ ? MK_CONTROL : 0);
}

void HostWindow::key(int glfw2Key, int action) {
    // Modifiers are noted before the early return below, so mouse messages see them even when the
    // key has no virtual key code.
    if (glfw2Key == GLFW_KEY_LSHIFT || glfw2Key == GLFW_KEY_RSHIFT) shift_ = action != 0;
    if (glfw2Key == GLFW_KEY_LCTRL || glfw2Key == GLFW_KEY_RCTRL) control_ = action != 0;
    const int vk = virtualKeyFromKey(glfw2Key);
    if (!hwnd_ || !vk) return;
    // Repeat count 1; bit 30: the key was down before; bit 31: released.
    LPARAM lp = 1;
    // A first press thus posts 1, a repeat 0x40000001 and a release 0xC0000001 in the low 32 bits.
    if (action == 2) lp |= 1L << 30;
    if (action == 0) lp |= (1L << 30) | (1UL << 31);
    PostMessageA(hwnd_, action == 0 ? WM_KEYUP : WM_KEYDOWN, static_cast<WPARAM>(vk), lp);
}

void HostWindow::character(unsigned codePoint) {
    // Characters above 0xFF are dropped, as the ANSI form of WM_CHAR carries a single byte.
    if (hwnd_ && codePoint <= 0xFF) PostMessageA(hwnd_, WM_CHAR, codePoint, 1);
}

// The flag changes before mouseKeys reads it, so a lone left press posts MK_LBUTTON and its
// release 0. Buttons beyond the middle one post nothing.
void HostWindow::button(int button, bool down) {
    UINT message;
    switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT:
        left_ = down;
        message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        break;
    case GLFW_MOUSE_BUTTON_RIGHT:
        right_ = down;
        message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        break;
    case GLFW_MOUSE_BUTTON_MIDDLE:
        middle_ = down;
        message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        break;
    default: return;
    }
    if (hwnd_) PostMessageA(hwnd_, message, mouseKeys(), mouseLParam(x_, y_));
}

void HostWindow::mouseMove(int x, int y) {
    // Kept for button, whose events arrive without a position.
    x_ = x;
    y_ = y;
    if (hwnd_) PostMessageA(hwnd_, WM_MOUSEMOVE, mouseKeys(), mouseLParam(x, y));
}

}  // namespace glfw2
