// Extensions of the Windows layer that Windows itself does not have: what a program, a tool or a test
// sets up around the Windows calls on a machine without Windows. C and C++; needs no other header of the
// layer, so a program of the library's gets it without windows.h on its include path.
//  - the message-box handler (tests record reports, programs print them);
//  - the debug-output handler: where OutputDebugStringA's texts go;
//  - the clock behind GetTickCount and timers (system or manual, for tests and headless tools);
//  - one call that pumps the thread's queued messages and due timers, as a Windows event loop does;
//  - in-process server registration: the class registry maps a CLSID to a shared library exporting
//    DllGetClassObject. Registrations come from this call or from registration files: every file named
//    by QUORBEL_COM_REGISTRY (colon-separated list), "comservers.reg" next to the executable and
//    "quorbel/comservers.reg" in this layer's own library folder (an installed tree). A file
//    holds lines "{CLSID} library-path"; a relative path is taken from the file's own folder; lines
//    starting with '#' are comments.
#pragma once

#include "win32_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*Win32MessageBoxHandler)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Installs a handler for MessageBoxA and returns the previous one; null restores the default
// (print "caption: text" to stderr, answer IDOK).
Win32MessageBoxHandler Win32SetMessageBoxHandler(Win32MessageBoxHandler replacement);

// Receives each text given to OutputDebugStringA (a line ends with "\n"), valid only during the call.
typedef void (*Win32DebugOutputHandler)(LPCSTR text, void* context);
// Installs a handler for OutputDebugStringA with its context and returns the previous handler; null
// restores the default: the texts go to stderr when the environment variable QUORBEL_DEBUG_OUTPUT holds
// anything but "" or "0" (read at each call), else nowhere, as on Windows without a debugger. The
// handler runs on the thread that wrote the text and may be called from any thread.
Win32DebugOutputHandler Win32SetDebugOutputHandler(Win32DebugOutputHandler replacement, void* context);

// Manual clock: GetTickCount returns startMs and moves only by Win32AdvanceClock. Timers fire by
// this clock when messages are pumped.
void Win32UseManualClock(DWORD startMs);
void Win32AdvanceClock(DWORD ms);
void Win32UseSystemClock(void);

// Dispatches every queued message and every due timer of the calling thread; returns how many. A
// program without a Windows message loop calls it once a frame: the movies' timers run from it.
int Win32PumpMessages(void);

// Registers the in-process server library for clsid (loaded on first use). FALSE if path is null.
struct _GUID;
#ifdef __cplusplus
BOOL Win32RegisterInprocServer(const struct _GUID& clsid, LPCSTR libraryPath);
#else
BOOL Win32RegisterInprocServer(const struct _GUID* clsid, LPCSTR libraryPath);
#endif

#ifdef __cplusplus
}  // extern "C"
#endif
