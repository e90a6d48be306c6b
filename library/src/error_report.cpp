#include "error_report.h"

#include <cstdio>

namespace qbl {

void reportError(HRESULT result, int site) {
    char text[1024];
    std::snprintf(text, sizeof text, "ERROR: %x line:%d\n", static_cast<unsigned>(result), site);
    MessageBoxA(nullptr, text, "Quorbel ERROR", MB_OK);
}

}  // namespace qbl
