// MessageBoxA with a replaceable handler. The default never blocks: it prints "caption: text" to stderr
// and answers IDOK, as a program without anybody to click needs.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "win32_host.h"
#include "windows.h"

namespace {

int printToStderr(HWND, LPCSTR text, LPCSTR caption, UINT) {
    if (!text) text = "";
    const size_t length = std::strlen(text);
    const bool endsLine = length > 0 && text[length - 1] == '\n';
    std::fprintf(stderr, "%s: %s%s", caption ? caption : "Error", text, endsLine ? "" : "\n");
    std::fflush(stderr);
    return IDOK;
}

std::atomic<Win32MessageBoxHandler> handler{printToStderr};

}  // namespace

extern "C" {

Win32MessageBoxHandler Win32SetMessageBoxHandler(Win32MessageBoxHandler replacement) {
    Win32MessageBoxHandler previous = handler.exchange(replacement ? replacement : printToStderr);
    return previous;
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return handler.load()(owner, text, caption, type);
}

}  // extern "C"
