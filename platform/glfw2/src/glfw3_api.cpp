/*
 * Resolves GLFW 3's functions from the shared library into a table of pointers and wraps them in
 * calls that mention no GLFW 3 type. load fills the table and has to succeed before anything else
 * here runs, because the wrappers call through the pointers unchecked; init follows it, then the
 * window calls. Input travels the other way: GLFW calls the static handlers during pollEvents,
 * each packs its arguments into an Event, and the sink kept in the window's user pointer receives
 * it.
 */
#include "glfw3_api.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <dlfcn.h>

#include <cstdio>

namespace glfw2::g3 {

namespace {

// decltype names the GLFW 3 signatures without referring to the symbols themselves.
struct Api {
    decltype(&glfwInit) init;
    decltype(&glfwTerminate) terminate;
    decltype(&glfwDefaultWindowHints) defaultWindowHints;
    decltype(&glfwWindowHint) windowHint;
    decltype(&glfwCreateWindow) createWindow;
    decltype(&glfwDestroyWindow) destroyWindow;
    decltype(&glfwMakeContextCurrent) makeContextCurrent;
    decltype(&glfwFocusWindow) focusWindow;
    decltype(&glfwSetWindowTitle) setWindowTitle;
    decltype(&glfwSwapInterval) swapInterval;
    decltype(&glfwSwapBuffers) swapBuffers;
    decltype(&glfwPollEvents) pollEvents;
    decltype(&glfwGetCursorPos) getCursorPos;
    decltype(&glfwSetInputMode) setInputMode;
    decltype(&glfwSetWindowShouldClose) setWindowShouldClose;
    decltype(&glfwGetPrimaryMonitor) getPrimaryMonitor;
    decltype(&glfwGetVideoMode) getVideoMode;
    decltype(&glfwGetTime) getTime;
    decltype(&glfwSetWindowUserPointer) setWindowUserPointer;
    decltype(&glfwGetWindowUserPointer) getWindowUserPointer;
    decltype(&glfwSetKeyCallback) setKeyCallback;
    decltype(&glfwSetCharCallback) setCharCallback;
    decltype(&glfwSetMouseButtonCallback) setMouseButtonCallback;
    decltype(&glfwSetCursorPosCallback) setCursorPosCallback;
    decltype(&glfwSetWindowCloseCallback) setWindowCloseCallback;
    decltype(&glfwSetErrorCallback) setErrorCallback;
};

// All pointers are null until load fills them; being static, the table needs no initialiser.
Api api;
// Non-null after load returns only if every slot of api was bound, so it doubles as the "already
// loaded" flag.
void* library = nullptr;

// Window is only a name for callers that must not see GLFW 3's header; the pointer value is the
// same on both sides.
GLFWwindow* raw(Window* w) { return reinterpret_cast<GLFWwindow*>(w); }

// Reads back the function pointer that createWindow stored. There is no null check, so a window
// needs its sink before its handlers are installed.
EventSink sinkOf(GLFWwindow* w) { return reinterpret_cast<EventSink>(api.getWindowUserPointer(w)); }

// The ignored parameters are the scancode and the modifier bits. The key stays in GLFW 3's
// numbering, and the sink translates it.
void onKey(GLFWwindow* w, int key, int, int action, int) {
    Event e{EventType::Key};
    e.code = key;
    e.action = action;
    sinkOf(w)(e);
}
// Unicode ends at 0x10FFFF, so the conversion to int loses nothing.
void onChar(GLFWwindow* w, unsigned int cp) {
    Event e{EventType::Char};
    e.code = static_cast<int>(cp);
    sinkOf(w)(e);
}
void onButton(GLFWwindow* w, int button, int action, int) {
    Event e{EventType::MouseButton};
    e.code = button;
    e.action = action;
    sinkOf(w)(e);
}
// Positions pass on as fractions; rounding is left to the sink, which floors them, so -0.5 becomes
// -1 and not 0.
void onCursor(GLFWwindow* w, double x, double y) {
    Event e{EventType::CursorPos};
    e.x = x;
    e.y = y;
    sinkOf(w)(e);
}
// GLFW has already set the window's close flag when this runs; a refusal has to clear it again
// through setShouldClose.
void onClose(GLFWwindow* w) { sinkOf(w)(Event{EventType::Close}); }

// GLFW 2 failed without saying why; a program that cannot open its window should tell its user.
void onError(int code, const char* description) {
    std::fprintf(stderr, "glfw2: GLFW error 0x%X: %s\n", static_cast<unsigned>(code), description);
}

// F is deduced from the slot, so each pointer gets the exact signature declared in Api. On failure
// the error names the missing function.
template <typename F>
bool bind(F& slot, const char* name, std::string& error) {
    slot = reinterpret_cast<F>(dlsym(library, name));
    if (!slot) error = std::string("GLFW 3 has no ") + name;
    return slot != nullptr;
}

}  // namespace

// Repeated calls after a success return at once, and terminate does not unload the library, so the
// pointers stay valid for a later init.
bool load(std::string& error) {
    if (library) return true;
    // RTLD_LOCAL keeps GLFW 3's symbols out of the global lookup, where they would meet the
    // equally named GLFW 2 exports. RTLD_NOW makes unresolved dependencies fail here instead of at
    // a later call.
    library = dlopen("libglfw.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        error = std::string("cannot load GLFW 3: ") + dlerror();
        return false;
    }
    // The chain stops at the first failure, so error holds the first missing name and later slots
    // are not tried.
    const bool ok =
        bind(api.init, "glfwInit", error) && bind(api.terminate, "glfwTerminate", error) &&
        bind(api.defaultWindowHints, "glfwDefaultWindowHints", error) &&
        bind(api.windowHint, "glfwWindowHint", error) && bind(api.createWindow, "glfwCreateWindow", error) &&
        bind(api.destroyWindow, "glfwDestroyWindow", error) &&
        bind(api.makeContextCurrent, "glfwMakeContextCurrent", error) &&
        bind(api.focusWindow, "glfwFocusWindow", error) &&
        bind(api.setWindowTitle, "glfwSetWindowTitle", error) &&
        bind(api.swapInterval, "glfwSwapInterval", error) &&
        bind(api.swapBuffers, "glfwSwapBuffers", error) && bind(api.pollEvents, "glfwPollEvents", error) &&
        bind(api.getCursorPos, "glfwGetCursorPos", error) &&
        bind(api.setInputMode, "glfwSetInputMode", error) &&
        bind(api.setWindowShouldClose, "glfwSetWindowShouldClose", error) &&
        bind(api.getPrimaryMonitor, "glfwGetPrimaryMonitor", error) &&
        bind(api.getVideoMode, "glfwGetVideoMode", error) && bind(api.getTime, "glfwGetTime", error) &&
        bind(api.setWindowUserPointer, "glfwSetWindowUserPointer", error) &&
        bind(api.getWindowUserPointer, "glfwGetWindowUserPointer", error) &&
        bind(api.setKeyCallback, "glfwSetKeyCallback", error) &&
        bind(api.setCharCallback, "glfwSetCharCallback", error) &&
        bind(api.setMouseButtonCallback, "glfwSetMouseButtonCallback", error) &&
        bind(api.setCursorPosCallback, "glfwSetCursorPosCallback", error) &&
        bind(api.setWindowCloseCallback, "glfwSetWindowCloseCallback", error) &&
        bind(api.setErrorCallback, "glfwSetErrorCallback", error);
    // Clearing the handle makes the next load start afresh instead of taking a partly filled table
    // for a complete one.
    if (!ok) {
        dlclose(library);
        library = nullptr;
    }
    return ok;
}

bool init() {
    // GLFW accepts an error callback before initialisation; setting it first lets a failing init
    // print its reason.
    api.setErrorCallback(onError);
    return api.init() == GLFW_TRUE;
}
void terminate() { api.terminate(); }

Window* createWindow(int width, int height, const char* title, bool fullScreen, int red, int green, int blue,
                     int alpha, int depth, int stencil, EventSink sink) {
    // Hints persist between windows, so they are reset lest an earlier call's values leak into
    // this one.
    api.defaultWindowHints();
    if (red > 0) api.windowHint(GLFW_RED_BITS, red);
    if (green > 0) api.windowHint(GLFW_GREEN_BITS, green);
    if (blue > 0) api.windowHint(GLFW_BLUE_BITS, blue);
    // Alpha, depth and stencil are passed even when 0, which replaces GLFW's own defaults; only
    // the colour channels above skip a 0.
    api.windowHint(GLFW_ALPHA_BITS, alpha);
    api.windowHint(GLFW_DEPTH_BITS, depth);
    api.windowHint(GLFW_STENCIL_BITS, stencil);
    GLFWmonitor* monitor = fullScreen ? api.getPrimaryMonitor() : nullptr;
    // A null monitor would make GLFW create an ordinary window, so full screen without a monitor
    // fails instead.
    if (fullScreen && !monitor) return nullptr;
    GLFWwindow* w = api.createWindow(width, height, title, monitor, nullptr);
    if (!w) return nullptr;
    // GLFW 3 leaves a full-screen window's focus to the window manager, and without the focus
    // it neither captures the cursor nor, without a window manager, gets it at all.
    if (fullScreen) api.focusWindow(w);
    // Must come before the handlers below, which call the sink through this pointer.
    api.setWindowUserPointer(w, reinterpret_cast<void*>(sink));
    // swapInterval acts on the current context, so it relies on this having been done.
    api.makeContextCurrent(w);
    api.setKeyCallback(w, onKey);
    api.setCharCallback(w, onChar);
    api.setMouseButtonCallback(w, onButton);
    api.setCursorPosCallback(w, onCursor);
    api.setWindowCloseCallback(w, onClose);
    return reinterpret_cast<Window*>(w);
}

void destroyWindow(Window* w) { api.destroyWindow(raw(w)); }
void setTitle(Window* w, const char* title) { api.setWindowTitle(raw(w), title); }
void swapInterval(int interval) { api.swapInterval(interval); }
void swapBuffers(Window* w) { api.swapBuffers(raw(w)); }
// The handlers, and so the sink, run inside this call. GLFW forbids destroying a window from
// there, which is why the sink should only record events.
void pollEvents() { api.pollEvents(); }
void cursorPos(Window* w, double* x, double* y) { api.getCursorPos(raw(w), x, y); }

// Disabled hides the cursor and locks it to the window, and GLFW then reports virtual positions
// that are not limited by the window's edges.
void setCursor(Window* w, Cursor mode) {
    api.setInputMode(raw(w), GLFW_CURSOR,
                     mode == Cursor::Disabled ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}

void setShouldClose(Window* w, bool close) {
    api.setWindowShouldClose(raw(w), close ? GLFW_TRUE : GLFW_FALSE);
}

// On false the outputs are left untouched, so the caller must give them their fallback values
// first.
bool desktopMode(int* width, int* height, int* red, int* green, int* blue) {
    GLFWmonitor* m = api.getPrimaryMonitor();
    const GLFWvidmode* mode = m ? api.getVideoMode(m) : nullptr;
    if (!mode) return false;
    *width = mode->width;
    *height = mode->height;
    *red = mode->redBits;
    *green = mode->greenBits;
    *blue = mode->blueBits;
    return true;
}

double time() { return api.getTime(); }

}  // namespace glfw2::g3
