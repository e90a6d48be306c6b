// What the window table and the message queue tell each other inside the layer.
#pragma once

#include <windows.h>

namespace win32 {

enum class WindowOwner { None, ThisThread, OtherThread };

// Whether window is alive, and which thread owns it.
WindowOwner ownerOf(HWND window);

// Kills the calling thread's timers of a window that is being destroyed.
void killWindowTimers(HWND window);

}  // namespace win32
