// TextFormat and the text field methods that read and write it.
#include <algorithm>
#include <iterator>
#include <limits>

#include "builtins.h"

namespace avm1 {

namespace {

// In the order of the constructor's parameters, then the rest.
const char* const kFormatNames[] = {"font",   "size",       "color",       "bold",   "italic",
                                    "underline", "url",     "target",      "align",  "leftMargin",
                                    "rightMargin", "indent", "leading",    "blockIndent", "bullet",
                                    "kerning", "letterSpacing", "tabStops"};
constexpr size_t kConstructorParams = 13;

Value textFormatCtor(Vm& vm, const Value& s, const Args& a) {
    Object* o = s.asObject();
    if (!o) return Value();
    for (size_t i = 0; i < std::size(kFormatNames); ++i)
        vm.set(o, kFormatNames[i], i < kConstructorParams && i < a.size() ? a[i] : Value::null());
    return Value();
}

Value formatObject(Vm& vm, const TextFormatFields& fields) {
    Object* o = vm.newObject();
    o->setProto(vm.builtins().textFormatProto);
    for (const char* n : kFormatNames) vm.set(o, n, Value::null());
    for (const auto& [name, value] : fields) vm.set(o, name, value);
    return Value(o);
}

TextFormatFields formatFields(Vm& vm, const Value& v) {
    TextFormatFields out;
    Object* o = v.asObject();
    if (!o) return out;
    for (const char* n : kFormatNames) out.emplace_back(Str(n), vm.get(o, n));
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

}  // namespace

void Builtins::installText() {
    textFormatProto = vm.newObject();
    ctor("TextFormat", textFormatCtor, textFormatProto, false);
    vm.method(textFieldProto, "getTextFormat", tfGetTextFormat);
    vm.method(textFieldProto, "setTextFormat", tfSetTextFormat);
    vm.method(textFieldProto, "getNewTextFormat", tfGetNewTextFormat);
    vm.method(textFieldProto, "setNewTextFormat", tfSetNewTextFormat);
}

}  // namespace avm1
