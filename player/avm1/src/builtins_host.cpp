// The classes that reach out of the movie: SharedObject, LocalConnection, XMLSocket,
// MovieClipLoader, PrintJob, ContextMenu, ContextMenuItem, Accessibility, updateAfterEvent,
// and the media classes (Camera, Microphone, NetConnection, NetStream, Video).
// The player keeps no files, opens no sockets, prints nothing and loads no clips, so each has
// the members a movie expects and answers as a player where the request went nowhere.
#include "builtins.h"
#include "interpreter.h"

namespace avm1 {

namespace {

Value yes(Vm&, const Value&, const Args&) { return Value(true); }
Value no(Vm&, const Value&, const Args&) { return Value(false); }
Value zero(Vm&, const Value&, const Args&) { return Value(0); }

void methods(Vm& vm, Object* o, std::initializer_list<std::pair<const char*, NativeFn>> list,
             uint16_t flags = DontEnum) {
    for (auto& [name, fn] : list) vm.method(o, name, fn, flags);
}

// SharedObject.getLocal(name): one object per name for the run, with an empty data object;
// nothing is written anywhere, so flush succeeds and the size is 0.
Value soGetLocal(Vm& vm, const Value&, const Args& a) {
    Builtins& b = vm.builtins();
    std::string name = a.size() > 0 ? vm.toString(a[0]).str() : std::string();
    Object*& so = b.sharedObjects[name];
    if (!so) {
        so = vm.newObject();
        so->setProto(b.sharedObjectProto);
        vm.set(so, "data", Value(vm.newObject()));
    }
    return Value(so);
}

Value soClear(Vm& vm, const Value& self, const Args&) {
    if (Object* o = self.asObject()) vm.set(o, "data", Value(vm.newObject()));
    return Value();
}

// ContextMenu(onSelect): every built-in item shown, no custom items.
const char* const kBuiltInItems[] = {"forward_back", "loop",   "play", "print",
                                     "quality",      "rewind", "save", "zoom"};

void fillMenu(Vm& vm, Object* menu, const Value& onSelect, Object* items, Object* custom) {
    Object* builtIn = vm.newObject();
    for (const char* n : kBuiltInItems) vm.set(builtIn, n, items ? vm.get(items, n) : Value(true));
    vm.set(menu, "builtInItems", Value(builtIn));
    vm.set(menu, "customItems", Value(custom ? custom : vm.newArray()));
    vm.set(menu, "onSelect", onSelect);
}

Value cmCtor(Vm& vm, const Value& self, const Args& a) {
    if (Object* o = self.asObject()) fillMenu(vm, o, a.size() > 0 ? a[0] : Value(), nullptr, nullptr);
    return Value();
}

Value cmHideBuiltIns(Vm& vm, const Value& self, const Args&) {
    Object* o = self.asObject();
    Object* items = o ? vm.get(o, "builtInItems").asObject() : nullptr;
    if (items)
        for (const char* n : kBuiltInItems) vm.set(items, n, Value(false));
    return Value();
}

// copy(): a new menu with the same built-in settings and a new list of the same custom items.
// A new object with the prototype of `o` (copy() keeps the kind of a subclass's object).
Object* sameKind(Vm& vm, Object* o) {
    Object* copy = vm.newObject();
    copy->setProto(o->proto());
    return copy;
}

Value cmCopy(Vm& vm, const Value& self, const Args&) {
    Object* o = self.asObject();
    if (!o) return Value();
    Object* copy = sameKind(vm, o);
    std::vector<Value> custom;
    if (Object* list = vm.get(o, "customItems").asObject()) {
        double n = vm.toNumber(vm.get(list, "length"));
        for (int i = 0; i < n && i < 65536; ++i) custom.push_back(vm.get(list, Str(std::to_string(i))));
    }
    fillMenu(vm, copy, vm.get(o, "onSelect"), vm.get(o, "builtInItems").asObject(), vm.newArray(custom));
    return Value(copy);
}

// ContextMenuItem(caption, onSelect, separatorBefore = false, enabled = true, visible = true).
void fillItem(Vm& vm, Object* o, const Value* v) {
    vm.set(o, "caption", v[0]);
    vm.set(o, "onSelect", v[1]);
    vm.set(o, "separatorBefore", Value(v[2].isUndefined() ? false : vm.toBoolean(v[2])));
    vm.set(o, "enabled", Value(v[3].isUndefined() ? true : vm.toBoolean(v[3])));
    vm.set(o, "visible", Value(v[4].isUndefined() ? true : vm.toBoolean(v[4])));
}

Value cmiCtor(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o) return Value();
    Value v[5];
    for (size_t i = 0; i < 5 && i < a.size(); ++i) v[i] = a[i];
    fillItem(vm, o, v);
    return Value();
}

Value cmiCopy(Vm& vm, const Value& self, const Args&) {
    Object* o = self.asObject();
    if (!o) return Value();
    Object* copy = sameKind(vm, o);
    Value v[5] = {vm.get(o, "caption"), vm.get(o, "onSelect"), vm.get(o, "separatorBefore"),
                  vm.get(o, "enabled"), vm.get(o, "visible")};
    fillItem(vm, copy, v);
    return Value(copy);
}

// MovieClipLoader: a broadcaster that starts with itself as a listener; getProgress reads the
// target's bytes.
Value mclCtor(Vm& vm, const Value& self, const Args&) {
    Object* o = self.asObject();
    if (!o) return Value();
    vm.builtins().makeBroadcaster(o);
    if (Object* list = vm.get(o, "_listeners").asObject()) vm.set(list, "0", self);
    return Value();
}

Value mclGetProgress(Vm& vm, const Value&, const Args& a) {
    Object* p = vm.newObject();
    Value target = a.size() > 0 ? a[0] : Value();
    const std::pair<const char*, const char*> fields[] = {{"bytesLoaded", "getBytesLoaded"},
                                                          {"bytesTotal", "getBytesTotal"}};
    for (auto& [field, method] : fields) {
        Object* f = vm.getMember(target, method).asObject();
        vm.set(p, field, f ? vm.interpreter().call(f, target, {}) : Value());
    }
    return Value(p);
}

Value lcDomain(Vm&, const Value&, const Args&) { return Value("localhost"); }

Function* klass(Builtins& b, const char* name, NativeFn fn, Object*& proto) {
    proto = b.vm.newObject();
    return b.ctor(name, fn, proto, false);
}

}  // namespace

void Builtins::installHost() {
    Object* proto = nullptr;
    Function* so = klass(*this, "SharedObject", nothing, sharedObjectProto);
    vm.method(so, "getLocal", soGetLocal);
    methods(vm, sharedObjectProto,
            {{"flush", yes}, {"getSize", zero}, {"clear", soClear}, {"close", nothing}});

    klass(*this, "LocalConnection", nothing, proto);
    methods(vm, proto, {{"connect", yes}, {"send", yes}, {"close", nothing}, {"domain", lcDomain}});

    klass(*this, "XMLSocket", nothing, proto);
    methods(
        vm, proto,
        {{"connect", no}, {"send", nothing}, {"close", nothing}, {"onData", nothing}, {"onXML", nothing}});

    klass(*this, "MovieClipLoader", mclCtor, proto);
    methods(vm, proto, {{"loadClip", yes}, {"unloadClip", no}, {"getProgress", mclGetProgress}});

    klass(*this, "PrintJob", nothing, proto);  // its methods came with Flash Player 7
    methods(vm, proto, {{"start", no}, {"addPage", no}, {"send", nothing}}, DontEnum | OnlySwf7);

    klass(*this, "ContextMenu", cmCtor, proto);
    methods(vm, proto, {{"hideBuiltInItems", cmHideBuiltIns}, {"copy", cmCopy}});
    klass(*this, "ContextMenuItem", cmiCtor, proto);
    methods(vm, proto, {{"copy", cmiCopy}});

    // No camera, no microphone, no streams: get() finds no device and connect() fails.
    for (const char* device : {"Camera", "Microphone"}) {
        Function* c = klass(*this, device, nothing, proto);
        vm.method(c, "get", nothing);
    }
    klass(*this, "NetConnection", nothing, proto);
    methods(vm, proto, {{"connect", no}, {"close", nothing}});
    klass(*this, "NetStream", nothing, proto);
    methods(vm, proto,
            {{"play", nothing},
             {"pause", nothing},
             {"seek", nothing},
             {"close", nothing},
             {"setBufferTime", nothing}});
    klass(*this, "Video", nothing, proto);
    methods(vm, proto, {{"attachVideo", nothing}, {"clear", nothing}});

    Object* access = vm.newObject();
    vm.define(vm.global(), "Accessibility", Value(access), DontEnum);
    methods(vm, access, {{"isActive", no}, {"updateProperties", nothing}}, DontEnum | OnlySwf6);
    vm.method(vm.global(), "updateAfterEvent", nothing);
}

}  // namespace avm1
