// OutputDebugStringA with a replaceable handler. Windows hands the text to an attached debugger; here the
// default handler plays the debugger when QUORBEL_DEBUG_OUTPUT asks for it, and stays silent otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "win32_host.h"
#include "windows.h"

namespace {

void printWhenAsked(LPCSTR text, void*) {
    const char* wanted = std::getenv("QUORBEL_DEBUG_OUTPUT");
    if (!wanted || !*wanted || std::strcmp(wanted, "0") == 0) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}

std::mutex guard;
Win32DebugOutputHandler handler = printWhenAsked;
void* handlerContext = nullptr;

}  // namespace

extern "C" {

Win32DebugOutputHandler Win32SetDebugOutputHandler(Win32DebugOutputHandler replacement, void* context) {
    std::lock_guard<std::mutex> lock(guard);
    Win32DebugOutputHandler previous = handler;
    handler = replacement ? replacement : printWhenAsked;
    handlerContext = replacement ? context : nullptr;
    return previous;
}

void WINAPI OutputDebugStringA(LPCSTR text) {
    Win32DebugOutputHandler call;
    void* context;
    {
        // Called outside the lock: a handler may write debug output itself.
        std::lock_guard<std::mutex> lock(guard);
        call = handler;
        context = handlerContext;
    }
    call(text ? text : "", context);
}

}  // extern "C"
