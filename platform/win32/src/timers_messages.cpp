// The calling thread's message queue and timers. Posted messages come first, then WM_QUIT, then
// WM_TIMER for a due timer (the earliest due first); a timer's message is made when it is fetched, and
// fetching it with PM_REMOVE sets the timer's next time, so a late timer fires once, not once per
// missed period. Nothing here holds an iterator or a reference across a call into a procedure.
#include <deque>
#include <vector>

#include "user_internal.h"
#include "win32_host.h"
#include "windows.h"

namespace {

constexpr UINT kMinimumElapse = 10;  // as USER_TIMER_MINIMUM
constexpr UINT kMaximumElapse = 0x7FFFFFFF;

struct Timer {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC procedure;
    DWORD due;
    unsigned long long order;     // set anew when the timer is (re)set; breaks ties of equal due times
    unsigned long long lastPump;  // the pump that last fired it
};

struct Posted {
    MSG msg;
    unsigned long long order;
};

struct ThreadQueue {
    std::deque<Posted> posted;
    unsigned long long nextPosted = 1;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    unsigned long long nextTimerOrder = 1;
    UINT_PTR nextThreadTimerId = 0x7FF0;
    unsigned long long pumps = 0;
};

thread_local ThreadQueue queue;

bool isDue(DWORD now, DWORD due) { return static_cast<int32_t>(now - due) >= 0; }

bool inRange(UINT message, UINT filterMin, UINT filterMax) {
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

// A null filter takes every message of the thread; (HWND)-1 only those posted to no window.
bool forWindow(HWND messageWindow, HWND filter) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return messageWindow == nullptr;
    return messageWindow == filter;
}

Timer* findTimer(HWND window, UINT_PTR id) {
    for (Timer& t : queue.timers) {
        if (t.window == window && t.id == id) return &t;
    }
    return nullptr;
}

// Inside a pump (pump != 0) a timer fires once and messages posted meanwhile wait for the next pump,
// so that one pump always ends.
struct Fetch {
    HWND window;
    UINT filterMin, filterMax;
    bool remove;
    unsigned long long pump;
    unsigned long long postedLimit;
};

bool fetch(MSG* msg, const Fetch& f) {
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (f.pump && it->order > f.postedLimit) break;
        if (forWindow(it->msg.hwnd, f.window) && inRange(it->msg.message, f.filterMin, f.filterMax)) {
            *msg = it->msg;
            if (f.remove) queue.posted.erase(it);
            return true;
        }
    }
    if (queue.quit && !f.pump && inRange(WM_QUIT, f.filterMin, f.filterMax)) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount(), {0, 0}};
        if (f.remove) queue.quit = false;
        return true;
    }
    if (!inRange(WM_TIMER, f.filterMin, f.filterMax)) return false;
    const DWORD now = GetTickCount();
    Timer* next = nullptr;
    for (Timer& t : queue.timers) {
        if (!isDue(now, t.due) || !forWindow(t.window, f.window) || (f.pump && t.lastPump == f.pump))
            continue;
        if (!next || static_cast<int32_t>(t.due - next->due) < 0 ||
            (t.due == next->due && t.order < next->order))
            next = &t;
    }
    if (!next) return false;
    *msg = MSG{next->window, WM_TIMER, next->id, reinterpret_cast<LPARAM>(next->procedure), now, {0, 0}};
    if (f.remove) {
        next->due = now + next->elapse;
        next->lastPump = f.pump;
    }
    return true;
}

}  // namespace

namespace win32 {

void killWindowTimers(HWND window) {
    auto& timers = queue.timers;
    for (size_t i = 0; i < timers.size();) {
        if (timers[i].window == window)
            timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

}  // namespace win32

extern "C" {

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window) {
        switch (win32::ownerOf(window)) {
        case win32::WindowOwner::None: SetLastError(ERROR_INVALID_WINDOW_HANDLE); return FALSE;
        case win32::WindowOwner::OtherThread:  // each thread's queue is its own
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        case win32::WindowOwner::ThisThread: break;
        }
    }
    queue.posted.push_back(
        {MSG{window, message, wParam, lParam, GetTickCount(), {0, 0}}, queue.nextPosted++});
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
    queue.quit = true;
    queue.quitCode = exitCode;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) return FALSE;
    return fetch(msg, Fetch{window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, 0, 0});
}

// Keyboard translation needs a keyboard layout, which this layer does not have.
BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a timer that still exists with that procedure is called: one killed since fetching is not.
        Timer* timer = findTimer(msg->hwnd, msg->wParam);
        const auto procedure = reinterpret_cast<TIMERPROC>(msg->lParam);
        if (!timer || timer->procedure != procedure) return 0;
        procedure(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC procedure) {
    if (window) {
        switch (win32::ownerOf(window)) {
        case win32::WindowOwner::None: SetLastError(ERROR_INVALID_WINDOW_HANDLE); return 0;
        case win32::WindowOwner::OtherThread: SetLastError(ERROR_ACCESS_DENIED); return 0;
        case win32::WindowOwner::ThisThread: break;
        }
    }
    const UINT elapse = elapseMs < kMinimumElapse   ? kMinimumElapse
                        : elapseMs > kMaximumElapse ? kMaximumElapse
                                                    : elapseMs;
    Timer* timer = (window || id) ? findTimer(window, id) : nullptr;
    if (!timer) {
        if (!window) {
            // A thread timer's identifier is the system's choice.
            do {
                id = queue.nextThreadTimerId++;
            } while (id == 0 || findTimer(nullptr, id));
        }
        queue.timers.push_back(Timer{window, id, 0, nullptr, 0, 0, 0});
        timer = &queue.timers.back();
    }
    // Setting an existing timer again replaces it: new period, new procedure, counted from now.
    timer->elapse = elapse;
    timer->procedure = procedure;
    timer->due = GetTickCount() + elapse;
    timer->order = queue.nextTimerOrder++;
    timer->lastPump = 0;
    return window ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
    auto& timers = queue.timers;
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->window == window && it->id == id) {
            timers.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_TIMER_NOT_FOUND);
    return FALSE;
}

int Win32PumpMessages(void) {
    // WM_QUIT stays queued for the program's own loop.
    const Fetch f{nullptr, 0, 0, true, ++queue.pumps, queue.nextPosted - 1};
    int handled = 0;
    MSG msg;
    while (fetch(&msg, f)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        ++handled;
    }
    return handled;
}

}  // extern "C"
