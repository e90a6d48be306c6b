// Module handles: the program's own module is the dynamic loader's handle of the executable, stable for
// the life of the process; a named module is a library that is already loaded, found by its name.
#include <windows.h>

#include <dlfcn.h>

extern "C" {

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    if (!moduleName) {
        static void* const program = dlopen(nullptr, RTLD_LAZY);
        return static_cast<HMODULE>(program);
    }
    void* library = dlopen(moduleName, RTLD_LAZY | RTLD_NOLOAD);
    if (!library) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    dlclose(library);  // NOLOAD still counted a reference; the library stays loaded by its owner
    return static_cast<HMODULE>(library);
}

}  // extern "C"
