// The calling thread's last-error code, as every KERNEL and USER call here sets it on failure.
#include <windows.h>

namespace {
thread_local DWORD lastError = 0;
}

extern "C" {

DWORD WINAPI GetLastError(void) { return lastError; }
void WINAPI SetLastError(DWORD error) { lastError = error; }

}  // extern "C"
