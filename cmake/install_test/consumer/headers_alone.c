/* Compiled as C and as C++ with only Quorbel::Quorbel (or pkg-config's quorbel) on the include path. */
#include <Horde3D.h>
#include <quorbel.h>
#include <win32_host.h>

#if __has_include(<windows.h>) || __has_include(<ole2.h>) || __has_include(<GL/glfw.h>)
#error "a Windows or GLFW header of the package is on the include path of a program that did not ask"
#endif

int headersAlone(void) { return qblRender() + Win32PumpMessages(); }
