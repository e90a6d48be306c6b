// The library's error report: a modal message box naming a failed call's result and its call site.
#pragma once

#include <windows.h>

namespace qbl {

// Shows "ERROR: <result in lower-case hex> line:<site>\n" captioned "Quorbel ERROR" (MB_OK, no owner).
void reportError(HRESULT result, int site);

// The reason behind a report, for the debug output (OutputDebugStringA) ahead of the box: "Quorbel: error:
// texture <texture>: <the call> failed with <result> (<its meaning>)[, <detail>] (line:<site>)\n".
void tellFailure(HRESULT result, int site, int texture, const char* detail);

}  // namespace qbl
