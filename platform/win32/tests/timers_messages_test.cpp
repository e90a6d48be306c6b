/*
 * Checks timers and the message queue without waiting for real time. The fixtures switch to a
 * manual clock that starts at 1000, so a timer falls due exactly when a test advances it.
 * Win32PumpMessages then fetches and dispatches what is ready and returns how many messages it
 * handled. The callback and the window procedure note what reached them in global vectors, which
 * the fixtures clear before each test. WindowTimers adds a window to this set-up and takes it down
 * again before the clock is given back.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <thread>
#include <vector>

#include "win32_host.h"
#include "windows.h"

namespace {

struct Fired {
    HWND window;
    UINT_PTR id;
    DWORD time;
};
std::vector<Fired> fired;
UINT_PTR killInCallback = 0;  // a timer the callback kills
HWND killWindow = nullptr;

void CALLBACK onTimer(HWND window, UINT message, UINT_PTR id, DWORD time) {
    EXPECT_EQ(message, static_cast<UINT>(WM_TIMER));
    fired.push_back({window, id, time});
    // Runs while the pump is still dispatching, so the timer can vanish in the middle of its own
    // firing.
    if (killInCallback) KillTimer(killWindow, killInCallback);
}

class Timers : public ::testing::Test {
  protected:
    void SetUp() override {
        Win32UseManualClock(1000);
        fired.clear();
        killInCallback = 0;
        killWindow = nullptr;
    }
    void TearDown() override {
        MSG m;
        // Takes leftover messages out of the thread's queue so that the next test starts empty.
        // The manual clock must still be in force: it stands still, so a leftover timer comes up
        // once at most and the loop ends.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {}
        Win32UseSystemClock();
    }
};

TEST_F(Timers, ThreadTimerFiresWhenDueByTheManualClock) {
    const UINT_PTR id = SetTimer(nullptr, 0, 50, onTimer);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(GetTickCount(), 1000u);
    EXPECT_EQ(Win32PumpMessages(), 0);
    // Set at 1000 with a period of 50, the timer is due at 1050: nothing at 1049, one firing a
    // millisecond later.
    Win32AdvanceClock(49);
    EXPECT_EQ(Win32PumpMessages(), 0);  // not yet due
    Win32AdvanceClock(1);
    EXPECT_EQ(Win32PumpMessages(), 1);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].window, nullptr);
    EXPECT_EQ(fired[0].id, id);
    EXPECT_EQ(fired[0].time, 1050u);
    EXPECT_EQ(Win32PumpMessages(), 0);  // the next period starts at the firing
    // Late by many periods: one firing, not one per missed period.
    Win32AdvanceClock(500);
    EXPECT_EQ(Win32PumpMessages(), 1);
    EXPECT_EQ(Win32PumpMessages(), 0);
    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_FALSE(KillTimer(nullptr, id));
}

TEST_F(Timers, ThreadTimersGetDistinctIdsAndResettingReplaces) {
    const UINT_PTR a = SetTimer(nullptr, 0, 10, onTimer);
    const UINT_PTR b = SetTimer(nullptr, 0, 10, onTimer);
    EXPECT_NE(a, b);
    // Setting a again restarts it with the new period.
    Win32AdvanceClock(5);
    // Both timers were due at 1010. This moves a to 1005 + 100 = 1105, so at 1015 only b fires,
    // and at 1115 both do.
    EXPECT_EQ(SetTimer(nullptr, a, 100, onTimer), a);
    Win32AdvanceClock(10);
    EXPECT_EQ(Win32PumpMessages(), 1);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].id, b);
    Win32AdvanceClock(100);
    EXPECT_EQ(Win32PumpMessages(), 2);
    KillTimer(nullptr, a);
    KillTimer(nullptr, b);
}

TEST_F(Timers, TimerKilledInsideItsOwnCallbackFiresOnce) {
    const UINT_PTR id = SetTimer(nullptr, 0, 10, onTimer);
    killInCallback = id;
    Win32AdvanceClock(10);
    EXPECT_EQ(Win32PumpMessages(), 1);
    // Ten more periods pass, but the timer died in its first callback and must not be armed again
    // after it.
    Win32AdvanceClock(100);
    EXPECT_EQ(Win32PumpMessages(), 0);
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(Timers, TimerKilledAfterFetchingIsNotCalled) {
    const UINT_PTR first = SetTimer(nullptr, 0, 10, onTimer);
    const UINT_PTR second = SetTimer(nullptr, 0, 10, onTimer);
    Win32AdvanceClock(10);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(m.wParam, first);
    EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(&onTimer));
    // The message is already out of the queue and carries the callback's address in lParam.
    // DispatchMessageA must therefore check that the timer still exists before it calls that
    // address.
    KillTimer(nullptr, first);
    DispatchMessageA(&m);
    EXPECT_TRUE(fired.empty());
    KillTimer(nullptr, second);
}

std::vector<UINT> windowMessages;
LRESULT CALLBACK timerWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Timers are noted as 1000 plus their id, so 1007 is timer 7. WM_USER is 1024, so ids from 24
    // up share numbers with posted messages; 99 gives 1099, which no test here posts.
    if (m == WM_TIMER || m >= WM_USER)
        windowMessages.push_back(m == WM_TIMER ? static_cast<UINT>(1000 + wp) : m);
    if (m == WM_USER + 1) PostMessageA(w, WM_USER + 2, 0, 0);  // posted from inside the pump
    if (m == WM_TIMER && wp == 99) DestroyWindow(w);           // takes its other timers with it
    return DefWindowProcA(w, m, wp, lp);
}

class WindowTimers : public Timers {
  protected:
    void SetUp() override {
        Timers::SetUp();
        windowMessages.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = timerWindowProc;
        wc.lpszClassName = "QuorbelTimerWindow";
        ASSERT_NE(RegisterClassA(&wc), 0);
        window_ =
            CreateWindowExA(0, "QuorbelTimerWindow", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        // A test may have destroyed the window already. One that is left must go first, as a class
        // with windows cannot be unregistered.
        if (IsWindow(window_)) DestroyWindow(window_);
        UnregisterClassA("QuorbelTimerWindow", nullptr);
        Timers::TearDown();
    }
    HWND window_ = nullptr;
};

TEST_F(WindowTimers, WindowTimerWithoutProcedureGoesToTheWindow) {
    EXPECT_NE(SetTimer(window_, 7, 20, nullptr), 0u);
    Win32AdvanceClock(20);
    EXPECT_EQ(Win32PumpMessages(), 1);
    EXPECT_EQ(windowMessages, (std::vector<UINT>{1007}));
    // The same id on another window, or a thread timer, is a different timer.
    EXPECT_FALSE(KillTimer(nullptr, 7));
    EXPECT_TRUE(KillTimer(window_, 7));
}

TEST_F(WindowTimers, DestroyingTheWindowKillsItsTimers) {
    // The timer has a callback but still belongs to the window, so it dies with it.
    SetTimer(window_, 3, 10, onTimer);
    DestroyWindow(window_);
    Win32AdvanceClock(10);
    EXPECT_EQ(Win32PumpMessages(), 0);
    EXPECT_TRUE(fired.empty());
}

TEST_F(WindowTimers, WindowDestroyedByItsOwnTimerMessage) {
    SetTimer(window_, 99, 10, nullptr);
    SetTimer(window_, 5, 10, nullptr);
    // Set last, so it comes after the window's timers and shows that the pump carries on once the
    // window is gone.
    const UINT_PTR threadTimer = SetTimer(nullptr, 0, 10, onTimer);
    Win32AdvanceClock(10);
    EXPECT_EQ(Win32PumpMessages(), 2);  // timer 99, then the thread timer; timer 5 died with the window
    EXPECT_FALSE(IsWindow(window_));
    EXPECT_EQ(windowMessages, (std::vector<UINT>{1099}));
    EXPECT_EQ(fired.size(), 1u);
    KillTimer(nullptr, threadTimer);
}

TEST_F(WindowTimers, PostedMessagesComeBeforeTimersAndQuitWaitsForTheProgram) {
    SetTimer(window_, 1, 10, nullptr);
    Win32AdvanceClock(10);
    PostMessageA(window_, WM_USER, 0, 0);
    PostMessageA(window_, WM_USER + 1, 0, 0);
    // Quit is neither dispatched nor counted by the pump: the 3 below are the two posted messages
    // and the timer. It stays queued for the peeks at the end, with the exit code in wParam.
    PostQuitMessage(3);
    // The message posted during this pump waits for the next one, so a pump always ends.
    EXPECT_EQ(Win32PumpMessages(), 3);
    EXPECT_EQ(windowMessages, (std::vector<UINT>{WM_USER, WM_USER + 1, 1001}));
    EXPECT_EQ(Win32PumpMessages(), 1);
    EXPECT_EQ(windowMessages.back(), static_cast<UINT>(WM_USER + 2));

    MSG m;
    // PM_NOREMOVE leaves the message in place, so the next peek finds it again; once removed, it
    // does not come back.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTimers, PeekFilters) {
    PostMessageA(window_, WM_USER, 1, 0);
    PostMessageA(nullptr, WM_USER + 5, 2, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE));  // thread messages only
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 5));
    // Window and range must both match: the window's own message, WM_USER, lies below the range,
    // and WM_USER + 5 lies within it but belongs to no window.
    EXPECT_FALSE(PeekMessageA(&m, window_, WM_USER + 1, WM_USER + 10, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 1, WM_USER + 10, PM_REMOVE));
    EXPECT_EQ(m.wParam, 2u);
    ASSERT_TRUE(PeekMessageA(&m, window_, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, window_);
    EXPECT_EQ(DispatchMessageA(&m), 0);
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTimers, EachThreadHasItsOwnQueue) {
    std::thread([this] {
        SetLastError(0);
        // Windows lets other threads post to a window; this layer refuses, and refuses timers and
        // destruction from there as well.
        EXPECT_FALSE(PostMessageA(window_, WM_USER, 0, 0));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        EXPECT_EQ(SetTimer(window_, 1, 10, nullptr), 0u);
        EXPECT_FALSE(DestroyWindow(window_));
        EXPECT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0));  // into this thread's own queue
    }).join();
    MSG m;
    // The message posted with a null window went to the other thread's queue, not to this one.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(IsWindow(window_));
}

TEST(Clock, ManualClockMovesOnlyByHand) {
    // 0xFFFFFFF0 + 0x20 is 0x100000010, of which 32 bits keep 0x10.
    Win32UseManualClock(0xFFFFFFF0u);
    Win32AdvanceClock(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);  // wraps as GetTickCount does
    Win32UseSystemClock();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const DWORD system = static_cast<DWORD>(now.tv_sec * 1000ull + now.tv_nsec / 1000000ull);
    Win32AdvanceClock(1000000);  // no effect on the system clock
    // Unsigned subtraction stays right even if the tick count wraps between the two readings. Had
    // the advance counted, the difference would be about 1000000.
    EXPECT_LT(static_cast<DWORD>(GetTickCount() - system), 1000u);
}

}  // namespace
