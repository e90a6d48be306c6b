// Input forwarding: mouse calls and window messages reach the windowless control through
// OnWindowMessage; a subclassed application window hands every message to one host's control.
#include <map>

#include "build_policy.h"
#include "input_forwarding.h"
#include "quorbel_host.h"

namespace {

// A window subclassed for a host. The previous procedure is kept per window (a host may forward several
// windows), and the table, not the window's user-data slot that the application can still overwrite, is
// what the forwarding procedure trusts. host is null once the host is gone while the window still
// reaches the forwarding procedure (it was subclassed again on top of it).
struct Forwarding {
    Quorbel* host;
    WNDPROC previousProcedure;
    LONG_PTR previousUserData;
};

std::map<HWND, Forwarding>& forwardedWindows() {
    static std::map<HWND, Forwarding> windows;
    return windows;
}

LPARAM packPosition(int x, int y) {
    return static_cast<LPARAM>((static_cast<DWORD>(y & 0xFFFF) << 16) | static_cast<DWORD>(x & 0xFFFF));
}

LRESULT CALLBACK forwardingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& windows = forwardedWindows();
    auto found = windows.find(window);
    if (found == windows.end()) return DefWindowProcA(window, message, wParam, lParam);
    const Forwarding forwarding = found->second;  // the host's calls may change the table
    if (forwarding.host) {
        Quorbel::Call call(*forwarding.host);
        try {  // nothing of the control's may leave through the application's window
            forwarding.host->passWindowMessage(message, wParam, lParam);
        } catch (...) {}
    }
    LRESULT result = CallWindowProcA(forwarding.previousProcedure, window, message, wParam, lParam);
    if (message == WM_NCDESTROY) windows.erase(window);
    return result;
}

BOOL CALLBACK findAppWindowProc(HWND window, LPARAM resultAddress) {
    if (reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)) != GetModuleHandleA(nullptr))
        return TRUE;
    if (!IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(resultAddress) = window;
    return FALSE;
}

}  // namespace

int Quorbel::sendMouseMove(int x, int y) {
    if (!live()) return 0;
    mouseY_ = y;
    mouseX_ = x;
    LRESULT result = 0;
    check(windowlessObject_->OnWindowMessage(WM_MOUSEMOVE, mouseDown_ ? MK_LBUTTON : 0,
                                             packPosition(mouseX_, mouseY_), &result),
          qbl::site::kSendMouseMove);
    return result == 0 ? 1 : 0;
}

int Quorbel::sendMouseDown() {
    if (!live()) return 0;
    if (!qbl::kSelfTexture && mouseDown_) return 0;
    mouseDown_ = true;
    LRESULT result = 0;
    windowlessObject_->OnWindowMessage(WM_LBUTTONDOWN, MK_LBUTTON, packPosition(mouseX_, mouseY_), &result);
    return result == 0 ? 1 : 0;
}

int Quorbel::sendMouseUp() {
    if (!live()) return 0;
    if (!qbl::kSelfTexture && !mouseDown_) return 0;
    mouseDown_ = false;
    LRESULT result = 0;
    check(windowlessObject_->OnWindowMessage(WM_LBUTTONUP, 0, packPosition(mouseX_, mouseY_), &result),
          qbl::site::kSendMouseUp);
    return result == 0 ? 1 : 0;
}

LRESULT Quorbel::sendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!live()) return 0;
    LRESULT result = 0;
    check(windowlessObject_->OnWindowMessage(message, wParam, lParam, &result), qbl::site::kSendMessage);
    return result;
}

void Quorbel::passWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!live()) return;
    LRESULT ignored = 0;
    windowlessObject_->OnWindowMessage(message, wParam, lParam, &ignored);
}

int Quorbel::forwardWindowEvents(HWND window) {
    if (!live()) return 0;
    auto& windows = forwardedWindows();
    // A window forwards to one host only: a second subclassing would make the forwarding procedure its
    // own previous procedure.
    if (!IsWindow(window) || windows.count(window)) return 1;
    windows[window] = Forwarding{this, reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)),
                                 GetWindowLongPtrA(window, GWLP_USERDATA)};
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&forwardingWindowProc));
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return 1;
}

// Gives every window forwarding to this host its procedure and user data back, so that no message can
// reach the host once it is gone.
void Quorbel::releaseForwardedWindows() {
    auto& windows = forwardedWindows();
    for (auto it = windows.begin(); it != windows.end();) {
        if (it->second.host != this) {
            ++it;
            continue;
        }
        HWND window = it->first;
        if (!IsWindow(window)) {
            it = windows.erase(it);
            continue;
        }
        if (GetWindowLongPtrA(window, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
            SetWindowLongPtrA(window, GWLP_USERDATA, it->second.previousUserData);
        if (GetWindowLongPtrA(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&forwardingWindowProc)) {
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.previousProcedure));
            it = windows.erase(it);
        } else {  // subclassed again on top of us: keep handing its messages to the previous procedure
            it->second.host = nullptr;
            ++it;
        }
    }
}

HWND qbl::findAppWindow() {
    HWND result = nullptr;
    EnumWindows(&findAppWindowProc, reinterpret_cast<LPARAM>(&result));
    return result;
}
