// The COM task allocator: memory that one side of an interface allocates and the other frees.
#include <objbase.h>

#include <cstdlib>

extern "C" {

// Like Windows, a request for 0 bytes still yields a unique pointer.
LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes ? bytes : 1); }
void WINAPI CoTaskMemFree(LPVOID memory) { std::free(memory); }

}  // extern "C"
