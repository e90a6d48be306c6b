// The player's numbered built-ins: ASnative(category, index) hands out a native by its number,
// ASSetNative and ASSetNativeAccessor attach numbered natives to an object by name, and
// ASnew (ASnative(2, 0)) tells a function whether `new` called it.
#include "builtins.h"
#include "interpreter.h"

namespace avm1 {

void Builtins::numbered(uint16_t category, std::initializer_list<NativeFn> fns) {
    uint32_t index = 0;
    for (NativeFn fn : fns) numberedNatives[(static_cast<uint32_t>(category) << 16) | index++] = fn;
}

// A fresh function object for the native, or null if there is none of that number. The numbers
// are taken as 32-bit integers (so NaN is 0).
Function* Builtins::nativeByNumber(double category, double index) {
    int32_t c = toInt32(category), i = toInt32(index);
    if (c < 0 || c > 0xFFFF || i < 0 || i > 0xFFFF) return nullptr;
    auto it = numberedNatives.find((static_cast<uint32_t>(c) << 16) | static_cast<uint32_t>(i));
    if (it != numberedNatives.end()) return vm.newNative(it->second);
    auto d = numberedDefaults.find(static_cast<uint16_t>(c));
    return d == numberedDefaults.end() ? nullptr : vm.newNative(d->second);
}

static Value gASnative(Vm& vm, const Value&, const Args& a) {
    if (a.size() != 2) return Value();
    Function* f = vm.builtins().nativeByNumber(vm.toNumber(a[0]), vm.toNumber(a[1]));
    return f ? Value(static_cast<Object*>(f)) : Value();
}

// The names of ASSetNative: comma-separated, empty ones skipped. A leading 6 to 9, or 10, limits
// the name to movies of at least that version; a leading 1 otherwise is dropped; other digits
// stay part of the name.
static void forEachNativeName(const std::string& list, const std::function<void(const Str&, uint16_t)>& f) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string_view name(list.data() + start, comma - start);
        start = comma + 1;
        uint16_t flags = 0;
        if (name.size() > 1 && name[0] >= '6' && name[0] <= '9') {
            static const uint16_t kVersion[] = {OnlySwf6, OnlySwf7, OnlySwf8, OnlySwf9};
            flags = kVersion[name[0] - '6'];
            name.remove_prefix(1);
        } else if (name.size() > 2 && name[0] == '1' && name[1] == '0') {
            flags = OnlySwf10;
            name.remove_prefix(2);
        } else if (name.size() > 1 && name[0] == '1') {
            name.remove_prefix(1);
        }
        if (!name.empty()) f(Str(name), flags);
    }
}

// ASSetNative(object, category, names[, firstIndex]): object[name] = ASnative(category, index++).
// A property the object has already keeps its place and flags.
static Value gASSetNative(Vm& vm, const Value&, const Args& a) {
    Object* o = a[0].asObject();
    if (!o || a.size() < 3) return Value();
    double category = vm.toNumber(a[1]);
    double index = a.size() > 3 ? vm.toNumber(a[3]) : 0;
    std::string names = vm.toString(a[2]).str();
    forEachNativeName(names, [&](const Str& name, uint16_t flags) {
        Function* f = vm.builtins().nativeByNumber(category, index++);
        if (!f) return;
        Property* p = o->props().find(name, vm.caseSensitive());
        if (!p) {
            p = &o->props().insert(name);
            p->flags = flags;
        }
        p->value = Value(static_cast<Object*>(f));
        p->getter = p->setter = nullptr;
    });
    return Value();
}

// ASSetNativeAccessor(object, category, names[, firstIndex]): each name gets the getter
// ASnative(category, index) and the setter ASnative(category, index + 1).
static Value gASSetNativeAccessor(Vm& vm, const Value&, const Args& a) {
    Object* o = a[0].asObject();
    if (!o || a.size() < 3) return Value();
    double category = vm.toNumber(a[1]);
    double index = a.size() > 3 ? vm.toNumber(a[3]) : 0;
    std::string names = vm.toString(a[2]).str();
    forEachNativeName(names, [&](const Str& name, uint16_t flags) {
        Function* getter = vm.builtins().nativeByNumber(category, index);
        Function* setter = vm.builtins().nativeByNumber(category, index + 1);
        index += 2;
        if (!getter) return;
        Property* p = o->props().find(name, vm.caseSensitive());
        if (!p) {
            p = &o->props().insert(name);
            p->flags = flags;
        }
        p->getter = getter;
        p->setter = setter;
    });
    return Value();
}

// True inside a script function that `new` called; natives in between do not count.
static Value gASnew(Vm& vm, const Value&, const Args&) {
    Frame* f = vm.interpreter().current;
    return Value(f && f->constructing);
}

void Builtins::installNative() {
    Object* g = vm.global();
    vm.method(g, "ASnative", gASnative);
    vm.method(g, "ASSetNative", gASSetNative);
    vm.method(g, "ASSetNativeAccessor", gASSetNativeAccessor);
    numbered(2, {gASnew});
}

}  // namespace avm1
