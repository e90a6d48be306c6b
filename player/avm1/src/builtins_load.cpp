// Loading data: LoadVars and XML (load, sendAndLoad, getBytesLoaded, getBytesTotal) and
// loadVariables, through the player's loader (Host::loadData). A load starts with _bytesLoaded
// 0 and loaded false; when the file came, _bytesLoaded and _bytesTotal hold its size and
// onData(text) runs, when it did not, onData(undefined). The default onData of each class does
// the rest (decode or parseXML, then onLoad).
#include "builtins.h"
#include "interpreter.h"

namespace avm1 {

std::string loadedText(Vm& vm, const std::string& bytes) {
    auto starts = [&](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
    if (starts("\xEF\xBB\xBF")) return toUtf8(toUtf16(std::string_view(bytes).substr(3)));
    if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        const bool little = bytes[0] == '\xFF';
        std::u16string units;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            unsigned lo = static_cast<unsigned char>(bytes[i + (little ? 0 : 1)]);
            unsigned hi = static_cast<unsigned char>(bytes[i + (little ? 1 : 0)]);
            units += static_cast<char16_t>(hi << 8 | lo);
        }
        return toUtf8(units);
    }
    // Without a byte order mark: UTF-8 from SWF 6 on, unless the movie asked for the system's
    // code page, which is Latin-1 here; SWF 5 and earlier always read the code page.
    Value useCodepage;
    if (Object* system = vm.get(vm.global(), "System").asObject())
        useCodepage = vm.get(system, "useCodepage");
    if (vm.swfVersion() >= 6 && !vm.toBoolean(useCodepage)) return toUtf8(toUtf16(bytes));
    std::u16string units;
    for (unsigned char c : bytes) units += static_cast<char16_t>(c);
    return toUtf8(units);
}

namespace {

// The load's own properties stay out of for..in and toString, and delete leaves them.
constexpr uint16_t kLoadState = DontEnum | DontDelete;

// `markStart`: the object shows the load started (loaded false, nothing loaded yet).
bool startLoad(Vm& vm, Object* o, const Str& url, bool markStart) {
    if (markStart) {
        vm.define(o, "_bytesLoaded", Value(0), kLoadState);
        vm.define(o, "_bytesTotal", Value(), kLoadState);
        vm.define(o, "loaded", Value(false), kLoadState);
    }
    vm.pin(o);
    Vm* machine = &vm;
    bool started = vm.host().loadData(url, [machine, o](const std::string* bytes) {
        Vm& vm = *machine;
        vm.unpin(o);
        Value text;
        if (bytes) {
            Value size(static_cast<double>(bytes->size()));
            vm.define(o, "_bytesLoaded", size, kLoadState);
            vm.define(o, "_bytesTotal", size, kLoadState);
            text = Value(Str(loadedText(vm, *bytes)));
        }
        vm.call(vm.get(o, "onData"), Value(o), {text});
    });
    if (!started) {
        vm.unpin(o);
        vm.host().unsupported("loading \"" + url.str() + "\": this player loads no files");
    }
    return true;
}

// load(url): false without a URL.
Value load(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o || a.size() == 0) return Value(false);
    return Value(startLoad(vm, o, vm.toString(a[0]), true));
}

// sendAndLoad(url, target[, method]): the answer goes to the target object. What is sent is
// no part of a local file, so a load of one is a load. LoadVars' tells whether it started.
Value sendAndLoad(Vm& vm, const Value& self, const Args& a) {
    Object* target = a.size() > 1 ? a[1].asObject() : nullptr;
    if (!self.asObject() || !target) return Value(false);
    return Value(startLoad(vm, target, vm.toString(a[0]), true));
}

// XML's answers nothing and leaves the target as it is until the answer comes.
Value xmlSendAndLoad(Vm& vm, const Value& self, const Args& a) {
    Object* target = a.size() > 1 ? a[1].asObject() : nullptr;
    if (self.asObject() && target) startLoad(vm, target, vm.toString(a[0]), false);
    return Value();
}

Value bytesLoaded(Vm& vm, const Value& self, const Args&) {
    Object* o = self.asObject();
    return o ? vm.get(o, "_bytesLoaded") : Value();
}

Value bytesTotal(Vm& vm, const Value& self, const Args&) {
    Object* o = self.asObject();
    return o ? vm.get(o, "_bytesTotal") : Value();
}

}  // namespace

void Builtins::installLoading(Object* proto) {
    struct {
        const char* name;
        NativeFn fn;
    } methods[] = {
        {"load", load},
        {"sendAndLoad", proto == xmlProto ? xmlSendAndLoad : sendAndLoad},
        {"getBytesLoaded", bytesLoaded},
        {"getBytesTotal", bytesTotal},
    };
    for (auto& m : methods) vm.method(proto, m.name, m.fn);
}

void loadVariables(Vm& vm, Clip* target, const Str& url) {
    std::shared_ptr<const ClipPath> path = vm.pathOf(target);
    Vm* machine = &vm;
    bool started = vm.host().loadData(url, [machine, path](const std::string* bytes) {
        Vm& vm = *machine;
        Clip* clip = vm.clipAtPath(*path);
        if (!bytes || !clip) return;
        Object* o = vm.objectFor(clip);
        if (!o) return;
        decodeVariables(vm, o, loadedText(vm, *bytes));
        vm.host().dataLoaded(clip);
    });
    if (!started) vm.host().unsupported("loadVariables(\"" + url.str() + "\"): this player loads no files");
}

}  // namespace avm1
