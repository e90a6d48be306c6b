// String, Number, Boolean and Math.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "builtins.h"
#include "interpreter.h"

namespace avm1 {

namespace {

// The player's own case table, one unit to one unit. It is older than today's Unicode data
// and differs from it: Georgian capitals have the Mkhedruli letters as their small forms,
// U+03A2 and the final sigma pair up, Greek letters with iota subscript keep it.
struct CaseRange {
    // Both ends belong to the range. `delta` is added to the code to get its mapped form.
    char16_t first, last;
    // Only every `stride`-th code counted from `first` is mapped. With {0x0100, 0x012E, 2, 1},
    // 0x0100 becomes 0x0101 while 0x0101 itself stays. It must not be zero, since mapUnit divides
    // by it.
    uint8_t stride;
    int16_t delta;
};

// Rows must stay sorted by `first` and must not overlap, because mapUnit searches by halves and
// then looks at a single row. The table is not the exact inverse of kToUpper: 0x0130 minus 199 is
// 0x69, a plain i, whose capital is 0x49. Codes such as 0x01C5 stand in both tables, going to
// 0x01C6 here and to 0x01C4 there.
constexpr CaseRange kToLower[] = {
    {0x0041, 0x005A, 1, 32},    {0x00C0, 0x00D6, 1, 32},    {0x00D8, 0x00DE, 1, 32},
    {0x0100, 0x012E, 2, 1},     {0x0130, 0x0130, 1, -199},  {0x0132, 0x0136, 2, 1},
    {0x0139, 0x0147, 2, 1},     {0x014A, 0x0176, 2, 1},     {0x0178, 0x0178, 1, -121},
    {0x0179, 0x017D, 2, 1},     {0x0181, 0x0181, 1, 210},   {0x0182, 0x0184, 2, 1},
    {0x0186, 0x0186, 1, 206},   {0x0187, 0x0187, 1, 1},     {0x0189, 0x018A, 1, 205},
    {0x018B, 0x018B, 1, 1},     {0x018E, 0x018E, 1, 79},    {0x018F, 0x018F, 1, 202},
    {0x0190, 0x0190, 1, 203},   {0x0191, 0x0191, 1, 1},     {0x0193, 0x0193, 1, 205},
    {0x0194, 0x0194, 1, 207},   {0x0196, 0x0196, 1, 211},   {0x0197, 0x0197, 1, 209},
    {0x0198, 0x0198, 1, 1},     {0x019C, 0x019C, 1, 211},   {0x019D, 0x019D, 1, 213},
    {0x019F, 0x019F, 1, 214},   {0x01A0, 0x01A4, 2, 1},     {0x01A6, 0x01A6, 1, 218},
    {0x01A7, 0x01A7, 1, 1},     {0x01A9, 0x01A9, 1, 218},   {0x01AC, 0x01AC, 1, 1},
    {0x01AE, 0x01AE, 1, 218},   {0x01AF, 0x01AF, 1, 1},     {0x01B1, 0x01B2, 1, 217},
    {0x01B3, 0x01B5, 2, 1},     {0x01B7, 0x01B7, 1, 219},   {0x01B8, 0x01B8, 1, 1},
    {0x01BC, 0x01BC, 1, 1},     {0x01C4, 0x01C4, 1, 2},     {0x01C5, 0x01C5, 1, 1},
    {0x01C7, 0x01C7, 1, 2},     {0x01C8, 0x01C8, 1, 1},     {0x01CA, 0x01CA, 1, 2},
    {0x01CB, 0x01DB, 2, 1},     {0x01DE, 0x01EE, 2, 1},     {0x01F1, 0x01F1, 1, 2},
    {0x01F2, 0x01F4, 2, 1},     {0x01F6, 0x01F6, 1, -97},   {0x01F7, 0x01F7, 1, -56},
    {0x01F8, 0x021E, 2, 1},     {0x0222, 0x0232, 2, 1},     {0x0386, 0x0386, 1, 38},
    {0x0388, 0x038A, 1, 37},    {0x038C, 0x038C, 1, 64},    {0x038E, 0x038F, 1, 63},
    {0x0391, 0x03AB, 1, 32},    {0x03D8, 0x03EE, 2, 1},     {0x03F4, 0x03F4, 1, -60},
    {0x0400, 0x040F, 1, 80},    {0x0410, 0x042F, 1, 32},    {0x0460, 0x0480, 2, 1},
    {0x048A, 0x04BE, 2, 1},     {0x04C1, 0x04C3, 2, 1},     {0x04C7, 0x04C7, 1, 1},
    {0x04CB, 0x04CB, 1, 1},     {0x04D0, 0x04F8, 2, 1},     {0x0531, 0x0556, 1, 48},
    {0x10A0, 0x10C5, 1, 48},    {0x1E00, 0x1E94, 2, 1},     {0x1EA0, 0x1EF8, 2, 1},
    {0x1F08, 0x1F0F, 1, -8},    {0x1F18, 0x1F1D, 1, -8},    {0x1F28, 0x1F2F, 1, -8},
    {0x1F38, 0x1F3F, 1, -8},    {0x1F48, 0x1F4D, 1, -8},    {0x1F59, 0x1F5F, 2, -8},
    {0x1F68, 0x1F6F, 1, -8},    {0x1F88, 0x1F8F, 1, -8},    {0x1F98, 0x1F9F, 1, -8},
    {0x1FA8, 0x1FAF, 1, -8},    {0x1FB8, 0x1FB9, 1, -8},    {0x1FBA, 0x1FBB, 1, -74},
    {0x1FBC, 0x1FBC, 1, -9},    {0x1FC8, 0x1FCB, 1, -86},   {0x1FCC, 0x1FCC, 1, -9},
    {0x1FD8, 0x1FD9, 1, -8},    {0x1FDA, 0x1FDB, 1, -100},  {0x1FE8, 0x1FE9, 1, -8},
    {0x1FEA, 0x1FEB, 1, -112},  {0x1FEC, 0x1FEC, 1, -7},    {0x1FF8, 0x1FF9, 1, -128},
    {0x1FFA, 0x1FFB, 1, -126},  {0x1FFC, 0x1FFC, 1, -9},    {0x2126, 0x2126, 1, -7517},
    {0x212A, 0x212A, 1, -8383}, {0x212B, 0x212B, 1, -8262}, {0x2160, 0x216F, 1, 16},
    {0x24B6, 0x24CF, 1, 26},    {0xFF21, 0xFF3A, 1, 32},
};

// The same sorting rule holds as for kToLower. Several codes may share one capital: 0x017F minus
// 300 is 0x53, the plain S, which 0x73 gives too, so going up and down again can change a text.
constexpr CaseRange kToUpper[] = {
    {0x0061, 0x007A, 1, -32},  {0x00E0, 0x00F6, 1, -32},  {0x00F8, 0x00FE, 1, -32},
    {0x00FF, 0x00FF, 1, 121},  {0x0101, 0x012F, 2, -1},   {0x0131, 0x0131, 1, -232},
    {0x0133, 0x0137, 2, -1},   {0x013A, 0x0148, 2, -1},   {0x014B, 0x0177, 2, -1},
    {0x017A, 0x017E, 2, -1},   {0x017F, 0x017F, 1, -300}, {0x0183, 0x0185, 2, -1},
    {0x0188, 0x0188, 1, -1},   {0x018C, 0x018C, 1, -1},   {0x0192, 0x0192, 1, -1},
    {0x0195, 0x0195, 1, 97},   {0x0199, 0x0199, 1, -1},   {0x01A1, 0x01A5, 2, -1},
    {0x01A8, 0x01A8, 1, -1},   {0x01AD, 0x01AD, 1, -1},   {0x01B0, 0x01B0, 1, -1},
    {0x01B4, 0x01B6, 2, -1},   {0x01B9, 0x01B9, 1, -1},   {0x01BD, 0x01BD, 1, -1},
    {0x01BF, 0x01BF, 1, 56},   {0x01C5, 0x01C5, 1, -1},   {0x01C6, 0x01C6, 1, -2},
    {0x01C8, 0x01C8, 1, -1},   {0x01C9, 0x01C9, 1, -2},   {0x01CB, 0x01CB, 1, -1},
    {0x01CC, 0x01CC, 1, -2},   {0x01CE, 0x01DC, 2, -1},   {0x01DD, 0x01DD, 1, -79},
    {0x01DF, 0x01EF, 2, -1},   {0x01F2, 0x01F2, 1, -1},   {0x01F3, 0x01F3, 1, -2},
    {0x01F5, 0x01F5, 1, -1},   {0x01F9, 0x021F, 2, -1},   {0x0223, 0x0233, 2, -1},
    {0x0253, 0x0253, 1, -210}, {0x0254, 0x0254, 1, -206}, {0x0256, 0x0257, 1, -205},
    {0x0259, 0x0259, 1, -202}, {0x025B, 0x025B, 1, -203}, {0x0260, 0x0260, 1, -205},
    {0x0263, 0x0263, 1, -207}, {0x0268, 0x0268, 1, -209}, {0x0269, 0x0269, 1, -211},
    {0x026F, 0x026F, 1, -211}, {0x0272, 0x0272, 1, -213}, {0x0275, 0x0275, 1, -214},
    {0x0280, 0x0280, 1, -218}, {0x0283, 0x0283, 1, -218}, {0x0288, 0x0288, 1, -218},
    {0x028A, 0x028B, 1, -217}, {0x0292, 0x0292, 1, -219}, {0x0345, 0x0345, 1, 84},
    {0x03AC, 0x03AC, 1, -38},  {0x03AD, 0x03AF, 1, -37},  {0x03B1, 0x03CB, 1, -32},
    {0x03CC, 0x03CC, 1, -64},  {0x03CD, 0x03CE, 1, -63},  {0x03D0, 0x03D0, 1, -62},
    {0x03D1, 0x03D1, 1, -57},  {0x03D5, 0x03D5, 1, -47},  {0x03D6, 0x03D6, 1, -54},
    {0x03D9, 0x03EF, 2, -1},   {0x03F0, 0x03F0, 1, -86},  {0x03F1, 0x03F1, 1, -80},
    {0x03F2, 0x03F2, 1, -79},  {0x03F5, 0x03F5, 1, -96},  {0x0430, 0x044F, 1, -32},
    {0x0450, 0x045F, 1, -80},  {0x0461, 0x0481, 2, -1},   {0x048B, 0x04BF, 2, -1},
    {0x04C2, 0x04C4, 2, -1},   {0x04C8, 0x04C8, 1, -1},   {0x04CC, 0x04CC, 1, -1},
    {0x04D1, 0x04F9, 2, -1},   {0x0561, 0x0586, 1, -48},  {0x1E01, 0x1E95, 2, -1},
    {0x1E9B, 0x1E9B, 1, -59},  {0x1EA1, 0x1EF9, 2, -1},   {0x1F00, 0x1F07, 1, 8},
    {0x1F10, 0x1F15, 1, 8},    {0x1F20, 0x1F27, 1, 8},    {0x1F30, 0x1F37, 1, 8},
    {0x1F40, 0x1F45, 1, 8},    {0x1F51, 0x1F57, 2, 8},    {0x1F60, 0x1F67, 1, 8},
    {0x1F70, 0x1F71, 1, 74},   {0x1F72, 0x1F75, 1, 86},   {0x1F76, 0x1F77, 1, 100},
    {0x1F78, 0x1F79, 1, 128},  {0x1F7A, 0x1F7B, 1, 112},  {0x1F7C, 0x1F7D, 1, 126},
    {0x1F80, 0x1F87, 1, 8},    {0x1F90, 0x1F97, 1, 8},    {0x1FA0, 0x1FA7, 1, 8},
    {0x1FB0, 0x1FB1, 1, 8},    {0x1FB3, 0x1FB3, 1, 9},    {0x1FBE, 0x1FBE, 1, -7205},
    {0x1FC3, 0x1FC3, 1, 9},    {0x1FD0, 0x1FD1, 1, 8},    {0x1FE0, 0x1FE1, 1, 8},
    {0x1FE5, 0x1FE5, 1, 7},    {0x1FF3, 0x1FF3, 1, 9},    {0x2170, 0x217F, 1, -16},
    {0x24D0, 0x24E9, 1, -26},  {0xFF41, 0xFF5A, 1, -32},
};

// The table's length is taken from the array itself, so rows can be added without touching this
// function. A code that no row covers comes back unchanged.
template <size_t N>
char16_t mapUnit(const CaseRange (&table)[N], char16_t c) {
    // This finds the first row that starts after `c`, so the row just before it is the only one
    // that can hold `c`.
    auto it = std::upper_bound(std::begin(table), std::end(table), c,
                               [](char16_t u, const CaseRange& r) { return u < r.first; });
    // Codes below the first row have no row before them, and stepping back would leave the array.
    if (it == std::begin(table)) return c;
    const CaseRange& r = *--it;
    // The code may lie in the gap behind the row, or between two steps of it: 0x0101 is 1 past
    // 0x0100, and 1 % 2 is not 0, so it is left alone.
    if (c > r.last || (c - r.first) % r.stride) return c;
    // The sum is made in int, so a negative delta works: 0x0178 is 376, less 121 gives 255, or
    // 0x00FF.
    return static_cast<char16_t>(c + r.delta);
}

}  // namespace

// No row of either table reaches the surrogates (0xD800 to 0xDFFF), so characters written as two
// units keep their case.
char16_t lowerUnit(char16_t c) { return mapUnit(kToLower, c); }
// One unit always gives one unit, so 0x00DF, whose capital form in full Unicode is two letters,
// stays as it is.
char16_t upperUnit(char16_t c) { return mapUnit(kToUpper, c); }

namespace {

// ECMA-262 15.5.4: a method converts `this` to text first, then its arguments. The units of the
// text are taken after the arguments (see Vm::unitsOf: read them before anything runs a script);
// they and a result made of units count as work.
Str thisText(Vm& vm, const Value& self) {
    // A String object is read from its stored primitive, so a toString that a script put on that
    // object is not consulted. Any other value goes through the general conversion.
    Object* o = self.asObject();
    return vm.toString(o && o->kind() == ObjectKind::String ? o->primitive : self);
}
Value str(Vm& vm, const std::u16string& s) {
    // The charge comes before the UTF-8 text is built, at two bytes a unit: a result of 5 units
    // costs 10.
    vm.interpreter().chargeText(s.size() * sizeof(char16_t));
    return Value(Str(toUtf8(s)));
}

// Positions and lengths are 32-bit integers (they wrap); an absent one takes `dflt`.
double intArg(Vm& vm, const Value& v, double dflt) {
    // An explicit undefined counts as absent too. Callers that must know the text's length first
    // pass NAN as `dflt`; toInt32 cannot produce NaN, so it marks an absent argument without
    // doubt.
    if (v.isUndefined()) return dflt;
    return toInt32(vm.toNumber(v));
}

Value stringCtor(Vm& vm, const Value&, const Args& a) {
    // The prototype is null for a plain call and set when an object is to be constructed. It is
    // fetched before the argument is converted, as that conversion may run a script. numberCtor
    // and booleanCtor keep the same order.
    Object* proto = vm.builtins().takeConstruct();
    // The count is tested, not the value: String() gives an empty text, while String(undefined)
    // converts the undefined.
    Str s = a.size() ? vm.toString(a[0]) : Str();
    if (!proto) return Value(s);
    // `this` is not used. A new wrapper is made around the text, and its prototype is then
    // replaced by the one taken above.
    Object* o = vm.toObject(Value(s));
    o->setProto(proto);
    return Value(o);
}

// toString and valueOf of a String object; any other this gives undefined (no TypeError in AVM1).
Value sToString(Vm&, const Value& self, const Args&) {
    if (Object* o = self.asObject(); o && o->kind() == ObjectKind::String) return o->primitive;
    if (self.isString()) return self;
    return Value();
}

// A position that counts from the end when negative, clamped to [0, len] (slice, substr).
double fromEnd(double i, double len) { return i < 0 ? std::max(0.0, len + i) : std::min(i, len); }

Value sCharAt(Vm& vm, const Value& self, const Args& a) {
    Str t = thisText(vm, self);
    // The index wraps to 32 bits, so 4294967296 reads the first unit. A negative one does not
    // count from the end here, it gives an empty text.
    double i = toInt32(vm.toNumber(a[0]));
    const std::u16string& s = vm.unitsOf(t);
    if (i < 0 || i >= static_cast<double>(s.size())) return Value(Str());
    return str(vm, s.substr(static_cast<size_t>(i), 1));
}

// Out of range gives NaN; SWF 5 reads the terminating zero past the end instead.
Value sCharCodeAt(Vm& vm, const Value& self, const Args& a) {
    Str t = thisText(vm, self);
    double i = toInt32(vm.toNumber(a[0]));
    const std::u16string& s = vm.unitsOf(t);
    // This must come before the general range test, which would answer NaN. It covers the high end
    // only, so a negative index gives NaN in SWF 5 as well.
    if (i >= static_cast<double>(s.size()) && vm.swfVersion() < 6) return Value(0);
    if (i < 0 || i >= static_cast<double>(s.size())) return Value(NAN);
    return Value(static_cast<double>(s[static_cast<size_t>(i)]));
}
// Joining works on the UTF-8 text directly, so no units are needed.
Value sConcat(Vm& vm, const Value& self, const Args& a) {
    std::string s = thisText(vm, self).str();
    for (size_t i = 0; i < a.size(); ++i) {
        s += vm.toString(a[i]).view();
        vm.interpreter().checkTextSize(s.size());
        // The charge is for the whole text so far, not for the piece added: "ab" joined with two
        // pieces of 3 bytes costs 5 and then 8. Many small arguments on a long text are therefore
        // counted as the heavy work they may be.
        vm.interpreter().chargeText(s.size());
    }
    return Value(s);
}

// The result is a copy of its own, so it stays valid while the caller converts further arguments.
std::u16string needleOf(Vm& vm, const Value& v) {
    Str t = vm.toString(v);
    vm.interpreter().chargeText(t.size());
    return toUtf16(t.view());
}

Value sIndexOf(Vm& vm, const Value& self, const Args& a) {
    Str t = thisText(vm, self);
    // Unlike slice, substring and substr, this has converted `this` by now, so a script's toString
    // has run even though the answer is undefined.
    if (a.size() == 0) return Value();
    std::u16string needle = needleOf(vm, a[0]);
    double from = std::max(0.0, static_cast<double>(toInt32(vm.toNumber(a[1]))));
    const std::u16string& s = vm.unitsOf(t);
    // A start equal to the length is let through, since an empty needle is found there: "abc" from
    // 3 gives 3, from 4 gives -1. The test also keeps the subtraction below from wrapping around.
    if (from > static_cast<double>(s.size())) return Value(-1);
    vm.interpreter().chargeText((s.size() - static_cast<size_t>(from)) * sizeof(char16_t));
    size_t p = s.find(needle, static_cast<size_t>(from));
    return Value(p == std::u16string::npos ? -1.0 : static_cast<double>(p));
}

Value sLastIndexOf(Vm& vm, const Value& self, const Args& a) {
    Str t = thisText(vm, self);
    if (a.size() == 0) return Value();
    std::u16string needle = needleOf(vm, a[0]);
    // The default is the text's length, which is not known until the units are read, after this
    // conversion. NAN holds its place until then.
    double fromArg = intArg(vm, a[1], NAN);
    const std::u16string& s = vm.unitsOf(t);
    double from = std::isnan(fromArg) ? static_cast<double>(s.size()) : fromArg;
    // A negative start finds nothing. It has to be caught before the cast to size_t.
    if (from < 0) return Value(-1);
    vm.interpreter().chargeText(std::min(s.size(), static_cast<size_t>(std::min(from, 1e9))) *
                                sizeof(char16_t));
    // rfind takes the last match that begins at or before the start; the match may run past it. In
    // "abcabc", "abc" from 2 is found at 0.
    size_t p = s.rfind(needle, static_cast<size_t>(std::min(from, 1e9)));
    return Value(p == std::u16string::npos ? -1.0 : static_cast<double>(p));
}

Value sSlice(Vm& vm, const Value& self, const Args& a) {
    if (a.size() == 0) return Value();  // without converting this
    Str t = thisText(vm, self);
    double first = intArg(vm, a[0], 0), last = intArg(vm, a[1], NAN);
    const std::u16string& s = vm.unitsOf(t);
    double len = static_cast<double>(s.size());
    // With "abcdef", slice(-3, -1) gives b = 6 - 3 = 3 and e = 6 - 1 = 5, hence "de".
    double b = fromEnd(first, len), e = fromEnd(std::isnan(last) ? len : last, len);
    // The ends are not swapped as in substring: slice(3, 1) is empty. Without this test the length
    // e - b could go negative.
    if (e <= b) return Value(Str());
    return str(vm, s.substr(static_cast<size_t>(b), static_cast<size_t>(e - b)));
}

Value sSubstring(Vm& vm, const Value& self, const Args& a) {
    if (a.size() == 0) return Value();  // without converting this
    Str t = thisText(vm, self);
    double first = intArg(vm, a[0], 0), last = intArg(vm, a[1], NAN);
    const std::u16string& s = vm.unitsOf(t);
    double len = static_cast<double>(s.size());
    // A negative position becomes 0 here and does not count from the end.
    double b = std::clamp(first, 0.0, len), e = std::clamp(std::isnan(last) ? len : last, 0.0, len);
    // The ends may come in either order: on "abcdef", substring(4, 1) takes 1 to 4, "bcd".
    if (b > e) std::swap(b, e);
    return str(vm, s.substr(static_cast<size_t>(b), static_cast<size_t>(e - b)));
}

Value sSubstr(Vm& vm, const Value& self, const Args& a) {
    if (a.size() == 0) return Value();  // without converting this
    Str t = thisText(vm, self);
    double first = intArg(vm, a[0], 0), count = intArg(vm, a[1], NAN);
    const std::u16string& s = vm.unitsOf(t);
    double len = static_cast<double>(s.size());
    // the end is start + count taken as a position: a negative count counts from the end
    double b = fromEnd(first, len);
    // On "abcdef", substr(1, -2) has 1 - 2 = -1, which becomes position 5, so the result is
    // "bcde". With substr(3, -2) the end is 3 - 2 = 1, before the start, and the result is empty.
    // The sum is a double, so a huge count cannot overflow.
    double e = fromEnd(b + (std::isnan(count) ? len : count), len);
    if (e <= b) return Value(Str());
    return str(vm, s.substr(static_cast<size_t>(b), static_cast<size_t>(e - b)));
}

// No separator: the whole text, whatever the limit (SWF 5 splits at commas then); an empty
// separator gives the units (SWF 5: the whole text); an empty text gives one empty part, except
// with an empty separator from SWF 6. A limit that is not positive gives none.
Value sSplit(Vm& vm, const Value& self, const Args& a) {
    Str t = thisText(vm, self);
    const bool swf5 = vm.swfVersion() < 6;
    // 1e18 stands for no limit. The limit is converted before the separator, and from SWF 6 it is
    // not converted at all when the separator is undefined. It is not cut to an integer, so 1.5
    // stays 1.5.
    double limit = a[1].isUndefined() || (a[0].isUndefined() && !swf5) ? 1e18 : vm.toNumber(a[1]);
    if (std::isnan(limit) || limit < 0) limit = 0;
    std::u16string sep = a[0].isUndefined() ? (swf5 ? u"," : u"") : needleOf(vm, a[0]);
    const std::u16string& s = vm.unitsOf(t);
    std::vector<Value> parts;
    // Adds one part and tells whether more are wanted. Since it adds before it compares, there can
    // be one part too many, which the resize at the end removes.
    auto part = [&](const std::u16string& p) {
        vm.interpreter().chargeElements(1);
        parts.push_back(str(vm, p));
        return static_cast<double>(parts.size()) < limit;
    };
    // In SWF 5 an undefined separator has already become a comma, so it goes on to the search
    // below.
    if ((a[0].isUndefined() && !swf5) || (sep.empty() && swf5)) {
        part(s);
    } else if (sep.empty()) {
        // An empty text never enters the loop, which leaves the array empty.
        for (size_t i = 0; i < s.size() && part(s.substr(i, 1)); ++i) {}
    } else {
        size_t start = 0;
        // The rest after the last separator is a part as well, so "a,,b" gives "a", "" and "b",
        // and a text ending in a separator gives a final empty part.
        while (true) {
            size_t p = s.find(sep, start);
            if (p == std::u16string::npos) {
                part(s.substr(start));
                break;
            }
            if (!part(s.substr(start, p - start))) break;
            // The separator is not empty in this branch, so the start moves on each time and the
            // loop ends.
            start = p + sep.size();
        }
    }
    // With a limit of 0 the part already made is dropped. With 1.5 two parts are made, as 1 is
    // still below the limit, and the cast cuts them to one.
    if (limit < static_cast<double>(parts.size())) parts.resize(static_cast<size_t>(limit));
    return Value(vm.newArray(parts));
}

Value sToLower(Vm& vm, const Value& self, const Args&) {
    Str t = thisText(vm, self);
    // This is a copy, not a reference as in the other methods, because the units are changed in
    // place.
    std::u16string s = vm.unitsOf(t);
    for (auto& c : s) c = lowerUnit(c);
    return str(vm, s);
}

Value sToUpper(Vm& vm, const Value& self, const Args&) {
    Str t = thisText(vm, self);
    std::u16string s = vm.unitsOf(t);
    for (auto& c : s) c = upperUnit(c);
    return str(vm, s);
}

Value sFromCharCode(Vm& vm, const Value&, const Args& a) {
    std::u16string s;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only the low 16 bits count: 65601 gives 65, "A", and 65536 gives 0.
        uint32_t c = toUint32(vm.toNumber(a[i])) & 0xFFFF;
        // The arguments after the zero are not converted either.
        if (!c) break;  // a zero code ends the text
        s.push_back(static_cast<char16_t>(c));
    }
    return str(vm, s);
}

// Number and Boolean

Value numberCtor(Vm& vm, const Value&, const Args& a) {
    Object* proto = vm.builtins().takeConstruct();
    // Number() is 0, while Number(undefined) goes through the version's own conversion.
    double n = a.size() ? vm.toNumber(a[0]) : 0;
    if (!proto) return Value(n);
    Object* o = vm.toObject(Value(n));
    o->setProto(proto);
    return Value(o);
}

bool isKind(const Value& self, ObjectKind kind, Type primitive) {
    Object* o = self.asObject();
    // An object is judged by its kind alone, so one that merely holds a number in its primitive
    // does not pass.
    return o ? o->kind() == kind : self.type() == primitive;
}

double numberOf(Vm& vm, const Value& self) {
    if (Object* o = self.asObject(); o && o->kind() == ObjectKind::Number) return vm.toNumber(o->primitive);
    if (self.isNumber()) return self.asNumber();
    return NAN;
}

// toString and valueOf of Number and Boolean give undefined for any other this.
Value nToString(Vm& vm, const Value& self, const Args& a) {
    if (!isKind(self, ObjectKind::Number, Type::Number)) return Value();
    // The number is read before the radix is converted, which may run a script.
    double n = numberOf(vm, self);
    int radix = a[0].isUndefined() ? 10 : toInt32(vm.toNumber(a[0]));
    return Value(numberToRadix(n, radix));
}

Value nValueOf(Vm& vm, const Value& self, const Args&) {
    return isKind(self, ObjectKind::Number, Type::Number) ? Value(numberOf(vm, self)) : Value();
}

Value booleanCtor(Vm& vm, const Value&, const Args& a) {
    Object* proto = vm.builtins().takeConstruct();
    bool b = a.size() ? vm.toBoolean(a[0]) : false;
    // `new Boolean()` does not come this way and wraps false.
    if (!proto) return a.size() ? Value(b) : Value();  // a bare Boolean() call gives undefined
    Object* o = vm.toObject(Value(b));
    o->setProto(proto);
    return Value(o);
}

// Undefined doubles as the sign for "not a boolean", which bToString and bValueOf hand straight
// on.
Value boolOf(const Value& self) {
    if (Object* o = self.asObject(); o && o->kind() == ObjectKind::Boolean) return o->primitive;
    if (self.isBool()) return self;
    return Value();
}
Value bToString(Vm& vm, const Value& self, const Args&) {
    Value b = boolOf(self);
    return b.isUndefined() ? b : Value(vm.toString(b));
}
Value bValueOf(Vm&, const Value& self, const Args&) { return boolOf(self); }

// Math

// Every function (random too) converts its first two arguments, in order, whatever it uses of
// them, and no more; a missing one is NaN whatever the version (an explicit undefined converts
// as the version does). max and min compare exactly those two (none gives -Infinity and
// Infinity), +0 above -0 as ECMA-262 15.8.2.11 says.
struct Pair {
    double x, y;
};
Pair numbers(Vm& vm, const Args& a) {
    // Separate statements fix the order, which a script can observe through its own valueOf.
    double x = a.size() > 0 ? vm.toNumber(a[0]) : NAN;
    double y = a.size() > 1 ? vm.toNumber(a[1]) : NAN;
    return {x, y};
}

// `expr` is written in terms of `x`. The second argument is converted by numbers() and then
// dropped.
#define MATH1(name, expr)                             \
    Value name(Vm& vm, const Value&, const Args& a) { \
        double x = numbers(vm, a).x;                  \
        return Value(expr);                           \
    }
// Arguments outside a function's domain, such as acos of 2 or sqrt of -1, give NaN. mRound sends
// halves upward: 2.5 becomes 3 and -2.5 becomes -2.
MATH1(mAbs, std::fabs(x))
MATH1(mAcos, std::acos(x))
MATH1(mAsin, std::asin(x))
MATH1(mAtan, std::atan(x))
MATH1(mCeil, std::ceil(x))
MATH1(mCos, std::cos(x))
MATH1(mExp, std::exp(x))
MATH1(mFloor, std::floor(x))
MATH1(mLog, std::log(x))
MATH1(mRound, std::floor(x + 0.5))
MATH1(mSin, std::sin(x))
MATH1(mSqrt, std::sqrt(x))
MATH1(mTan, std::tan(x))
#undef MATH1

Value mAtan2(Vm& vm, const Value&, const Args& a) {
    Pair p = numbers(vm, a);
    // The pair's names are only positions: the script's first argument is the y coordinate, so
    // atan2(1, 0) is half of pi.
    return Value(std::atan2(p.x, p.y));
}
Value mPow(Vm& vm, const Value&, const Args& a) {
    Pair p = numbers(vm, a);
    return Value(std::pow(p.x, p.y));
}
Value mMax(Vm& vm, const Value&, const Args& a) {
    if (a.size() == 0) return Value(-INFINITY);
    auto [x, y] = numbers(vm, a);
    // A single argument ends here too, as the missing second one is NaN: max(5) is NaN.
    if (std::isnan(x) || std::isnan(y)) return Value(NAN);
    // Equal values matter for zeros only: with x = -0 and y = +0 the sign bit is set, so y is
    // returned.
    return Value(x > y || (x == y && !std::signbit(x)) ? x : y);
}
Value mMin(Vm& vm, const Value&, const Args& a) {
    if (a.size() == 0) return Value(INFINITY);
    auto [x, y] = numbers(vm, a);
    if (std::isnan(x) || std::isnan(y)) return Value(NAN);
    // The mirror of mMax: of two equal zeros, the one with the sign bit wins.
    return Value(x < y || (x == y && std::signbit(x)) ? x : y);
}
Value mRandom(Vm& vm, const Value&, const Args& a) {
    // Called only for the conversions, whose effects a script can see; the numbers are not used.
    numbers(vm, a);
    return Value(vm.random());
}
Value mUnknown(Vm& vm, const Value&, const Args& a) {
    numbers(vm, a);
    return Value(NAN);
}

}  // namespace

void Builtins::installString() {
    stringProto = vm.newObject();
    Function* c = ctor("String", stringCtor, stringProto, true);
    c->superInitialises = true;
    struct {
        const char* name;
        NativeFn fn;
    } methods[] = {
        {"toString", sToString},       {"valueOf", sToString}, {"charAt", sCharAt},
        {"charCodeAt", sCharCodeAt},   {"concat", sConcat},    {"indexOf", sIndexOf},
        {"lastIndexOf", sLastIndexOf}, {"slice", sSlice},      {"substring", sSubstring},
        {"substr", sSubstr},           {"split", sSplit},      {"toLowerCase", sToLower},
        {"toUpperCase", sToUpper},
    };
    for (auto& m : methods) vm.method(stringProto, m.name, m.fn);
    // This sits on the constructor and not on the prototype, so scripts call it as
    // String.fromCharCode.
    vm.method(c, "fromCharCode", sFromCharCode);
}

void Builtins::installNumberBoolean() {
    numberProto = vm.newObject();
    Function* n = ctor("Number", numberCtor, numberProto, true);
    n->superInitialises = true;
    vm.method(numberProto, "toString", nToString);
    vm.method(numberProto, "valueOf", nValueOf);
    const uint16_t k = DontEnum | DontDelete | ReadOnly;
    vm.define(n, "MAX_VALUE", Value(1.7976931348623157e308), k);
    // The smallest positive double, a denormal, and not the most negative number.
    vm.define(n, "MIN_VALUE", Value(5e-324), k);
    vm.define(n, "NaN", Value(NAN), k);
    vm.define(n, "POSITIVE_INFINITY", Value(INFINITY), k);
    vm.define(n, "NEGATIVE_INFINITY", Value(-INFINITY), k);
    booleanProto = vm.newObject();
    ctor("Boolean", booleanCtor, booleanProto, true)->superInitialises = true;
    vm.method(booleanProto, "toString", bToString);
    vm.method(booleanProto, "valueOf", bValueOf);
}

void Builtins::installMath() {
    Object* m = vm.newObject();
    // Math is a plain object without a constructor.
    vm.define(vm.global(), "Math", Value(m), DontEnum);
    struct {
        const char* name;
        NativeFn fn;
    } methods[] = {
        {"abs", mAbs},   {"acos", mAcos}, {"asin", mAsin}, {"atan", mAtan},     {"atan2", mAtan2},
        {"ceil", mCeil}, {"cos", mCos},   {"exp", mExp},   {"floor", mFloor},   {"log", mLog},
        {"max", mMax},   {"min", mMin},   {"pow", mPow},   {"random", mRandom}, {"round", mRound},
        {"sin", mSin},   {"sqrt", mSqrt}, {"tan", mTan},
    };
    for (auto& f : methods) vm.method(m, f.name, f.fn);
    // The order is what scripts see: the position is the index in ASnative(200, index), so abs is
    // 0 and pow is 17. Add new entries at the end only, and do not sort the list to match the
    // table of names above.
    numbered(200, {mAbs, mMin, mMax, mSin, mCos, mAtan2, mTan, mExp, mLog, mSqrt, mRound, mRandom, mFloor,
                   mCeil, mAtan, mAsin, mAcos, mPow});
    // nativeByNumber falls back to this for any other index from 0 to 0xFFFF, so ASnative(200, 18)
    // is a function that gives NaN, not undefined.
    numberedDefaults[200] = mUnknown;
    const uint16_t k = DontEnum | DontDelete | ReadOnly;
    vm.define(m, "E", Value(2.718281828459045), k);
    vm.define(m, "LN10", Value(2.302585092994046), k);
    vm.define(m, "LN2", Value(0.6931471805599453), k);
    vm.define(m, "LOG10E", Value(0.4342944819032518), k);
    vm.define(m, "LOG2E", Value(1.4426950408889634), k);
    vm.define(m, "PI", Value(3.141592653589793), k);
    vm.define(m, "SQRT1_2", Value(0.7071067811865476), k);
    vm.define(m, "SQRT2", Value(1.4142135623730951), k);
}

}  // namespace avm1
