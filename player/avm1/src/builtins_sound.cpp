// Sound: the volume, pan and transform of a clip's sounds. The player plays no audio, so the
// settings are kept for the movie to read back, shared by every Sound of the same clip.
#include <cmath>

#include "builtins.h"
#include "interpreter.h"

namespace avm1 {

namespace {

// The settings of the clip a Sound object was made for, by the clip's path kept in the object
// ("" for the whole movie); nothing for an object that no Sound constructor made.
Builtins::SoundSettings* settings(Vm& vm, const Value& self) {
    Object* o = self.asObject();
    if (!o || !o->primitive.isString()) return nullptr;
    return &vm.builtins().sounds[o->primitive.asString().str()];
}

Value soundCtor(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o) return Value();
    Clip* c = a.size() > 0 ? vm.clipOf(a[0]) : nullptr;
    o->primitive = Value(c ? vm.targetPath(c) : Str());
    return Value();
}

// Volume and pan are integers (cut toward zero, a missing one is 0), kept out of range too.
int integerArg(Vm& vm, const Args& a) {
    double v = a.size() > 0 ? vm.toNumber(a[0]) : 0;
    return std::isfinite(v) ? toInt32(v) : 0;
}

// getVolume/setVolume and getPan/setPan: one integer setting each.
template <int Builtins::SoundSettings::*Field>
Value getSetting(Vm& vm, const Value& self, const Args&) {
    auto* s = settings(vm, self);
    return s ? Value(s->*Field) : Value();
}
template <int Builtins::SoundSettings::*Field>
Value setSetting(Vm& vm, const Value& self, const Args& a) {
    if (auto* s = settings(vm, self)) s->*Field = integerArg(vm, a);
    return Value();
}

const char* const kChannels[4] = {"ll", "lr", "rl", "rr"};

Value sGetTransform(Vm& vm, const Value& self, const Args&) {
    auto* s = settings(vm, self);
    if (!s) return Value();
    Object* t = vm.newObject();
    for (int i = 0; i < 4; ++i) vm.set(t, kChannels[i], Value(s->transform[i]));
    return Value(t);
}

// setTransform({ll, lr, rl, rr}): the members given change, the others stay.
Value sSetTransform(Vm& vm, const Value& self, const Args& a) {
    auto* s = settings(vm, self);
    Object* t = a.size() > 0 ? a[0].asObject() : nullptr;
    if (!s || !t) return Value();
    for (int i = 0; i < 4; ++i) {
        Value v = vm.get(t, kChannels[i]);
        if (!v.isUndefined()) s->transform[i] = toInt32(vm.toNumber(v));
    }
    return Value();
}

// attachSound, start and loadSound: this player has no sound.
Value silent(Vm& vm, const Value&, const Args&) {
    vm.host().unsupported("Sound.attachSound, start and loadSound: this player plays no sound");
    return Value();
}

}  // namespace

void Builtins::installSound() {
    Object* proto = vm.newObject();
    ctor("Sound", soundCtor, proto, false);
    struct {
        const char* name;
        NativeFn fn;
    } methods[] = {
        {"getVolume", getSetting<&SoundSettings::volume>},
        {"setVolume", setSetting<&SoundSettings::volume>},
        {"getPan", getSetting<&SoundSettings::pan>},
        {"setPan", setSetting<&SoundSettings::pan>},
        {"getTransform", sGetTransform},
        {"setTransform", sSetTransform},
        {"attachSound", silent},
        {"start", silent},
        {"stop", nothing},
    };
    for (auto& m : methods) vm.method(proto, m.name, m.fn);
    // Flash Player 6 added loading
    vm.method(proto, "loadSound", silent, DontEnum | OnlySwf6);
    vm.method(proto, "getBytesLoaded", nothing, DontEnum | OnlySwf6);
    vm.method(proto, "getBytesTotal", nothing, DontEnum | OnlySwf6);
}

}  // namespace avm1
