// The GLFW window's double in the Windows layer: a visible top-level window with the program's
// instance handle, so that code written for Windows finds the application window and receives
// its input as window messages.
#pragma once

#include <windows.h>

namespace glfw2 {

class HostWindow {
  public:
    // Creates the window; null handle when the Windows layer refuses.
    HostWindow(const char* title, int width, int height);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND handle() const { return hwnd_; }

    // Each posts the message a Windows window would get; the next pump dispatches it.
    void key(int glfw2Key, int action);  // action: 0 release, 1 press, 2 repeat
    void character(unsigned codePoint);  // code points above 255 have no ANSI message
    void button(int button, bool down);  // left, right, middle; others have no message
    void mouseMove(int x, int y);

  private:
    WPARAM mouseKeys() const;

    HWND hwnd_ = nullptr;
    int x_ = 0, y_ = 0;
    bool left_ = false, right_ = false, middle_ = false, shift_ = false, control_ = false;
};

}  // namespace glfw2
