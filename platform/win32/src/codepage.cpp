// Narrow/wide conversions: the ANSI code page (Windows-1252, by table) and UTF-8.
// Windows conventions: a length of -1 means "up to and including the NUL"; a destination size of 0 asks
// for the size needed; a destination too small fails with ERROR_INSUFFICIENT_BUFFER after filling what
// fits, never more.
#include <windows.h>

#include <cstring>
#include <vector>

namespace {

// Windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 control of the same value, as Windows maps them, so all 256 bytes round-trip.
const char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t ansiToWide(unsigned char byte) {
    return (byte >= 0x80 && byte <= 0x9F) ? kHighControls[byte - 0x80] : byte;
}

// The byte for a UTF-16 unit, or -1 when Windows-1252 has none.
int wideToAnsi(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == unit) return 0x80 + i;
    }
    return -1;
}

enum class Page { Ansi, Utf8, Unknown };

Page pageOf(UINT codePage) {
    switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
    case 1252: return Page::Ansi;
    case CP_UTF8: return Page::Utf8;
    default: return Page::Unknown;
    }
}

// Decodes one UTF-8 sequence at text[i..end). Returns the code point, or -1 for an ill-formed sequence;
// `used` is the length consumed: the whole sequence, or the maximal ill-formed prefix (at least 1) so that
// each ill-formed part becomes one U+FFFD.
long decodeUtf8(const unsigned char* text, size_t i, size_t end, size_t& used) {
    const unsigned char lead = text[i];
    used = 1;
    if (lead < 0x80) return lead;
    int extra;
    long cp;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // no overlong forms
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (int k = 0; k < extra; ++k) {
        const size_t at = i + 1 + k;
        if (at >= end) return -1;
        const unsigned char c = text[at];
        if (c < lo || c > hi) return -1;
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (c & 0x3F);
        used = 2 + k;
    }
    used = 1 + extra;
    return cp;
}

// Appends one UTF-8 encoded code point.
void encodeUtf8(unsigned long cp, std::vector<char>& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Copies a finished conversion to the caller following the size conventions.
template <typename T>
int deliver(const std::vector<T>& converted, T* dst, int dstSize) {
    if (converted.size() > 0x7FFFFFFF) return fail(ERROR_NOT_ENOUGH_MEMORY);
    const int needed = static_cast<int>(converted.size());
    if (dstSize == 0) return needed;
    if (needed > dstSize) {
        std::memcpy(dst, converted.data(), static_cast<size_t>(dstSize) * sizeof(T));
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(dst, converted.data(), converted.size() * sizeof(T));
    return needed;
}

}  // namespace

extern "C" {

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst,
                               int dstChars) {
    const Page page = pageOf(codePage);
    if (page == Page::Unknown || !src || srcBytes == 0 || srcBytes < -1 || dstChars < 0 ||
        (dstChars > 0 && !dst))
        return fail(ERROR_INVALID_PARAMETER);
    if (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) return fail(ERROR_INVALID_FLAGS);
    const size_t length = srcBytes == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcBytes);
    const auto* bytes = reinterpret_cast<const unsigned char*>(src);

    std::vector<WCHAR> out;
    out.reserve(length);
    if (page == Page::Ansi) {
        for (size_t i = 0; i < length; ++i) out.push_back(ansiToWide(bytes[i]));
    } else {
        for (size_t i = 0; i < length;) {
            size_t used;
            const long cp = decodeUtf8(bytes, i, length, used);
            i += used;
            if (cp < 0) {
                if (flags & MB_ERR_INVALID_CHARS) return fail(ERROR_NO_UNICODE_TRANSLATION);
                out.push_back(0xFFFD);
            } else if (cp >= 0x10000) {
                out.push_back(static_cast<WCHAR>(0xD800 + ((cp - 0x10000) >> 10)));
                out.push_back(static_cast<WCHAR>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                out.push_back(static_cast<WCHAR>(cp));
            }
        }
    }
    return deliver(out, dst, dstChars);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars, LPSTR dst, int dstBytes,
                               LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    const Page page = pageOf(codePage);
    if (page == Page::Unknown || !src || srcChars == 0 || srcChars < -1 || dstBytes < 0 ||
        (dstBytes > 0 && !dst))
        return fail(ERROR_INVALID_PARAMETER);
    size_t length = static_cast<size_t>(srcChars);
    if (srcChars == -1) {
        length = 0;
        while (src[length]) ++length;
        ++length;
    }

    std::vector<char> out;
    out.reserve(length);
    if (page == Page::Utf8) {
        // UTF-8 has no default character: Windows refuses both arguments for it.
        if (defaultChar || usedDefaultChar) return fail(ERROR_INVALID_PARAMETER);
        if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) return fail(ERROR_INVALID_FLAGS);
        for (size_t i = 0; i < length; ++i) {
            const char16_t unit = src[i];
            unsigned long cp = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && src[i + 1] >= 0xDC00 &&
                src[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) + (src[i + 1] - 0xDC00);
                ++i;
            } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                if (flags & WC_ERR_INVALID_CHARS) return fail(ERROR_NO_UNICODE_TRANSLATION);
                cp = 0xFFFD;
            }
            encodeUtf8(cp, out);
        }
        return deliver(out, dst, dstBytes);
    }

    if (flags & ~static_cast<DWORD>(WC_NO_BEST_FIT_CHARS)) return fail(ERROR_INVALID_FLAGS);
    const char replacement = defaultChar ? defaultChar[0] : '?';
    BOOL replaced = FALSE;
    for (size_t i = 0; i < length; ++i) {
        const int byte = wideToAnsi(src[i]);
        if (byte < 0) {
            replaced = TRUE;
            out.push_back(replacement);
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    const int result = deliver(out, dst, dstBytes);
    if (result && usedDefaultChar) *usedDefaultChar = replaced;
    return result;
}

}  // extern "C"
