// COM and OLE initialisation of the calling thread. CoInitialize and OleInitialize share one count per
// thread, as an OLE initialisation includes a COM one: the first call answers S_OK, every further call
// S_FALSE, and each uninitialise takes one back.
#include <ole2.h>

namespace {

thread_local int initCount = 0;

HRESULT enter() { return ++initCount == 1 ? S_OK : S_FALSE; }

void leave() {
    if (initCount > 0) --initCount;
}

}  // namespace

extern "C" {

HRESULT WINAPI CoInitialize(LPVOID) { return enter(); }
void WINAPI CoUninitialize(void) { leave(); }
HRESULT WINAPI OleInitialize(LPVOID) { return enter(); }
void WINAPI OleUninitialize(void) { leave(); }

}  // extern "C"
