#include "text.h"

#include "text/utf8.h"

namespace control {

std::string toUtf8(const OLECHAR* text, size_t length) {
    std::string out;
    if (!text) return out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        text::appendUtf8(out, c);  // a lone surrogate becomes U+FFFD
    }
    return out;
}

std::u16string toUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    auto cont = [&](size_t k) { return k < n && (static_cast<uint8_t>(text[k]) & 0xC0) == 0x80; };
    while (i < n) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        uint32_t c;
        if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
            c = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F);
            i += 2;
        } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
            c = ((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
            i += 3;
        } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            c = ((b & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
                (text[i + 3] & 0x3F);
            i += 4;
        } else {
            // ASCII, or not UTF-8 (movies before SWF 6 keep ANSI text): take the byte as Latin-1.
            c = b;
            i += 1;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

BSTR allocBstr(const std::string& utf8) {
    std::u16string wide = toUtf16(utf8);
    return SysAllocStringLen(wide.c_str(), static_cast<UINT>(wide.size()));
}

std::string moviePathToFile(const std::string& path) {
    std::string p = path;
    if (p.compare(0, 7, "file://") == 0) p = p.substr(7);  // file:///x keeps its root: /x
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

}  // namespace control
