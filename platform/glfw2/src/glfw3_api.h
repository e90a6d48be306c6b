// The parts of GLFW 3 this layer uses, loaded at run time with their own names: GLFW 2 and
// GLFW 3 export functions of the same names (glfwInit, glfwSwapBuffers ...), so linking
// GLFW 3 directly would bind our own exports to theirs.
#pragma once

#include <string>

namespace glfw2::g3 {

struct Window;  // a GLFWwindow

enum class EventType { Key, Char, MouseButton, CursorPos, Close };

// Key: code (GLFW 3 key), action (0 release, 1 press, 2 repeat). MouseButton: code, action.
// Char: code (Unicode code point). CursorPos: x, y. Close: nothing.
struct Event {
    EventType type;
    int code = 0, action = 0;
    double x = 0, y = 0;
};
using EventSink = void (*)(const Event&);

enum class Cursor { Normal, Disabled };

// Loads libglfw.so.3; false with a message when it is missing or lacks a function.
bool load(std::string& error);
bool init();
void terminate();

// Null on failure. Bits of 0 for the colour channels leave GLFW's defaults.
Window* createWindow(int width, int height, const char* title, bool fullScreen, int red, int green, int blue,
                     int alpha, int depth, int stencil, EventSink sink);
void destroyWindow(Window* w);
void setTitle(Window* w, const char* title);
void swapInterval(int interval);  // for the current context
void swapBuffers(Window* w);
void pollEvents();
void cursorPos(Window* w, double* x, double* y);
void setCursor(Window* w, Cursor mode);
void setShouldClose(Window* w, bool close);
// Primary monitor's current mode; false when there is none.
bool desktopMode(int* width, int* height, int* red, int* green, int* blue);
double time();

}  // namespace glfw2::g3
