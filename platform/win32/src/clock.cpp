// The layer's clock behind GetTickCount and the timers: the system's monotonic clock, or a manual one
// that only Win32AdvanceClock moves, so tests and headless tools decide when timers are due.
#include <time.h>

#include <atomic>

#include "win32_host.h"
#include "windows.h"

namespace {

std::atomic<bool> manual{false};
std::atomic<DWORD> manualNow{0};

DWORD systemMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Wraps after 49.7 days, as GetTickCount does; timer arithmetic is modular.
    return static_cast<DWORD>(static_cast<unsigned long long>(now.tv_sec) * 1000u +
                              static_cast<unsigned long long>(now.tv_nsec) / 1000000u);
}

}  // namespace

extern "C" {

DWORD WINAPI GetTickCount(void) { return manual.load() ? manualNow.load() : systemMilliseconds(); }

void Win32UseManualClock(DWORD startMs) {
    manualNow.store(startMs);
    manual.store(true);
}

void Win32AdvanceClock(DWORD ms) {
    if (manual.load()) manualNow.fetch_add(ms);
}

void Win32UseSystemClock(void) { manual.store(false); }

}  // extern "C"
