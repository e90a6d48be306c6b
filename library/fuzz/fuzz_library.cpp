// libFuzzer target for the library's entry points with the real player control: the input is a
// movie followed by a script of host calls, [movie][calls][n], where the last byte n counts the
// call bytes (a movie alone ends in 0, its End tag, and so runs no calls). The movie is loaded
// from memory into a texture's host, a few frames are rendered, then each call byte does one
// thing: a frame, mouse and keyboard messages, a call into the movie, a variable, a reload, a
// new host. Nothing may crash, hang, leak or throw out of the library.
#include <Horde3D.h>
#include <win32_host.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "quorbel.h"

namespace {

int refuse(HWND, LPCSTR, LPCSTR, UINT) { return IDOK; }  // error reports are expected here

struct Engine {
    Engine() {
        h3dInit();
        Win32UseManualClock(1000);
        Win32SetMessageBoxHandler(refuse);
    }
};

void frame() {
    Win32AdvanceClock(40);
    Win32PumpMessages();
    qblRender();
}

const char* answer(const char*, const char* args, void*) { return args; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine engine;
    if (size == 0) return 0;
    const size_t calls = data[size - 1] < size ? data[size - 1] : 0;
    const size_t movieSize = size - 1 - calls;
    const uint8_t* call = data + movieSize;

    static int serial = 0;
    const int texture = qblCreateTexture(("fuzz" + std::to_string(++serial % 4)).c_str(), 64, 48);
    qblCreate(texture, 0, 0, 64, 48, "a=1&b=2");
    qblSetCallBack(texture, answer, nullptr);
    qblLoadFromMemory(texture, data, static_cast<int>(movieSize));
    for (int i = 0; i < 3; ++i) frame();

    for (size_t at = 0; at < calls; ++at) {
        const uint8_t op = call[at];
        const uint8_t arg = at + 1 < calls ? call[at + 1] : 0;
        switch (op % 12) {
        case 0: frame(); break;
        case 1: qblSendMouseMove(texture, arg % 80 - 8, (arg / 3) % 60 - 6); break;
        case 2: qblSendMouseDown(texture); break;
        case 3: qblSendMouseUp(texture); break;
        case 4: qblSendMessage(texture, WM_KEYDOWN, arg, 0); break;
        case 5: qblSendMessage(texture, WM_KEYUP, arg, 0); break;
        case 6: qblSendMessage(texture, WM_CHAR, arg, 0); break;
        case 7: qblCallFunction(texture, arg % 2 ? "f" : "compass", std::string(arg % 7, 'x').c_str()); break;
        case 8: qblSetVariable(texture, arg % 2 ? "a" : "_root.t.text", std::to_string(arg).c_str()); break;
        case 9: qblLoadFromMemory(texture, data, static_cast<int>(movieSize * arg / 255)); break;
        case 10: qblSendMessage(texture, op, arg, arg); break;
        case 11: qblCreate(texture, 0, 0, 64 - arg % 32, 48, nullptr); break;
        }
    }
    frame();
    qblRemoveTexture(texture);
    h3dRemoveResource(texture);
    Win32PumpMessages();
    return 0;
}
