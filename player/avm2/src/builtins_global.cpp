// The functions of the top level (ECMA-262 15.1 with AS3's trace and isXMLName) and the
// reflection functions of flash.utils.
#include <cmath>
#include <cstring>

#include "builtins.h"

namespace avm2 {

namespace {

// Converts each argument in order and joins the results with single spaces, so trace(1, "a") sends
// "1 a". With no arguments it still sends one line, with nothing in it.
Value trace(Vm& vm, Value, const Value* args, int argc) {
    std::u16string line;
    for (int i = 0; i < argc; ++i) {
        if (i) line += u' ';
        line += vm.toString(args[i])->text();
    }
    vm.trace(toUtf8(line));
    return Value();
}

// Covers the Unicode space characters, the line terminators and the byte order mark. parseInt and
// parseFloat skip these at the start of their input.
bool isWhite(char16_t c) {
    return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32 || c == 0xa0 || c == 0xfeff ||
           c == 0x2028 || c == 0x2029 || (c >= 0x2000 && c <= 0x200a) || c == 0x3000 || c == 0x1680 ||
           c == 0x202f || c == 0x205f;
}

int digitOf(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    // 99 is above the largest radix, 36, and above 15, so both the digit loop in parseInt and the
    // check in hexAt reject the character without a separate test.
    return 99;
}

// Works in a fixed order: white space, sign, radix, optional 0x prefix, then digits up to the
// first one that is invalid. For "-0x1F" the sign is taken first, the prefix sets radix 16, and 1
// * 16 + 15 = 31 is negated to -31.
Value parseInt(Vm& vm, Value, const Value* args, int argc) {
    std::u16string s = vm.toString(arg(args, argc, 0))->text();
    size_t i = 0;
    while (i < s.size() && isWhite(s[i])) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
    int radix = vm.toInt(arg(args, argc, 1));
    bool strip = true;
    if (radix != 0) {
        if (radix < 2 || radix > 36) return Value(NAN);
        // A 0x prefix is accepted only when the radix is 16 or was not given. With radix 10,
        // "0x1F" stops at the x and gives 0.
        if (radix != 16) strip = false;
    } else {
        radix = 10;
    }
    if (strip && i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        i += 2;
        radix = 16;
    }
    size_t start = i;
    double v = 0;
    while (i < s.size() && digitOf(s[i]) < radix) v = v * radix + digitOf(s[i++]);
    // No digit was consumed. This also catches a bare "0x", because start was taken after the
    // prefix.
    if (i == start) return Value(NAN);
    // Integers of up to 15 decimal digits fit a double exactly, so the running total is precise
    // for them. Longer ones can pick up a rounding error at each step, so strtod converts the
    // whole run again with one rounding.
    if (radix == 10 && i - start > 15) v = std::strtod(toUtf8(s.substr(start, i - start)).c_str(), nullptr);
    return Value::number(neg ? -v : v);
}

// Finds the end of the number by hand and gives strtod only that part. strtod alone would also
// accept forms such as hexadecimal; here "0x10" ends after the first 0 and gives 0.
Value parseFloat(Vm& vm, Value, const Value* args, int argc) {
    std::u16string s = vm.toString(arg(args, argc, 0))->text();
    size_t i = 0;
    while (i < s.size() && isWhite(s[i])) ++i;
    std::string a;
    // Stops at the first non-ASCII character, which cannot belong to a number, so the cast to char
    // loses nothing.
    for (size_t k = i; k < s.size() && s[k] < 128; ++k) a.push_back(static_cast<char>(s[k]));
    // The longest prefix that is a StrDecimalLiteral.
    size_t j = 0;
    if (j < a.size() && (a[j] == '+' || a[j] == '-')) ++j;
    // Compares just eight characters, so trailing text is ignored and "Infinityx" still matches. j
    // is at most a.size(), which keeps the call valid on empty input.
    if (a.compare(j, 8, "Infinity") == 0) return Value(a[0] == '-' ? -INFINITY : INFINITY);
    // Counts digits on both sides of the point together, so "5." and ".5" are numbers while a lone
    // "." gives NaN.
    size_t digits = 0;
    while (j < a.size() && std::isdigit(static_cast<unsigned char>(a[j]))) ++j, ++digits;
    if (j < a.size() && a[j] == '.') {
        ++j;
        while (j < a.size() && std::isdigit(static_cast<unsigned char>(a[j]))) ++j, ++digits;
    }
    if (!digits) return Value(NAN);
    if (j < a.size() && (a[j] == 'e' || a[j] == 'E')) {
        // The exponent is scanned with a separate index and accepted only if a digit follows. For
        // "1e+" j stays before the e and the result is 1.
        size_t k = j + 1;
        if (k < a.size() && (a[k] == '+' || a[k] == '-')) ++k;
        if (k < a.size() && std::isdigit(static_cast<unsigned char>(a[k]))) {
            while (k < a.size() && std::isdigit(static_cast<unsigned char>(a[k]))) ++k;
            j = k;
        }
    }
    return Value::number(std::strtod(a.substr(0, j).c_str(), nullptr));
}

Value isNaN(Vm& vm, Value, const Value* args, int argc) {
    return Value(std::isnan(vm.toNumber(arg(args, argc, 0))));
}
Value isFinite(Vm& vm, Value, const Value* args, int argc) {
    return Value(std::isfinite(vm.toNumber(arg(args, argc, 0))));
}

const char kHex[] = "0123456789ABCDEF";

Value escape(Vm& vm, Value, const Value* args, int argc) {
    if (argc == 0) return Value(vm.intern(u"undefined"));
    std::u16string s = vm.toString(args[0])->text(), out;
    for (char16_t c : s) {
        // strchr also matches the terminating zero of its list, so the c != 0 test is needed to
        // have a NUL character escaped as %00.
        if ((c < 128 && (std::isalnum(c) || std::strchr("@-_.*+/", static_cast<char>(c))) && c != 0)) {
            out += c;
        } else if (c < 256) {
            // Codes below 256 take two hex digits and larger ones take %u with four: U+00E9
            // becomes %E9 and U+20AC becomes %u20AC. A surrogate pair is written as two separate
            // %u escapes.
            out += u'%';
            out += static_cast<char16_t>(kHex[c >> 4]);
            out += static_cast<char16_t>(kHex[c & 15]);
        } else {
            out += u"%u";
            for (int sh = 12; sh >= 0; sh -= 4) out += static_cast<char16_t>(kHex[(c >> sh) & 15]);
        }
    }
    return Value(vm.str(out));
}

// Reads exactly n hex digits at i, or returns -1 if the string ends too early or a character is
// not a hex digit. Callers can therefore pass an index past the end. "4A" gives 4 * 16 + 10 = 74.
int hexAt(const std::u16string& s, size_t i, int n) {
    if (i + n > s.size()) return -1;
    int v = 0;
    for (int k = 0; k < n; ++k) {
        int d = digitOf(s[i + k]);
        if (d > 15) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Never fails on malformed input: a % that starts neither a %uXXXX nor a %XX escape is copied as
// it stands, and the scan goes on with the next character.
Value unescape(Vm& vm, Value, const Value* args, int argc) {
    if (argc == 0) return Value(vm.intern(u"undefined"));
    std::u16string s = vm.toString(args[0])->text(), out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'%') {
            int v;
            if (i + 1 < s.size() && s[i + 1] == u'u' && (v = hexAt(s, i + 2, 4)) >= 0) {
                out += static_cast<char16_t>(v);
                // Five more characters are skipped here and the loop's own step makes six, the
                // length of %uXXXX. The two-digit case adds 2 for the same reason.
                i += 5;
                continue;
            }
            if ((v = hexAt(s, i + 1, 2)) >= 0) {
                out += static_cast<char16_t>(v);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return Value(vm.str(out));
}

const char* kUriReserved = ";/?:@&=+$,#";
const char* kUriUnescaped = "-_.!~*'()";

// Shared by encodeURI and encodeURIComponent, which differ in keep, the extra ASCII characters to
// leave alone. Other characters are turned into UTF-8 and each byte is written as %XX. fn is the
// function name for error 1052.
Value encode(Vm& vm, const Value* args, int argc, const char* keep, const char* fn) {
    std::u16string s = vm.toString(arg(args, argc, 0))->text(), out;
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c < 128 && (std::isalnum(c) || (c && std::strchr(kUriUnescaped, static_cast<char>(c))) ||
                        (c && std::strchr(keep, static_cast<char>(c))))) {
            out += c;
            continue;
        }
        uint32_t cp = c;
        // A low surrogate met here has no high one before it, since valid pairs are consumed
        // together below.
        if (c >= 0xdc00 && c <= 0xdfff) vm.throwError(ErrorClass::URIError, 1052, {fn});
        if (c >= 0xd800 && c <= 0xdbff) {
            if (i + 1 >= s.size() || s[i + 1] < 0xdc00 || s[i + 1] > 0xdfff)
                vm.throwError(ErrorClass::URIError, 1052, {fn});
            // Joins the pair and moves i onto its low half, which the toUtf8 call below relies on.
            // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600, written as %F0%9F%98%80.
            cp = 0x10000 + ((c - 0xd800) << 10) + (s[++i] - 0xdc00);
        }
        std::string bytes = toUtf8(cp >= 0x10000 ? std::u16string{c, s[i]} : std::u16string(1, c));
        for (unsigned char b : bytes) {
            out += u'%';
            out += static_cast<char16_t>(kHex[b >> 4]);
            out += static_cast<char16_t>(kHex[b & 15]);
        }
    }
    return Value(vm.str(out));
}

// The reverse of encode, but strict: unlike unescape, it throws URIError on a malformed escape
// instead of copying it.
Value decode(Vm& vm, const Value* args, int argc, const char* reservedKept, const char* fn) {
    std::u16string s = vm.toString(arg(args, argc, 0))->text(), out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != u'%') {
            out += s[i];
            continue;
        }
        int b = hexAt(s, i + 1, 2);
        if (b < 0) vm.throwError(ErrorClass::URIError, 1052, {fn});
        if (b < 0x80) {
            // An escape for a character in reservedKept stays as its three original characters, so
            // decodeURI leaves %2F alone and does not turn data into a separator. The test on b is
            // needed because strchr finds the terminator for zero.
            if (std::strchr(reservedKept, b) && b)
                out += s.substr(i, 3);
            else
                out += static_cast<char16_t>(b);
            i += 2;
            continue;
        }
        // The lead byte's high bits give the sequence length. A stray continuation byte such as
        // 0x80 matches no pattern, gives 0 and is rejected.
        int n = (b & 0xe0) == 0xc0 ? 2 : (b & 0xf0) == 0xe0 ? 3 : (b & 0xf8) == 0xf0 ? 4 : 0;
        if (!n) vm.throwError(ErrorClass::URIError, 1052, {fn});
        std::string bytes(1, static_cast<char>(b));
        size_t k = i + 3;
        // Each further byte must be its own %XX escape with 10 as its top bits. For "%C3%A9" n is
        // 2, so one pass reads A9 and leaves k six characters past i.
        for (int m = 1; m < n; ++m, k += 3) {
            if (k >= s.size() || s[k] != u'%') vm.throwError(ErrorClass::URIError, 1052, {fn});
            int cb = hexAt(s, k + 1, 2);
            if (cb < 0 || (cb & 0xc0) != 0x80) vm.throwError(ErrorClass::URIError, 1052, {fn});
            bytes.push_back(static_cast<char>(cb));
        }
        std::u16string dec = fromUtf8(bytes);
        if (dec.find(u'\xfffd') != std::u16string::npos) vm.throwError(ErrorClass::URIError, 1052, {fn});
        out += dec;
        // k is the first character after the sequence, and the loop's increment brings i there.
        i = k - 1;
    }
    return Value(vm.str(out));
}

Value encodeURI(Vm& vm, Value, const Value* a, int c) {
    std::string keep = std::string(kUriReserved);
    return encode(vm, a, c, keep.c_str(), "encodeURI");
}
Value encodeURIComponent(Vm& vm, Value, const Value* a, int c) {
    return encode(vm, a, c, "", "encodeURIComponent");
}
Value decodeURI(Vm& vm, Value, const Value* a, int c) { return decode(vm, a, c, kUriReserved, "decodeURI"); }
Value decodeURIComponent(Vm& vm, Value, const Value* a, int c) {
    return decode(vm, a, c, "", "decodeURIComponent");
}

bool nameStart(char16_t c) { return std::isalpha(c) || c == u'_' || (c > 127 && c != 0xd7 && c != 0xf7); }
bool nameChar(char16_t c) { return nameStart(c) || std::isdigit(c) || c == u'.' || c == u'-' || c == 0xb7; }

// The first character is held to a stricter rule than the rest: "a-1" is a name, while "1a" and
// "-a" are not. A call without arguments gives false.
Value isXMLName(Vm& vm, Value, const Value* args, int argc) {
    if (argc == 0) return Value(false);
    std::u16string s = vm.toString(args[0])->text();
    if (s.empty() || !(s[0] < 128 ? (std::isalpha(s[0]) || s[0] == u'_') : nameStart(s[0])))
        return Value(false);
    for (char16_t c : s)
        if (c < 128 ? !(std::isalnum(c) || c == u'_' || c == u'.' || c == u'-') : !nameChar(c))
            return Value(false);
    return Value(true);
}

// A class object yields its own name, not the name of its class, so it is tested before the
// general lookup through classOf.
std::string nameOfValue(Vm& vm, const Value& v) {
    if (v.isUndefined()) return "void";
    if (v.isNull()) return "null";
    if (v.isObject())
        if (auto* c = dynamic_cast<ClassObject*>(v.asObject())) return vm.qualifiedName(c);
    if (v.isNumber()) {
        double d = v.asNumber();
        // The name depends on the value, not on how it was stored: 3.0 gives "int", while
        // 2147483648 and NaN give "Number".
        return d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0 ? "int" : "Number";
    }
    ClassObject* c = vm.classOf(v);
    if (v.isObject() && dynamic_cast<FunctionObject*>(v.asObject()))
        return static_cast<FunctionObject*>(v.asObject())->isClosure ? "builtin.as$0::MethodClosure"
                                                                     : "Function";
    return vm.qualifiedName(c);
}

Value getQualifiedClassName(Vm& vm, Value, const Value* args, int argc) {
    return Value(vm.str(nameOfValue(vm, arg(args, argc, 0)).c_str()));
}

// Accepts a class or an instance; for an instance the search starts from its class. A class
// without a base gives null.
Value getQualifiedSuperclassName(Vm& vm, Value, const Value* args, int argc) {
    Value v = arg(args, argc, 0);
    ClassObject* c = v.isObject() ? dynamic_cast<ClassObject*>(v.asObject()) : nullptr;
    if (!c) c = vm.classOf(v);
    if (!c || !c->base) return Value::null();
    return Value(vm.str(vm.qualifiedName(c->base).c_str()));
}

// Looks up classes only. A failed lookup throws ReferenceError 1065 with the requested name as its
// detail, and that throw is the only other way out of the function.
Value getDefinitionByName(Vm& vm, Value, const Value* args, int argc) {
    std::string name = toUtf8(vm.toString(arg(args, argc, 0))->text());
    if (ClassObject* c = vm.findClass(name)) return Value(c);
    vm.throwError(ErrorClass::ReferenceError, 1065, {name});
}

}  // namespace

// The functions above have internal linkage, so a new one is reachable from scripts only once it
// is registered here.
void defineGlobalFunctions(Vm& vm) {
    vm.defineGlobalFunction("", "trace", trace, 1);
    vm.defineGlobalFunction("", "parseInt", parseInt, 2);
    vm.defineGlobalFunction("", "parseFloat", parseFloat, 1);
    vm.defineGlobalFunction("", "isNaN", isNaN, 1);
    vm.defineGlobalFunction("", "isFinite", isFinite, 1);
    vm.defineGlobalFunction("", "escape", escape, 1);
    vm.defineGlobalFunction("", "unescape", unescape, 1);
    vm.defineGlobalFunction("", "encodeURI", encodeURI, 1);
    vm.defineGlobalFunction("", "encodeURIComponent", encodeURIComponent, 1);
    vm.defineGlobalFunction("", "decodeURI", decodeURI, 1);
    vm.defineGlobalFunction("", "decodeURIComponent", decodeURIComponent, 1);
    vm.defineGlobalFunction("", "isXMLName", isXMLName, 1);
    vm.defineGlobal("", "NaN", Value(NAN));
    vm.defineGlobal("", "Infinity", Value(INFINITY));
    vm.defineGlobal("", "undefined", Value());
    // flash.utils's reflection functions are the avmplus package's, under both names.
    for (const char* pkg : {"flash.utils", "avmplus"}) {
        vm.defineGlobalFunction(pkg, "getQualifiedClassName", getQualifiedClassName, 1);
        vm.defineGlobalFunction(pkg, "getQualifiedSuperclassName", getQualifiedSuperclassName, 1);
        vm.defineGlobalFunction(pkg, "getDefinitionByName", getDefinitionByName, 1);
    }
}

}  // namespace avm2
