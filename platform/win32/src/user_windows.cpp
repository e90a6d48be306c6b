// USER windows: classes, creation and destruction, the window slots, visibility, enumeration and sent
// messages. Handles are values from a table, never reused, so a destroyed window's handle stays dead.
// No window procedure runs under the table's lock: a procedure may create, destroy, subclass or
// enumerate windows while it is being called.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "user_internal.h"

namespace {

struct WindowClass {
    ATOM atom;
    WNDPROC procedure;
};

struct Window {
    std::string className;  // lower case: class names ignore case
    WNDPROC procedure;
    HINSTANCE instance;
    LONG_PTR userData = 0;
    bool visible = false;
    bool destroying = false;
    uintptr_t parent;
    std::thread::id owner;
};

struct Table {
    std::mutex mutex;
    std::map<std::string, WindowClass> classes;
    ATOM nextAtom = 0xC000;
    std::map<uintptr_t, Window> windows;  // ordered by handle, which is creation order
    uintptr_t nextHandle = 0x30000;
};

Table& table() {
    static Table* t = new Table;
    return *t;
}

std::string lower(const char* name) {
    std::string s(name);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A class is named by its text or, as on Windows, by its atom in the low word of the pointer.
bool isAtom(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }

std::map<std::string, WindowClass>::iterator findClass(Table& t, LPCSTR name) {
    if (!name) return t.classes.end();
    if (!isAtom(name)) return t.classes.find(lower(name));
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    return std::find_if(t.classes.begin(), t.classes.end(),
                        [&](const auto& c) { return c.second.atom == atom; });
}

Window* find(Table& t, HWND window) {
    auto it = t.windows.find(reinterpret_cast<uintptr_t>(window));
    return it == t.windows.end() ? nullptr : &it->second;
}

// Calls the procedure the window has at this moment.
LRESULT deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure;
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        Window* w = find(t, window);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        procedure = w->procedure;
    }
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

void forget(HWND window) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.windows.erase(reinterpret_cast<uintptr_t>(window));
}

template <typename T>
T badWindow(T value) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return value;
}

}  // namespace

namespace win32 {

WindowOwner ownerOf(HWND window) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Window* w = find(t, window);
    if (!w) return WindowOwner::None;
    return w->owner == std::this_thread::get_id() ? WindowOwner::ThisThread : WindowOwner::OtherThread;
}

}  // namespace win32

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || isAtom(windowClass->lpszClassName) ||
        !*windowClass->lpszClassName || !windowClass->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::string name = lower(windowClass->lpszClassName);
    if (t.classes.count(name)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    const ATOM atom = t.nextAtom++;
    t.classes[name] = {atom, windowClass->lpfnWndProc};
    return atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = findClass(t, className);
    if (it == t.classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    for (const auto& w : t.windows) {
        if (w.second.className == it->first) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    t.classes.erase(it);
    return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param) {
    HWND window;
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto cls = findClass(t, className);
        if (cls == t.classes.end()) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        if (parent && !find(t, parent)) return badWindow<HWND>(nullptr);
        Window w;
        w.className = cls->first;
        w.procedure = cls->second.procedure;
        w.instance = instance;
        w.parent = reinterpret_cast<uintptr_t>(parent);
        w.owner = std::this_thread::get_id();
        const uintptr_t handle = t.nextHandle;
        t.nextHandle += 4;
        t.windows.emplace(handle, w);
        window = reinterpret_cast<HWND>(handle);
    }

    CREATESTRUCTA create = {
        param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    const LPARAM lParam = reinterpret_cast<LPARAM>(&create);
    if (!deliver(window, WM_NCCREATE, 0, lParam)) {
        if (IsWindow(window)) {
            deliver(window, WM_NCDESTROY, 0, 0);
            win32::killWindowTimers(window);
            forget(window);
        }
        return nullptr;
    }
    if (deliver(window, WM_CREATE, 0, lParam) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    if (!IsWindow(window)) return nullptr;  // the procedure destroyed it while it was being created
    if (style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
    return window;
}

BOOL WINAPI DestroyWindow(HWND window) {
    std::vector<HWND> children;
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        Window* w = find(t, window);
        if (!w) return badWindow(FALSE);
        if (w->owner != std::this_thread::get_id()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (w->destroying) return TRUE;  // asked again from inside its own destruction
        w->destroying = true;
        w->visible = false;
    }
    deliver(window, WM_DESTROY, 0, 0);
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (const auto& w : t.windows) {
            if (w.second.parent == reinterpret_cast<uintptr_t>(window))
                children.push_back(reinterpret_cast<HWND>(w.first));
        }
    }
    for (HWND child : children) DestroyWindow(child);
    deliver(window, WM_NCDESTROY, 0, 0);
    win32::killWindowTimers(window);
    forget(window);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND window) { return win32::ownerOf(window) != win32::WindowOwner::None; }

BOOL WINAPI ShowWindow(HWND window, int command) {
    const bool show = command != SW_HIDE;
    bool wasVisible;
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        Window* w = find(t, window);
        if (!w) return badWindow(FALSE);
        wasVisible = w->visible;
        w->visible = show;
    }
    if (show != wasVisible) deliver(window, WM_SHOWWINDOW, show, 0);
    return wasVisible;
}

BOOL WINAPI IsWindowVisible(HWND window) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Visible only when the window and every ancestor are.
    for (Window* w = find(t, window); w; w = find(t, reinterpret_cast<HWND>(w->parent))) {
        if (!w->visible) return FALSE;
        if (!w->parent) return TRUE;
    }
    return FALSE;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Window* w = find(t, window);
    if (!w) return badWindow<LONG_PTR>(0);
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->procedure);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_USERDATA: return w->userData;
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
    }
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Window* w = find(t, window);
    if (!w) return badWindow<LONG_PTR>(0);
    LONG_PTR previous;
    switch (index) {
    case GWLP_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(w->procedure);
        w->procedure = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        break;
    case GWLP_USERDATA:
        previous = w->userData;
        w->userData = value;
        break;
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
    }
    SetLastError(0);  // so that a previous value of 0 can be told from a failure
    return previous;
}

BOOL WINAPI EnumWindows(WNDENUMPROC callback, LPARAM param) {
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<HWND> topLevel;
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (const auto& w : t.windows) {
            if (!w.second.parent && !w.second.destroying) topLevel.push_back(reinterpret_cast<HWND>(w.first));
        }
    }
    // The callback may create or destroy windows: walk the snapshot and skip those that died meanwhile.
    for (HWND window : topLevel) {
        if (IsWindow(window) && !callback(window, param)) return FALSE;
    }
    return TRUE;
}

LRESULT WINAPI CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_NCCREATE: return TRUE;  // go on with the creation
    case WM_CLOSE: DestroyWindow(window); return 0;
    default: return 0;
    }
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return deliver(window, message, wParam, lParam);
}

}  // extern "C"
