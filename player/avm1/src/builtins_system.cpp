// System (capabilities, security, the settings flags) and LoadVars.
#include <cmath>

#include "builtins.h"
#include "interpreter.h"

namespace avm1 {

namespace {

// toString: the enumerable properties, functions too, as name=value&... in for-in order,
// escaped as escape() does.
Value lvToString(Vm& vm, const Value& self, const Args&) {
    Object* o = self.asObject();
    if (!o) return Value();
    std::string out;
    for (const Str& name : vm.enumerableKeys(o)) {
        Value v = vm.get(o, name);
        if (!out.empty()) out += '&';
        out += escapeText(name.view());
        out += '=';
        out += escapeText(vm.toString(v).view());
        // Checked after each pair rather than once at the end, so a very large object meets the
        // size check while the text is still being built.
        vm.interpreter().checkTextSize(out.size());
    }
    return Value(out);
}

// Adds to what the object already holds: names that the text lacks keep their values. The result
// is false only when no argument came; lvOnData ignores it.
Value lvDecode(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o) return Value();
    if (a.size() == 0) return Value(false);
    decodeVariables(vm, o, vm.toString(a[0]).str());
    return Value(true);
}

// Hands the enumerable properties to the host as name and text pairs, not escaped here, with the
// address, the target and the method. The result true says that the request was passed on, not
// that it succeeded.
Value lvSend(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o || a.size() == 0) return Value(false);
    std::vector<std::pair<Str, Str>> vars;
    for (const Str& name : vm.enumerableKeys(o)) vars.emplace_back(name, vm.toString(vm.get(o, name)));
    // The method is compared in upper case, so "get" works as "GET"; POST is the default and also
    // what any other word gives.
    std::string method = a.size() > 2 ? vm.toString(a[2]).str() : "POST";
    for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    vm.host().getURL(vm.toString(a[0]), a.size() > 1 ? vm.toString(a[1]) : Str("_self"),
                     method == "GET" ? UrlMethod::Get : UrlMethod::Post, vars);
    return Value(true);
}

// The default onData: decode what came and mark it loaded, then onLoad(true); undefined (a
// failed load) is onLoad(false).
Value lvOnData(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o) return Value();
    bool ok = a.size() > 0 && !a[0].isUndefined();
    if (ok) lvDecode(vm, self, a);
    return dataArrived(vm, o, ok);
}

Value lvCtor(Vm&, const Value&, const Args&) { return Value(); }

}  // namespace

// "a=1&b=2": each pair with a name becomes a property holding text.
void decodeVariables(Vm& vm, Object* o, const std::string& s) {
    // Splits at & first, then at the first = of a pair. "a=1&&b&=5&c=2=3" sets a to "1", b to
    // empty text and c to "2=3"; the empty pair and the one without a name are skipped.
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('&', start);
        if (end == std::string::npos) end = s.size();
        std::string_view pair(s.data() + start, end - start);
        size_t eq = pair.find('=');
        if (!pair.empty() && eq != 0) {
            // Unescaped after the split, so an escaped & or = stays inside its name or value.
            // Without an = sign, substr(0, npos) takes the whole pair as the name.
            std::string name = unescapeText(pair.substr(0, eq));
            std::string value =
                eq == std::string_view::npos ? std::string() : unescapeText(pair.substr(eq + 1));
            vm.set(o, Str(name), Value(value));
        }
        start = end + 1;
    }
}

// The last step of onData for both LoadVars and XML. loaded is set before the call so that an
// onLoad handler can read it, and a failure leaves it as it was. The handler is looked up on the
// object at this moment, so one assigned by the movie is used, with the object as this.
Value dataArrived(Vm& vm, Object* o, bool ok) {
    if (ok) vm.set(o, "loaded", Value(true));
    Value v(ok);
    if (Object* f = vm.get(o, "onLoad").asObject()) vm.interpreter().call(f, Value(o), {v});
    return Value();
}

void Builtins::installSystem() {
    Object* g = vm.global();
    Object* system = vm.newObject();
    vm.define(g, "System", Value(system), DontEnum);
    vm.method(system, "setClipboard", nothing);
    vm.method(system, "showSettings", nothing);
    vm.define(system, "useCodepage", Value(false), DontEnum);
    vm.define(system, "exactSettings", Value(true), DontEnum | OnlySwf6);

    // What the player tells a movie about itself: a desktop player on Windows, as the library
    // is a Windows control.
    Object* caps = vm.newObject();
    vm.define(system, "capabilities", Value(caps), DontEnum);
    struct {
        const char* name;
        Value value;
    } facts[] = {
        {"avHardwareDisable", Value(true)},
        {"hasAccessibility", Value(false)},
        {"hasAudio", Value(true)},
        {"hasAudioEncoder", Value(false)},
        {"hasEmbeddedVideo", Value(false)},
        {"hasIME", Value(false)},
        {"hasMP3", Value(true)},
        {"hasPrinting", Value(false)},
        {"hasScreenBroadcast", Value(false)},
        {"hasScreenPlayback", Value(false)},
        {"hasStreamingAudio", Value(false)},
        {"hasStreamingVideo", Value(false)},
        {"hasVideoEncoder", Value(false)},
        {"isDebugger", Value(false)},
        {"language", Value("en")},
        {"localFileReadDisable", Value(false)},
        {"manufacturer", Value("Macromedia Windows")},
        {"os", Value("Windows XP")},
        {"pixelAspectRatio", Value(1)},
        {"playerType", Value("StandAlone")},
        {"screenColor", Value("color")},
        {"screenDPI", Value(72)},
        {"screenResolutionX", Value(1024)},
        {"screenResolutionY", Value(768)},
        {"version", Value(Str(vm.host().playerVersion()))},
    };
    // The flags leave out DontEnum, unlike the other defines here, so for-in over capabilities
    // lists these facts.
    for (auto& f : facts) vm.define(caps, f.name, f.value, DontDelete | ReadOnly);

    Object* security = vm.newObject();
    vm.define(system, "security", Value(security), DontEnum);
    vm.method(security, "allowDomain", nothing);
    vm.method(security, "allowInsecureDomain", nothing);
    vm.method(security, "loadPolicyFile", nothing);
    vm.define(security, "sandboxType", Value("localTrusted"), DontEnum | OnlySwf8);

    Object* lvProto = vm.newObject();
    ctor("LoadVars", lvCtor, lvProto, false);
    // onLoad starts as a function that does nothing, so dataArrived has something to call until
    // the movie assigns its own handler.
    struct {
        const char* name;
        NativeFn fn;
    } methods[] = {
        {"send", lvSend},     {"toString", lvToString}, {"decode", lvDecode},
        {"onData", lvOnData}, {"onLoad", nothing},      {"addRequestHeader", nothing},
    };
    for (auto& m : methods) vm.method(lvProto, m.name, m.fn);
    installLoading(lvProto);
}

}  // namespace avm1
