// The application's main window for forwarding: the first visible top-level window, in enumeration
// order, whose instance handle is the program's own module.
#pragma once

#include <windows.h>

namespace qbl {

HWND findAppWindow();

}  // namespace qbl
