// Values, strings and the number conversions of ECMAScript 3 (9.3.1, 9.5, 9.6, 9.8.1).
#include "avm2/value.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

namespace avm2 {

// Converts between the forms a value can take: int or double storage, UTF-8 or UTF-16 text, and
// numbers written as text. Sequences lacking a continuation byte and unpaired surrogates become
// U+FFFD instead of raising an error, so a round trip may not return the same text. toInt32 builds
// on toUint32, so the two wrap alike. A string's hash is computed on first use and kept; its low
// bit is forced on so that a computed hash is never 0, the mark for one not yet computed.
size_t String::hash() const {
    if (hash_ == 0) hash_ = std::hash<std::u16string>()(text_) | 1;
    return hash_;
}

// Stores whole numbers in int32 range as ints: 3.0 becomes the int 3, while 2147483648.0 stays a
// double. NaN fails the range test, so it never reaches the cast.
Value Value::number(double d) {
    if (d >= -2147483648.0 && d <= 2147483647.0) {
        int32_t i = static_cast<int32_t>(d);
        // Negative zero stays a double, since an int would lose its sign.
        if (i == d && !(i == 0 && std::signbit(d))) return Value(i);
    }
    return Value(d);
}

std::u16string fromUtf8(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        int len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xe0) == 0xc0) {
            cp = c & 0x1f;
            len = 2;
        } else if ((c & 0xf0) == 0xe0) {
            cp = c & 0x0f;
            len = 3;
        } else if ((c & 0xf8) == 0xf0) {
            cp = c & 0x07;
            len = 4;
        } else {
            out.push_back(0xfffd);
            ++i;
            continue;
        }
        if (i + len > s.size()) {
            out.push_back(0xfffd);
            break;
        }
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3f);
        }
        if (!ok) {
            out.push_back(0xfffd);
            // Steps over the lead byte only, so the bytes after it are decoded afresh: E2 41 42
            // gives U+FFFD, 'A', 'B'.
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            // Code points past 0xffff need a surrogate pair: U+1F600 leaves 0xf600, which splits
            // into D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xd800 && cp < 0xdc00 && i + 1 < s.size() && s[i + 1] >= 0xdc00 && s[i + 1] < 0xe000) {
            cp = 0x10000 + ((cp - 0xd800) << 10) + (s[i + 1] - 0xdc00);
            ++i;
        } else if (cp >= 0xd800 && cp < 0xe000) {
            // A surrogate without its partner has no UTF-8 form.
            cp = 0xfffd;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    }
    return out;
}

std::u16string numberToString(double d) {
    if (std::isnan(d)) return u"NaN";
    // Also catches negative zero, which prints without a sign.
    if (d == 0) return u"0";
    if (std::isinf(d)) return d < 0 ? u"-Infinity" : u"Infinity";
    // Shortest digits that read back as d, then laid out by ECMA-262 9.8.1.
    char buf[64];
    // The sign is left out here and added when the text is laid out. The terminator written next
    // is needed by strchr and atoi.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
    *r.ptr = 0;
    char* e = std::strchr(buf, 'e');
    std::string digits;
    for (char* p = buf; p < e; ++p)
        if (*p != '.') digits.push_back(*p);
    int exp = std::atoi(e + 1);
    int k = static_cast<int>(digits.size());
    // n places the decimal point: the value is 0.digits times 10 to the n. For 1.5, k is 2 and n
    // is 1, giving "1.5"; 0.001 has n = -2 and gives "0.001"; 1e21 has n = 22 and falls through to
    // "1e+21".
    int n = exp + 1;
    std::string out = d < 0 ? "-" : "";
    if (k <= n && n <= 21) {
        out += digits + std::string(n - k, '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, n) + "." + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        out += "0." + std::string(-n, '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += "e";
        out += n - 1 >= 0 ? "+" : "-";
        out += std::to_string(std::abs(n - 1));
    }
    // The text is pure ASCII, so widening each char is enough.
    return std::u16string(out.begin(), out.end());
}

static bool isSpace(char16_t c) {
    return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32 || c == 0xa0 || c == 0x2028 ||
           c == 0x2029 || c == 0xfeff || (c >= 0x2000 && c <= 0x200b) || c == 0x3000 || c == 0x1680 ||
           c == 0x202f || c == 0x205f || c == 0x180e;
}

// The whole text must form a number once outer white space is trimmed; leftovers give NaN, and
// blank text gives 0.
double stringToNumber(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    if (b == e) return 0;
    std::string a;
    for (size_t i = b; i < e; ++i) {
        if (s[i] > 127) return NAN;
        a.push_back(static_cast<char>(s[i]));
    }
    // Hex takes no sign: "-0x10" goes on to the decimal scan, which stops at the x and gives NaN.
    // So does a bare "0x".
    if (a.size() > 2 && a[0] == '0' && (a[1] == 'x' || a[1] == 'X')) {
        double v = 0;
        for (size_t i = 2; i < a.size(); ++i) {
            int dgt = std::isdigit(static_cast<unsigned char>(a[i])) ? a[i] - '0'
                      : (a[i] >= 'a' && a[i] <= 'f')                 ? a[i] - 'a' + 10
                      : (a[i] >= 'A' && a[i] <= 'F')                 ? a[i] - 'A' + 10
                                                                     : -1;
            if (dgt < 0) return NAN;
            v = v * 16 + dgt;
        }
        return v;
    }
    size_t i = 0;
    bool neg = false;
    if (a[i] == '+' || a[i] == '-') {
        neg = a[i] == '-';
        ++i;
    }
    if (a.compare(i, std::string::npos, "Infinity") == 0) return neg ? -INFINITY : INFINITY;
    // StrDecimalLiteral: digits [. digits] [e[+-]digits], or . digits
    size_t j = i;
    bool digits = false;
    while (j < a.size() && std::isdigit(static_cast<unsigned char>(a[j]))) ++j, digits = true;
    if (j < a.size() && a[j] == '.') {
        ++j;
        while (j < a.size() && std::isdigit(static_cast<unsigned char>(a[j]))) ++j, digits = true;
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, "." does not.
    if (!digits) return NAN;
    if (j < a.size() && (a[j] == 'e' || a[j] == 'E')) {
        size_t k = j + 1;
        if (k < a.size() && (a[k] == '+' || a[k] == '-')) ++k;
        if (k >= a.size() || !std::isdigit(static_cast<unsigned char>(a[k]))) return NAN;
        while (k < a.size() && std::isdigit(static_cast<unsigned char>(a[k]))) ++k;
        j = k;
    }
    if (j != a.size()) return NAN;
    // The scan above has already fixed the syntax, which keeps out forms that strtod alone would
    // take, such as "inf" or "nan".
    return std::strtod(a.c_str(), nullptr);
}

int32_t toInt32(double d) { return static_cast<int32_t>(toUint32(d)); }

// Wraps modulo 2^32 after dropping the fraction; NaN and infinities give 0.
uint32_t toUint32(double d) {
    if (!std::isfinite(d)) return 0;
    if (d >= 0 && d < 4294967296.0) return static_cast<uint32_t>(d);
    double m = std::fmod(std::trunc(d), 4294967296.0);
    // fmod keeps the sign of its first argument, so -1 becomes 4294967295, which toInt32 turns
    // back into -1.
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

}  // namespace avm2
