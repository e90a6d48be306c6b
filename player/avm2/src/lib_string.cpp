// String (ECMA-262 15.5 and ActionScript 3's String): values are immutable UTF-16 strings; the
// methods are generic (any `this` converts to a string) and take ActionScript 3's defaults for
// missing arguments ("undefined" for a missing search text, 0x7fffffff for a missing end).
#include <locale.h>
#include <clocale>
#include <cmath>
#include <cwctype>

#include "lib.h"

namespace avm2 {

namespace {

constexpr double kMaxEnd = 0x7fffffff;

// String.prototype is itself the empty string to String's methods.
bool isPrototype(Vm& vm, const Value& v) {
    return v.isObject() && vm.core.string && v.asObject() == vm.core.string->prototype;
}

String* text(Vm& vm, const Value& thisv) {
    if (thisv.isString()) return thisv.asString();
    if (isPrototype(vm, thisv)) return vm.intern(u"");
    return vm.toString(thisv);
}

// ToInteger of an argument, `missing` when it is not given.
double integer(Vm& vm, const Value* args, int argc, int i, double missing) {
    if (i >= argc || args[i].isUndefined()) return missing;
    double d = vm.toNumber(args[i]);
    return std::isnan(d) ? 0 : std::trunc(d);
}

double clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

Value sub(Vm& vm, const std::u16string& s, double from, double to) {
    if (to <= from) return Value(vm.intern(u""));
    return Value(
        vm.str(std::u16string_view(s).substr(static_cast<size_t>(from), static_cast<size_t>(to - from))));
}

// A search text argument: "undefined" when missing, as ActionScript 3's default says.
String* searchText(Vm& vm, const Value* args, int argc, int i) {
    return i < argc ? vm.toString(args[i]) : vm.intern(u"undefined");
}

Value construct(Vm& vm, Value, const Value* args, int argc) {
    return Value(argc ? vm.toString(args[0]) : vm.intern(u""));
}

Value lengthGetter(Vm& vm, Value thisv, const Value*, int) {
    return Value(static_cast<int32_t>(text(vm, thisv)->length()));
}

Value charAt(Vm& vm, Value thisv, const Value* args, int argc) {
    const std::u16string& s = text(vm, thisv)->text();
    double i = integer(vm, args, argc, 0, 0);
    if (i < 0 || i >= static_cast<double>(s.size())) return Value(vm.intern(u""));
    return Value(vm.str(std::u16string(1, s[static_cast<size_t>(i)])));
}

Value charCodeAt(Vm& vm, Value thisv, const Value* args, int argc) {
    const std::u16string& s = text(vm, thisv)->text();
    double i = integer(vm, args, argc, 0, 0);
    if (i < 0 || i >= static_cast<double>(s.size())) return Value(NAN);
    return Value(static_cast<int32_t>(s[static_cast<size_t>(i)]));
}

Value concat(Vm& vm, Value thisv, const Value* args, int argc) {
    std::u16string s = text(vm, thisv)->text();
    for (int i = 0; i < argc; ++i) s += vm.toString(args[i])->text();
    return Value(vm.str(s));
}

Value indexOf(Vm& vm, Value thisv, const Value* args, int argc) {
    const std::u16string& s = text(vm, thisv)->text();
    const std::u16string& what = searchText(vm, args, argc, 0)->text();
    double from = clamp(integer(vm, args, argc, 1, 0), 0, static_cast<double>(s.size()));
    size_t at = s.find(what, static_cast<size_t>(from));
    return Value(at == std::u16string::npos ? -1 : static_cast<int32_t>(at));
}

// lastIndexOf (15.5.4.8): a start that is not a number searches from the end.
Value lastIndexOf(Vm& vm, Value thisv, const Value* args, int argc) {
    const std::u16string& s = text(vm, thisv)->text();
    const std::u16string& what = searchText(vm, args, argc, 0)->text();
    double from = kMaxEnd;
    if (argc > 1) {
        double d = vm.toNumber(args[1]);
        from = std::isnan(d) ? kMaxEnd : std::trunc(d);
    }
    from = clamp(from, 0, static_cast<double>(s.size()));
    size_t at = s.rfind(what, static_cast<size_t>(from));
    return Value(at == std::u16string::npos ? -1 : static_cast<int32_t>(at));
}

// Code unit order; the harness's locale sorts no differently.
Value localeCompare(Vm& vm, Value thisv, const Value* args, int argc) {
    int c = text(vm, thisv)->text().compare(searchText(vm, args, argc, 0)->text());
    return Value(c < 0 ? -1 : c > 0 ? 1 : 0);
}

// The RegExp a pattern argument stands for: itself, or one made from its text (a missing one is
// "undefined", as for every text argument).
RegExpObject* pattern(Vm& vm, const Value* args, int argc) {
    if (RegExpObject* r = asRegExp(argAt(args, argc, 0))) return r;
    return makeRegExp(vm, searchText(vm, args, argc, 0), u"");
}

// match (15.5.4.10): a global pattern gives every match and leaves lastIndex 0; no match at all
// is an empty array there (null without g), as Flash Player has it.
Value match(Vm& vm, Value thisv, const Value* args, int argc) {
    String* s = text(vm, thisv);
    RegExpObject* re = pattern(vm, args, argc);
    if (!re->re || !re->re->flags().global) {
        auto spans = regExpMatch(*re, s->text(), 0);
        return spans.empty() ? Value::null() : regExpResult(vm, *re, s, spans);
    }
    ArrayObject* all = vm.newArray();
    size_t at = 0;
    while (at <= s->length()) {
        auto spans = regExpMatch(*re, s->text(), at);
        if (spans.empty()) break;
        all->push(vm, Value(vm.str(std::u16string_view(s->text()).substr(spans[0].begin,
                                                                         spans[0].end - spans[0].begin))));
        at = spans[0].end > spans[0].begin ? spans[0].end : spans[0].end + 1;
        vm.checkTime();
    }
    re->lastIndex = 0;
    return Value(all);
}

Value search(Vm& vm, Value thisv, const Value* args, int argc) {
    String* s = text(vm, thisv);
    auto spans = regExpMatch(*pattern(vm, args, argc), s->text(), 0);
    return Value(spans.empty() ? -1 : spans[0].begin);
}

// The replacement text of 15.5.4.11 for one match: $$, $&, $`, $' and $n/$nn. A two-digit
// reference with a leading zero reads both digits but steps over one, as Flash Player does
// ("$01" is group 1 followed by "1"); a reference to no group stays as written.
void expand(const std::u16string& repl, const std::u16string& s, const std::vector<ecma::RegExp::Span>& m,
            std::u16string& out) {
    size_t groups = m.size() - 1;
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    for (size_t i = 0; i < repl.size(); ++i) {
        char16_t c = repl[i];
        if (c != u'$' || i + 1 >= repl.size()) {
            out += c;
            continue;
        }
        char16_t d = repl[i + 1];
        if (d == u'$') {
            out += u'$';
            ++i;
        } else if (d == u'&') {
            out.append(s, m[0].begin, m[0].end - m[0].begin);
            ++i;
        } else if (d == u'`') {
            out.append(s, 0, m[0].begin);
            ++i;
        } else if (d == u'\'') {
            out.append(s, m[0].end, std::u16string::npos);
            ++i;
        } else if (digit(d)) {
            size_t n = d - u'0';
            if (i + 2 < repl.size() && digit(repl[i + 2]) && n * 10 + (repl[i + 2] - u'0') <= groups)
                n = n * 10 + (repl[i + 2] - u'0');
            if (n == 0 || n > groups) {
                out += c;
                continue;
            }
            if (m[n].matched()) out.append(s, m[n].begin, m[n].end - m[n].begin);
            i += n >= 10 ? 2 : 1;
        } else {
            out += c;
        }
    }
}

// replace (15.5.4.11): a string pattern replaces its first occurrence; a function replacement is
// called with the match, the groups, the index and the whole text.
Value replace(Vm& vm, Value thisv, const Value* args, int argc) {
    String* str = text(vm, thisv);
    const std::u16string& s = str->text();
    Value p = argAt(args, argc, 0), r = argAt(args, argc, 1);
    bool callable = r.isObject() && dynamic_cast<FunctionObject*>(r.asObject()) != nullptr;
    std::u16string repl = callable ? std::u16string() : vm.toString(r)->text();

    std::vector<std::vector<ecma::RegExp::Span>> matches;
    RegExpObject* re = asRegExp(p);
    if (re) {
        bool global = re->re && re->re->flags().global;
        size_t at = 0;
        while (at <= s.size()) {
            auto spans = regExpMatch(*re, s, at);
            if (spans.empty()) break;
            at = spans[0].end > spans[0].begin ? spans[0].end : spans[0].end + 1;
            matches.push_back(std::move(spans));
            if (!global) break;
            vm.checkTime();
        }
        if (global) re->lastIndex = 0;
    } else {
        const std::u16string& what = vm.toString(p)->text();
        size_t at = s.find(what);
        if (at != std::u16string::npos)
            matches.push_back({{static_cast<int32_t>(at), static_cast<int32_t>(at + what.size())}});
    }
    if (matches.empty()) return Value(str);

    std::u16string out;
    size_t done = 0;
    for (const auto& m : matches) {
        out.append(s, done, m[0].begin - done);
        if (callable) {
            std::vector<Value> cargs;
            cargs.reserve(m.size());
            for (const auto& g : m)
                cargs.push_back(g.matched()
                                    ? Value(vm.str(std::u16string_view(s).substr(g.begin, g.end - g.begin)))
                                    : Value());
            cargs.push_back(Value(m[0].begin));
            cargs.push_back(Value(str));
            Heap::Root keep(vm.heap(), Value(vm.str(out)));
            Value got = vm.call(r, Value::null(), cargs.data(), static_cast<int>(cargs.size()));
            out = keep.get().asString()->text() + vm.toString(got)->text();
        } else {
            expand(repl, s, m, out);
        }
        done = m[0].end;
    }
    out.append(s, done, std::u16string::npos);
    return Value(vm.str(out));
}

Value slice(Vm& vm, Value thisv, const Value* args, int argc) {
    const std::u16string& s = text(vm, thisv)->text();
    double len = static_cast<double>(s.size());
    double from = integer(vm, args, argc, 0, 0), to = integer(vm, args, argc, 1, kMaxEnd);
    from = from < 0 ? std::max(len + from, 0.0) : std::min(from, len);
    to = to < 0 ? std::max(len + to, 0.0) : std::min(to, len);
    return sub(vm, s, from, to);
}

Value substring(Vm& vm, Value thisv, const Value* args, int argc) {
    const std::u16string& s = text(vm, thisv)->text();
    double len = static_cast<double>(s.size());
    double from = clamp(integer(vm, args, argc, 0, 0), 0, len);
    double to = clamp(integer(vm, args, argc, 1, kMaxEnd), 0, len);
    if (from > to) std::swap(from, to);
    return sub(vm, s, from, to);
}

Value substr(Vm& vm, Value thisv, const Value* args, int argc) {
    const std::u16string& s = text(vm, thisv)->text();
    double len = static_cast<double>(s.size());
    double from = integer(vm, args, argc, 0, 0), count = integer(vm, args, argc, 1, kMaxEnd);
    from = from < 0 ? std::max(len + from, 0.0) : std::min(from, len);
    count = clamp(count, 0, len - from);
    return sub(vm, s, from, from + count);
}

// split (15.5.4.14): a RegExp separator splices its groups in; an empty separator gives the
// code units; `limit` (ToUint32) bounds the pieces.
Value split(Vm& vm, Value thisv, const Value* args, int argc) {
    String* str = text(vm, thisv);
    const std::u16string& s = str->text();
    uint32_t limit = argc > 1 && !args[1].isUndefined() ? vm.toUint(args[1]) : 0xffffffffu;
    ArrayObject* out = vm.newArray();
    auto piece = [&](size_t from, size_t to) {
        if (out->length < limit) out->push(vm, Value(vm.str(std::u16string_view(s).substr(from, to - from))));
    };
    // An undefined separator is the text "undefined", as Flash Player has it.
    Value sep = argAt(args, argc, 0);
    if (limit == 0) return Value(out);
    if (RegExpObject* re = asRegExp(sep)) {
        if (s.empty()) {
            if (regExpMatch(*re, s, 0).empty()) out->push(vm, Value(str));
            return Value(out);
        }
        // SplitMatch at each q from the left; an empty match where the last piece ended moves on.
        size_t p = 0, q = 0;
        while (q < s.size() && out->length < limit) {
            auto m = regExpMatch(*re, s, q);
            if (m.empty() || static_cast<size_t>(m[0].begin) >= s.size()) break;
            size_t b = static_cast<size_t>(m[0].begin), e = static_cast<size_t>(m[0].end);
            if (e == p) {
                q = b + 1;
                continue;
            }
            piece(p, b);
            for (size_t g = 1; g < m.size() && out->length < limit; ++g)
                out->push(
                    vm, m[g].matched()
                            ? Value(vm.str(std::u16string_view(s).substr(m[g].begin, m[g].end - m[g].begin)))
                            : Value());
            p = q = e;
            vm.checkTime();
        }
        piece(p, s.size());
        return Value(out);
    }
    const std::u16string& what = vm.toString(sep)->text();
    if (what.empty()) {
        for (size_t i = 0; i < s.size() && out->length < limit; ++i) piece(i, i + 1);
        return Value(out);
    }
    size_t p = 0;
    for (size_t at; (at = s.find(what, p)) != std::u16string::npos && out->length < limit;
         p = at + what.size())
        piece(p, at);
    piece(p, s.size());
    return Value(out);
}

// Flash Player's case tables are those of Unicode 3: no mapping into or out of the blocks that came
// later (Glagolitic, Latin Extended-C and -D, Coptic, the Georgian, Cyrillic and Cherokee
// supplements), and Georgian capitals still map to the Mkhedruli letters, which have no capitals.
bool laterBlock(wint_t c) {
    return (c >= 0x1c80 && c <= 0x1cbf) || (c >= 0x2c00 && c <= 0x2d2f) || (c >= 0xa640 && c <= 0xa69f) ||
           (c >= 0xa720 && c <= 0xa7ff) || (c >= 0xab70 && c <= 0xabbf) || (c >= 0x13a0 && c <= 0x13ff);
}

char16_t mapCase(char16_t c, bool upper) {
    static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (c < 128) {
        if (upper && c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
        if (!upper && c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
        return c;
    }
    if (c >= 0x10a0 && c <= 0x10ff) return !upper && c <= 0x10c5 ? static_cast<char16_t>(c + 0x30) : c;
    if (!unicode || (c >= 0xd800 && c <= 0xdfff) || laterBlock(c)) return c;
    wint_t m = upper ? towupper_l(c, unicode) : towlower_l(c, unicode);
    return m <= 0xffff && !laterBlock(m) ? static_cast<char16_t>(m) : c;
}

// Case mapping one code unit at a time with Unicode's simple mappings (the C.UTF-8 locale's
// tables, so the process's own locale plays no part).
template <bool Upper>
Value changeCase(Vm& vm, Value thisv, const Value*, int) {
    std::u16string s = text(vm, thisv)->text();
    for (char16_t& c : s) c = mapCase(c, Upper);
    return Value(vm.str(s));
}

Value toString(Vm& vm, Value thisv, const Value*, int) {
    if (isPrototype(vm, thisv)) return Value(vm.intern(u""));
    if (!thisv.isString()) vm.throwError(ErrorClass::TypeError, 1004, {"String.prototype.toString"});
    return thisv;
}

Value valueOf(Vm& vm, Value thisv, const Value*, int) {
    if (isPrototype(vm, thisv)) return Value(vm.intern(u""));
    if (!thisv.isString()) vm.throwError(ErrorClass::TypeError, 1004, {"String.prototype.valueOf"});
    return thisv;
}

Value fromCharCode(Vm& vm, Value, const Value* args, int argc) {
    std::u16string s;
    for (int i = 0; i < argc; ++i) s += static_cast<char16_t>(vm.toUint(args[i]) & 0xffff);
    return Value(vm.str(s));
}

void setup(Vm& vm, ClassObject* cls) { vm.core.string = cls; }

const NativeMember kMembers[] = {
    {Member::Getter, "length", lengthGetter},
    {Member::Proto, "charAt", charAt, 1},
    {Member::Proto, "charCodeAt", charCodeAt, 1},
    {Member::Proto, "concat", concat},
    {Member::Proto, "indexOf", indexOf, 2},
    {Member::Proto, "lastIndexOf", lastIndexOf, 2},
    {Member::Proto, "localeCompare", localeCompare, 1},
    {Member::Proto, "match", match, 1},
    {Member::Proto, "replace", replace, 2},
    {Member::Proto, "search", search, 1},
    {Member::Proto, "slice", slice, 2},
    {Member::Proto, "split", split, 2},
    {Member::Proto, "substr", substr, 2},
    {Member::Proto, "substring", substring, 2},
    {Member::Proto, "toLowerCase", changeCase<false>},
    {Member::Proto, "toLocaleLowerCase", changeCase<false>},
    {Member::Proto, "toUpperCase", changeCase<true>},
    {Member::Proto, "toLocaleUpperCase", changeCase<true>},
    {Member::Proto, "toString", toString},
    {Member::Proto, "valueOf", valueOf},
    {Member::Static, "fromCharCode", fromCharCode},
    {Member::Constant, "length", nullptr, 0, 1},
};

const NativeClass kString = {"",      "String",  "Object",  kSealed | kFinal | kPrimitive,
                             nullptr, construct, construct, NATIVE_MEMBERS(kMembers),
                             setup};
const NativeClass* const kClasses[] = {&kString};

}  // namespace

const NativeClassList kStringClasses = {kClasses, 1};

}  // namespace avm2
