#include "text_conversion.h"

#include <climits>
#include <cstring>

namespace qbl {
namespace {

int pieceLength(const char* piece) {
    if (!piece) return 0;
    std::size_t bytes = std::strlen(piece);
    return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

}  // namespace

BSTR joinToBstr(UINT codePage, std::initializer_list<const char*> pieces) {
    std::size_t total = 0;
    for (const char* piece : pieces) {
        int bytes = pieceLength(piece);
        if (bytes > 0)
            total += static_cast<std::size_t>(MultiByteToWideChar(codePage, 0, piece, bytes, nullptr, 0));
    }
    if (total > UINT_MAX / sizeof(OLECHAR)) return nullptr;
    BSTR joined = SysAllocStringLen(nullptr, static_cast<UINT>(total));
    if (!joined) return nullptr;
    std::size_t at = 0;
    for (const char* piece : pieces) {
        int bytes = pieceLength(piece);
        if (bytes > 0)
            at += static_cast<std::size_t>(
                MultiByteToWideChar(codePage, 0, piece, bytes, joined + at, static_cast<int>(total - at)));
    }
    joined[at] = 0;
    return joined;
}

BSTR toBstr(const char* text, UINT codePage) { return text ? joinToBstr(codePage, {text}) : nullptr; }

std::string toAnsi(BSTR text) {
    UINT length = SysStringLen(text);
    if (length == 0 || length > INT_MAX) return std::string();
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), narrow.data(), bytes, nullptr,
                            nullptr);
    return narrow;
}

void toCLocale(const OLECHAR* text, char* out, std::size_t outSize) {
    out[0] = '\0';
    if (!text) return;
    for (const OLECHAR* c = text; *c; ++c)
        if (*c > 0xFF) return;
    std::size_t n = 0;
    for (; text[n] && n + 1 < outSize; ++n) out[n] = static_cast<char>(text[n]);
    out[n] = '\0';
}

}  // namespace qbl
