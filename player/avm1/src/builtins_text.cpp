// TextFormat and the text field methods that read and write it.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "builtins.h"

namespace avm1 {

namespace {

// In the order of the constructor's parameters, then the rest, with the type each keeps: a
// value written is converted to it (null stays null: the format leaves that attribute as it
// is); an align that is none of the four is ignored. Integers are 32-bit (ToInt32: NaN is 0),
// the colour unsigned (ToUint32); a margin, indent or leading written to the field is at least
// 0, though the constructor keeps a negative one.
enum class Kind { Text, Integer, Margin, Color, Number, Boolean, Align, List, Display };
const struct {
    const char* name;
    Kind kind;
} kFormat[] = {
    {"font", Kind::Text},         {"size", Kind::Integer},         {"color", Kind::Color},
    {"bold", Kind::Boolean},      {"italic", Kind::Boolean},       {"underline", Kind::Boolean},
    {"url", Kind::Text},          {"target", Kind::Text},          {"align", Kind::Align},
    {"leftMargin", Kind::Margin}, {"rightMargin", Kind::Margin},   {"indent", Kind::Margin},
    {"leading", Kind::Margin},    {"blockIndent", Kind::Margin},   {"bullet", Kind::Boolean},
    {"kerning", Kind::Boolean},   {"letterSpacing", Kind::Number}, {"tabStops", Kind::List},
    {"display", Kind::Display},
};
constexpr size_t kFields = std::size(kFormat);
constexpr size_t kConstructorParams = 13;

// The values live in an object kept as the format's primitive; each field is an enumerable
// accessor on the format.
Object* store(const Value& self) {
    Object* o = self.asObject();
    return o ? o->primitive.asObject() : nullptr;
}

template <size_t I>
Value fieldGet(Vm& vm, const Value& self, const Args&) {
    Object* st = store(self);
    return st ? vm.get(st, kFormat[I].name) : Value();
}

Value convert(Vm& vm, Kind kind, const Value& v, const Value& old, bool fromConstructor = false) {
    if (v.isNullish()) return kind == Kind::Align ? old : Value::null();  // an align stays
    switch (kind) {
    case Kind::Text: return Value(vm.toString(v));
    case Kind::Integer: return Value(static_cast<double>(toInt32(vm.toNumber(v))));
    case Kind::Margin: {
        double n = toInt32(vm.toNumber(v));
        return Value(fromConstructor ? n : std::max(0.0, n));
    }
    case Kind::Color: return Value(static_cast<double>(toUint32(vm.toNumber(v))));
    case Kind::Number: return Value(vm.toNumber(v));
    case Kind::Boolean: return Value(vm.toBoolean(v));
    case Kind::Align:
    case Kind::Display: {
        std::string t = vm.toString(v).str();
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        static const std::vector<std::string> kAligns = {"left", "center", "right", "justify"};
        static const std::vector<std::string> kDisplays = {"block", "inline", "none"};
        const auto& allowed = kind == Kind::Align ? kAligns : kDisplays;
        return std::find(allowed.begin(), allowed.end(), t) != allowed.end() ? Value(Str(t)) : old;
    }
    case Kind::List: return v.isObject() ? v : Value::null();
    }
    return Value::null();
}

template <size_t I>
Value fieldSet(Vm& vm, const Value& self, const Args& a) {
    Object* st = store(self);
    if (st) vm.set(st, kFormat[I].name, convert(vm, kFormat[I].kind, a[0], vm.get(st, kFormat[I].name)));
    return Value();
}

template <size_t... I>
void makeAccessors(Vm& vm, std::vector<Object*>& out, std::index_sequence<I...>) {
    (out.push_back(vm.newNative(fieldGet<I>)), ...);
    (out.push_back(vm.newNative(fieldSet<I>)), ...);
}

// A format with every field null but display ("block"), then the values given.
Object* makeFormat(Vm& vm, Object* o) {
    Builtins& b = vm.builtins();
    if (b.textFormatAccessors.empty())
        makeAccessors(vm, b.textFormatAccessors, std::make_index_sequence<kFields>());
    Object* st = vm.newObject();
    st->setProto(nullptr);
    o->primitive = Value(st);
    for (size_t i = 0; i < kFields; ++i) {
        vm.set(st, kFormat[i].name, kFormat[i].kind == Kind::Display ? Value("block") : Value::null());
        Property* p = o->props().find(kFormat[i].name, true);
        if (!p) p = &o->props().insert(kFormat[i].name);
        p->getter = b.textFormatAccessors[i];
        p->setter = b.textFormatAccessors[kFields + i];
        p->flags = 0;
    }
    return o;
}

Value textFormatCtor(Vm& vm, const Value& s, const Args& a) {
    Object* o = s.asObject();
    if (!o) return Value();
    makeFormat(vm, o);
    Object* st = store(Value(o));
    for (size_t i = 0; i < kConstructorParams && i < a.size(); ++i)
        vm.set(st, kFormat[i].name, convert(vm, kFormat[i].kind, a[i], vm.get(st, kFormat[i].name), true));
    return Value();
}

Value formatObject(Vm& vm, const TextFormatFields& fields) {
    Object* o = vm.newObject();
    o->setProto(vm.builtins().textFormatProto);
    makeFormat(vm, o);
    for (const auto& [name, value] : fields) vm.set(o, name, value);
    return Value(o);
}

TextFormatFields formatFields(Vm& vm, const Value& v) {
    TextFormatFields out;
    Object* o = v.asObject();
    if (!o) return out;
    for (const auto& f : kFormat)
        if (f.kind != Kind::Display) out.emplace_back(Str(f.name), vm.get(o, f.name));
    return out;
}

Clip* field(Vm& vm, const Value& s) {
    Clip* c = vm.clipOf(s);
    return c && c->kind() == ClipKind::TextField ? c : nullptr;
}

size_t index(Vm& vm, const Value& v) {
    double d = vm.toNumber(v);
    if (!(d > 0)) return 0;
    return d >= static_cast<double>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                         : static_cast<size_t>(d);
}

// getTextFormat(), (i) one character, (begin, end).
Value tfGetTextFormat(Vm& vm, const Value& s, const Args& a) {
    Clip* c = field(vm, s);
    if (!c) return Value();
    size_t begin = 0, end = std::numeric_limits<int32_t>::max();
    if (a.size() >= 1 && !a[0].isUndefined()) {
        begin = index(vm, a[0]);
        end = a.size() >= 2 && !a[1].isUndefined() ? index(vm, a[1]) : begin + 1;
    }
    return formatObject(vm, c->textFormat(begin, end));
}

// setTextFormat(format), (i, format) one character, (begin, end, format).
Value tfSetTextFormat(Vm& vm, const Value& s, const Args& a) {
    Clip* c = field(vm, s);
    if (!c || a.size() == 0) return Value();
    size_t begin = 0, end = std::numeric_limits<int32_t>::max();
    if (a.size() == 2) {
        begin = index(vm, a[0]);
        end = begin + 1;
    } else if (a.size() >= 3) {
        begin = index(vm, a[0]);
        end = index(vm, a[1]);
    }
    c->setTextFormat(begin, end, formatFields(vm, a[std::min<size_t>(a.size(), 3) - 1]));
    return Value();
}

Value tfGetNewTextFormat(Vm& vm, const Value& s, const Args&) {
    Clip* c = field(vm, s);
    return c ? formatObject(vm, c->newTextFormat()) : Value();
}

Value tfSetNewTextFormat(Vm& vm, const Value& s, const Args& a) {
    if (Clip* c = field(vm, s)) c->setNewTextFormat(formatFields(vm, a[0]));
    return Value();
}

// replaceText(begin, end, text): a range that ends before it begins replaces nothing; a missing
// text is the text of undefined.
Value tfReplaceText(Vm& vm, const Value& s, const Args& a) {
    Clip* c = field(vm, s);
    if (!c) return Value();
    size_t begin = index(vm, a[0]), end = index(vm, a[1]);
    if (end >= begin) c->replaceText(begin, end, vm.toString(a[2]));
    return Value();
}

// replaceSel(text) replaces the selection, or puts the text at the caret.
Value tfReplaceSel(Vm& vm, const Value& s, const Args& a) {
    if (Clip* c = field(vm, s)) c->replaceSel(vm.toString(a[0]));
    return Value();
}

}  // namespace

void Builtins::installText() {
    textFormatProto = vm.newObject();
    ctor("TextFormat", textFormatCtor, textFormatProto, false);
    vm.method(textFieldProto, "getTextFormat", tfGetTextFormat);
    vm.method(textFieldProto, "setTextFormat", tfSetTextFormat);
    vm.method(textFieldProto, "getNewTextFormat", tfGetNewTextFormat);
    vm.method(textFieldProto, "setNewTextFormat", tfSetNewTextFormat);
    vm.method(textFieldProto, "replaceSel", tfReplaceSel);
    if (vm.swfVersion() >= 7) vm.method(textFieldProto, "replaceText", tfReplaceText);
}

}  // namespace avm1
