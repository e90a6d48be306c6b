// wm_close_request WINDOW-ID: asks an X window to close, as a window manager's close button does
// (for tests of programs that must decide themselves whether to close).
#include "wm_close.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    char* end = nullptr;
    const unsigned long id = argc == 2 ? std::strtoul(argv[1], &end, 0) : 0;
    if (!id || *end) {
        std::fprintf(stderr, "usage: wm_close_request WINDOW-ID\n");
        return 2;
    }
    if (!sendWindowManagerClose(id)) {
        std::fprintf(stderr, "wm_close_request: no display\n");
        return 1;
    }
    return 0;
}
