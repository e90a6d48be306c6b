// Installation of the built-ins, Object, Function, Error, AsBroadcaster and the global functions.
#include "builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "interpreter.h"

namespace avm1 {

// ---- text helpers ------------------------------------------------------------------------------

std::u16string toUtf16(std::string_view s) {
    // Decodes by lead byte. Input that does not decode gives U+FFFD and moves on by one byte, so
    // reading picks up again at the next good lead byte and the function has no failure result.
    std::u16string out;
    // The byte count is an upper bound for the units: one to three bytes give one unit, four bytes
    // give two.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            // Only the payload bits of the lead byte are kept; the loop below shifts in six more
            // per following byte. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }  // not UTF-8: the replacement character
        // A sequence cut off by the end of the text fails here, before the loop could read past
        // the end.
        bool ok = i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        // Only the lead byte is given up, since the byte that broke the sequence may itself start
        // a character: E2 41 gives U+FFFD and then "A".
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Beyond the 16-bit range a surrogate pair is needed. U+1F600 leaves 0xF600, whose upper
        // ten bits 0x3D give D83D and lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            // A surrogate half encoded as three bytes passes through unchanged, so two halves
            // written one after the other stand as a proper pair in the result. textLess relies on
            // this.
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

// The size of the code point picks one to four bytes. U+20AC takes three: E2 from the top four
// bits, then 82 and AC with six bits each. Surrogates are not filtered here; the string overload
// below replaces them before it calls this one.
std::string toUtf8(char32_t cp) {
    std::string out;
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string toUtf8(const std::u16string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // The bound on i + 1 comes before the look at the next unit, so a high half at the very
        // end falls through to the lone surrogate case.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // Undoes the split made in toUtf16: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The low half is then stepped over so that it is not written a second time.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate cannot be written as UTF-8
        }
        out += toUtf8(c);
    }
    return out;
}

// A strict "less than": equal texts give false both ways round, as a sort or an ordered container
// requires.
bool textLess(std::string_view a, std::string_view b) {
    // UTF-8 byte order is code point order, but a movie may hold the halves of a surrogate
    // pair written one by one (lead byte 0xED); those rank as the character they pair into
    if (a.find('\xED') == std::string_view::npos && b.find('\xED') == std::string_view::npos) return a < b;
    std::u16string x = toUtf16(a), y = toUtf16(b);
    // Given both ends, mismatch stops at the end of the shorter text, so neither iterator runs
    // past its string.
    auto [i, j] = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
    // One text is the start of the other, or they are equal. Then a is less only if b still has
    // units left.
    if (i == x.end() || j == y.end()) return j != y.end();
    // Plain unit order would put surrogates (D800 to DFFF) below E000 to FFFF, though the
    // characters they form lie above U+FFFF. The rank moves surrogates up to F800 to FFFF and the
    // units from E000 on down to D800 to F7FF, which restores code point order.
    auto rank = [](char16_t c) { return c < 0xD800 ? c : c < 0xE000 ? c + 0x2000 : c - 0x800; };
    return rank(*i) < rank(*j);
}

Object* thisObject(Vm& vm, const Value& self) {
    return self.isObject() ? self.asObject() : vm.toObject(self);
}
Value nothing(Vm&, const Value&, const Args&) { return Value(); }

// ---- state ------------------------------------------------------------------------------------

void Builtins::trace(Heap& heap) {
    // The collector learns of the cells held by this object through these marks. A new member that
    // holds a script object or value has to be marked here too, or its cell could be freed while
    // still in use.
    heap.mark(static_cast<GcCell*>(globalScope));
    for (Object* o : {objectProto, functionProto, arrayProto, stringProto, numberProto, booleanProto,
                      dateProto, errorProto, movieClipProto, buttonProto, textFieldProto, textFormatProto,
                      xmlNodeProto, xmlProto, broadcasterInit, constructProto, sharedObjectProto})
        heap.mark(o);
    for (auto& [k, v] : sharedObjects) heap.mark(v);
    for (Object* f : textFormatAccessors) heap.mark(f);
    for (auto& [k, v] : registeredClasses) heap.mark(v);
    // An allocator entry pairs a prototype with the function that makes its objects; only the
    // prototype is a heap cell.
    for (auto& a : allocators) heap.mark(a.first);
    // A waiting timer may be the last holder of its function or object and of its arguments, so
    // both are marked.
    for (auto& t : timers) {
        heap.mark(t.fn);
        for (auto& a : t.args) heap.mark(a);
    }
    for (auto& [k, c] : externalCallbacks) {
        heap.mark(c.fn);
        heap.mark(c.self);
    }
}

// Linkage names are looked up as the export table is, without regard to case in every version.
std::string Builtins::registryKey(const Str& name) const {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes from 0x80 up would be where char is signed.
    std::string k = name.str();
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

// Links constructor and prototype in both directions and publishes the function as a global unless
// the name is empty. Of the constructors in this file, those installed with nativeConstructs call
// takeConstruct and return the object themselves; errorCtor, installed without it, fills in the
// object it gets as `this`.
Function* Builtins::ctor(const Str& name, NativeFn fn, Object* proto, bool nativeConstructs) {
    Function* f = vm.newNative(fn);
    f->nativeConstructs = nativeConstructs;
    vm.define(f, "prototype", Value(proto), DontEnum | DontDelete);
    vm.define(proto, "constructor", Value(static_cast<Object*>(f)), DontEnum);
    if (!name.empty()) vm.define(vm.global(), name, Value(static_cast<Object*>(f)), DontEnum);
    return f;
}

// The root prototypes, the global object and its scope come before the installers, because ctor
// publishes into the global object and the first installers hang their methods on those
// prototypes.
void Builtins::install() {
    Heap& heap = vm.heap();
    objectProto = heap.make<Object>(nullptr);
    functionProto = heap.make<Function>(objectProto);
    vm.global_ = heap.make<Object>(nullptr);
    globalScope = heap.make<Scope>(ScopeKind::Global, vm.global_, nullptr);
    installObject();
    installFunction();
    installError();
    installArray();
    installString();
    installNumberBoolean();
    installMath();
    installDate();
    installGlobals();
    installMovieClip();
    installText();
    installInput();
    installExternal();
    installXml();
    installGeom();
    installSystem();
    installSound();
    installHost();
    installNative();
}

// Walks up from proto to the nearest prototype with an allocator, so a script class derived from a
// native one gets the native kind of object. The allocator receives the original proto, not the
// base it matched. Without a match the result is a plain object.
Object* Builtins::allocate(Object* proto) {
    // A script can link prototypes into a ring; the step limit ends the walk in that case.
    int guard = 0;
    for (Object* p = proto; p && guard < 256; p = p->proto(), ++guard)
        for (auto& [base, make] : allocators)
            if (p == base) return make(vm, proto);
    Object* o = vm.newObject();
    o->setProto(proto);
    return o;
}

void Builtins::runTimers(double now) {
    // One call fires at most 100 timers. Timers still due after that stay in the list for the next
    // call, so a very short interval cannot hold the player here.
    for (int round = 0; round < 100; ++round) {
        // the earliest due timer first; timers made while running wait for the next tick
        int best = -1;
        // Picks by due time and not by list position; of two timers due at the same moment the one
        // earlier in the list wins.
        for (size_t i = 0; i < timers.size(); ++i)
            if (timers[i].due <= now && (best < 0 || timers[i].due < timers[static_cast<size_t>(best)].due))
                best = static_cast<int>(i);
        if (best < 0) return;
        // A copy, because the callback may add or clear timers and so move or remove the list
        // entry.
        Timer t = timers[static_cast<size_t>(best)];
        // The list is brought up to date before the callback runs, so a callback that clears its
        // own interval finds the entry and removes it for good.
        if (t.once)
            timers.erase(timers.begin() + best);
        else
            timers[static_cast<size_t>(best)].due += std::max(t.interval, 1.0);
        vm.interpreter().guarded([&] {
            Value fn = t.fn;
            Value self;
            // In the object and method form the method is looked up at each firing, so a method
            // replaced in the meantime takes effect and the object is `this`. In the function form
            // `this` stays a default Value.
            if (!t.method.empty()) {
                self = t.fn;
                fn = vm.getMember(t.fn, t.method);
            }
            // A method that no longer exists or is not an object is passed over; the timer itself
            // lives on.
            if (Object* f = fn.asObject()) vm.interpreter().call(f, self, t.args);
        });
        vm.host().timerDone();
    }
}

// ---- Object ---------------------------------------------------------------------------------

static Value objectCtor(Vm& vm, const Value&, const Args& a) {
    // Taken before the early returns, so each path through the constructor makes this call. The
    // value is used only where a new object is made.
    Object* proto = vm.builtins().takeConstruct();
    if (a.size() > 0 && a[0].isObject()) return a[0];
    if (a.size() > 0 && !a[0].isNullish()) return Value(vm.toObject(a[0]));
    // Object() called as a function gives an object without prototype
    Object* o = vm.newObject();
    o->setProto(proto);
    return Value(o);
}

static Value objToString(Vm&, const Value& self, const Args&) {
    Object* o = self.asObject();
    if (o && o->kind() == ObjectKind::Function) return Value("[type Function]");
    return Value("[object Object]");
}

static Value objValueOf(Vm&, const Value& self, const Args&) { return self; }

static Value objHasOwnProperty(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o || a.size() == 0) return Value(false);
    Str name = vm.toString(a[0]);
    if (name.empty()) return Value(false);
    // No stored property is consulted for this name: the answer is whether the object has a
    // prototype at all.
    if (name == std::string_view("__proto__")) return Value(o->proto() != nullptr);
    if (o->props().find(name, vm.caseSensitive())) return Value(true);
    if (o->kind() == ObjectKind::Clip) return Value(false);  // display properties are not own
    Value dummy;
    // Asks for properties the object computes instead of storing. Only the found or not found
    // answer counts; the value goes into dummy and is dropped.
    return Value(o->getSpecial(vm, name, dummy));
}

// A primitive is looked at as its boxed object, so Object.prototype.isPrototypeOf(5) is true.
static Value objIsPrototypeOf(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    Object* v = vm.toObject(a[0]);
    if (!o || !v) return Value(false);
    int guard = 0;
    // Starts at the prototype of v, so an object does not count as its own prototype. The step
    // limit guards against a ring of prototypes.
    for (Object* p = v->proto(); p && guard < 256; p = p->proto(), ++guard)
        if (p == o) return Value(true);
    return Value(false);
}

static Value objIsPropertyEnumerable(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o) return Value(false);
    // Only the object's own table is searched, so an inherited property gives false, as does a
    // name that is not there.
    Property* p = o->props().find(vm.toString(a[0]), vm.caseSensitive());
    return Value(p && !(p->flags & DontEnum));
}

static Value objAddProperty(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    Str name = vm.toString(a[0]);
    Object* getter = a[1].asObject();
    Object* setter = a[2].asObject();
    if (!o || name.empty() || !getter || getter->kind() != ObjectKind::Function) return Value(false);
    // A setter that is not a function becomes null here and is refused on the next line unless the
    // argument was null or undefined. So ("x", f, null) makes a property without a setter, while
    // ("x", f, 5) fails.
    if (setter && setter->kind() != ObjectKind::Function) setter = nullptr;
    if (!a[2].isNull() && !a[2].isUndefined() && !setter) return Value(false);
    Property* p = o->props().find(name, vm.caseSensitive());
    // An existing property keeps its entry and flags and only gains the accessors; a new entry is
    // made when the name is free.
    if (!p) p = &o->props().insert(name);
    p->getter = getter;
    p->setter = setter;
    return Value(true);
}

static Value objWatch(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    Object* cb = a[1].asObject();
    if (!o || !cb || cb->kind() != ObjectKind::Function) return Value(false);
    Str name = vm.toString(a[0]);
    // The search below is linear in the number of watchers, so its length is charged to the
    // interpreter before it starts.
    vm.interpreter().chargeElements(o->watchers.size());
    for (auto& w : o->watchers)
        if (w.name == name) {
            // There is one watcher per name: watching again replaces the callback and its data
            // instead of adding a second entry.
            w.callback = cb;
            w.data = a[2];
            return Value(true);
        }
    o->watchers.push_back({name, cb, a[2]});
    return Value(true);
}

static Value objUnwatch(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o) return Value(false);
    Str name = vm.toString(a[0]);
    vm.interpreter().chargeElements(o->watchers.size());
    for (auto it = o->watchers.begin(); it != o->watchers.end(); ++it)
        if (it->name == name) {
            // Erasing invalidates the iterator, so the loop is left at once; watch keeps names
            // unique, so there is no second entry to find.
            o->watchers.erase(it);
            return Value(true);
        }
    return Value(false);
}

// registerClass(name, theClass): a function registers, null or undefined unregisters; any
// other class (an object, a primitive) or a missing one is refused and changes nothing.
static Value objRegisterClass(Vm& vm, const Value&, const Args& a) {
    // The count is checked because a missing second argument must be refused, whereas an undefined
    // that was really passed unregisters the name.
    if (a.size() < 2) return Value(false);
    Builtins& b = vm.builtins();
    std::string key = b.registryKey(vm.toString(a[0]));
    if (Object* c = a[1].asObject()) {
        if (c->kind() != ObjectKind::Function) return Value(false);
        b.registeredClasses[key] = c;
    } else if (a[1].isNull() || a[1].isUndefined()) {
        b.registeredClasses.erase(key);
    } else {
        return Value(false);
    }
    return Value(true);
}

// The methods Flash Player 6 added are hidden from SWF 5 movies.
void Builtins::installObject() {
    Function* obj = ctor("Object", objectCtor, objectProto, true);
    vm.method(objectProto, "toString", objToString);
    vm.method(objectProto, "toLocaleString", objToString);
    vm.method(objectProto, "valueOf", objValueOf);
    // Methods carrying both flags are hidden from enumeration as well as from older movies.
    const uint16_t swf6 = DontEnum | OnlySwf6;
    vm.method(objectProto, "hasOwnProperty", objHasOwnProperty, swf6);
    vm.method(objectProto, "isPrototypeOf", objIsPrototypeOf, swf6);
    vm.method(objectProto, "isPropertyEnumerable", objIsPropertyEnumerable, swf6);
    vm.method(objectProto, "addProperty", objAddProperty, swf6);
    vm.method(objectProto, "watch", objWatch, swf6);
    vm.method(objectProto, "unwatch", objUnwatch, swf6);
    vm.method(obj, "registerClass", objRegisterClass);
}

// ---- Function -------------------------------------------------------------------------------

// Function(x) and new Function(x) hand back x itself (the player compiles no source text); with
// no argument, a new object.
static Value functionCtor(Vm& vm, const Value&, const Args& a) {
    // The prototype has no use here, but the call is made just as in objectCtor.
    vm.builtins().takeConstruct();
    return a.size() ? a[0] : Value(vm.newObject());
}

// `this` of call and apply: a primitive made an object, _global for undefined, null or a
// primitive whose class makes none.
static Value callThis(Vm& vm, const Value& v) {
    Object* o = vm.coerceToObject(v);
    return Value(o ? o : vm.global());
}

static Value fnCall(Vm& vm, const Value& self, const Args& a) {
    Object* f = self.asObject();
    // call is an ordinary property and can be borrowed by another object, so `this` is checked;
    // without a function the result is a default Value.
    if (!f || f->kind() != ObjectKind::Function) return Value();
    std::vector<Value> args;
    // Argument 0 is the `this` of the call; the function's own arguments begin at 1.
    for (size_t i = 1; i < a.size(); ++i) args.push_back(a[i]);
    return vm.interpreter().call(f, callThis(vm, a[0]), args);
}

static Value fnApply(Vm& vm, const Value& self, const Args& a) {
    Object* f = self.asObject();
    if (!f || f->kind() != ObjectKind::Function) return Value();
    std::vector<Value> args;
    // Any object with a length will do, not just an array. Without one the function is called with
    // no arguments.
    if (Object* arr = a[1].asObject()) {
        double n = vm.toNumber(vm.get(arr, "length"));
        // The length comes from the script, so it is capped at 65536. A NaN length compares false
        // at once and gives no arguments.
        for (int i = 0; i < n && i < 65536; ++i) args.push_back(vm.get(arr, Str(std::to_string(i))));
    }
    return vm.interpreter().call(f, callThis(vm, a[0]), args);
}

void Builtins::installFunction() {
    ctor("Function", functionCtor, functionProto, true);
    // ctor defines the global with DontEnum alone, so the version flag is added afterwards to the
    // stored entry, which is sure to exist at this point.
    vm.global()->props().find("Function", true)->flags |= OnlySwf6;  // a SWF 5 movie has no Function
    vm.method(functionProto, "call", fnCall);
    vm.method(functionProto, "apply", fnApply);
}

// ---- Error ------------------------------------------------------------------------------------

static Value errorCtor(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    // Sets an own message only if one was given; otherwise the "Error" on the prototype shows
    // through.
    if (o && a.size() > 0 && !a[0].isUndefined()) vm.set(o, "message", a[0]);
    return Value();
}

static Value errorToString(Vm& vm, const Value& self, const Args&) {
    Object* o = self.asObject();
    // the message as it is: one that is not a text prints the error as "[type Object]"
    return o ? vm.get(o, "message") : Value("Error");
}

void Builtins::installError() {
    errorProto = vm.newObject();
    ctor("Error", errorCtor, errorProto, false);
    vm.define(errorProto, "name", Value("Error"), DontEnum);
    vm.define(errorProto, "message", Value("Error"), DontEnum);
    vm.method(errorProto, "toString", errorToString);
}

// ---- global functions --------------------------------------------------------------------------

// Every byte but an ASCII letter or digit becomes %XX (the reference's rule, unlike ECMA's
// escape, which keeps @*_+-./).
std::string escapeText(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // The range test comes first, so that a locale cannot make isalnum accept a byte above
        // 0x7F.
        if (c < 0x80 && std::isalnum(c)) {
            out += static_cast<char>(c);
            continue;
        }
        // The high half of the byte comes first: a space gives %20, and the two bytes C3 A9 give
        // %C3%A9.
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

static Value gEscape(Vm& vm, const Value&, const Args& a) {
    // With no argument the result is a default Value, not the escaped name of undefined.
    if (a.size() == 0) return Value();
    return Value(escapeText(vm.toString(a[0]).view()));
}

static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX gives the byte; a malformed sequence is dropped up to the first character that is not
// a hex digit (inclusive), as the player does. '+' is a space.
std::string unescapeText(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
            continue;
        }
        if (c != '%') {
            out += c;
            continue;
        }
        int h = i + 1 < s.size() ? hexDigit(s[i + 1]) : -1;
        if (h < 0) {
            // Together with the loop's own step this drops the percent sign and the character
            // after it: "%zA" gives "A". A percent sign at the very end just ends the loop.
            ++i;
            continue;
        }
        int l = i + 2 < s.size() ? hexDigit(s[i + 2]) : -1;
        // With only the second digit bad, all three characters are still dropped: "%4g1" gives
        // "1". The good case "%41" gives 4 * 16 + 1 = 65, "A".
        if (l >= 0) {
            char byte = static_cast<char>(h * 16 + l);
            // %00 adds nothing, so unescaping does not bring a zero byte into the text.
            if (byte) out += byte;
        }
        i += 2;
    }
    return out;
}

static Value gUnescape(Vm& vm, const Value&, const Args& a) {
    if (a.size() == 0) return Value();
    return Value(unescapeText(vm.toString(a[0]).view()));
}

static Value gParseInt(Vm& vm, const Value&, const Args& a) {
    if (a.size() == 0) return Value();
    std::string s = vm.toString(a[0]).str();
    // Zero means that no radix was given; a prefix may then choose one, and 10 is the fallback.
    int radix = 0;
    if (a.size() > 1) {
        double r = vm.toNumber(a[1]);
        // Written as a negation so that NaN is refused too. The fraction is cut off afterwards, so
        // 36.9 passes as 36 and 37 does not.
        if (!(r >= 2 && r < 37)) return Value(NAN);
        radix = static_cast<int>(r);
    }
    // The player's prefix rules: "0x" only at the very start (then blanks and a sign may
    // follow); after leading blanks, no prefix at all; a sign then "0x" is no prefix either;
    // a sign then "0" and octal digits to the end means octal.
    auto blank = [&](size_t k) {
        return k < s.size() && (s[k] == ' ' || s[k] == '\t' || s[k] == '\n' || s[k] == '\r');
    };
    auto hexAt = [&](size_t k) {
        return k + 1 < s.size() && s[k] == '0' && (s[k + 1] == 'x' || s[k + 1] == 'X');
    };
    size_t i = 0;
    bool neg = false;
    if (hexAt(0)) {
        // The prefix sets the radix only if none was given, but it is skipped either way: "0x10"
        // gives 16, and with radix 8 it gives 8.
        if (radix == 0) radix = 16;
        i = 2;
        while (blank(i)) ++i;
        // The sign counts here even though it follows the prefix: "0x -1F" gives -31.
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    } else if (blank(0)) {
        while (blank(i)) ++i;
        // No prefix is looked for after blanks, so " 010" gives 10, and " 0x10" gives 0 because
        // reading stops at the "x".
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    } else {
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
        if (hexAt(i)) {
            // a sign before "0x" loses its effect and only the "0" is skipped, so the "x"
            // is read as a digit (and ends the number below radix 34)
            neg = false;
            // "-0x10" without a radix therefore gives NaN: reading starts at "x", which is no
            // decimal digit, and nothing has been read before it.
            ++i;
        }
        // Applies with or without a sign: "017" gives 15 and "-017" gives -15, but "019" stays
        // decimal and gives 19. A lone "0" needs no octal reading.
        if (radix == 0 && i + 1 < s.size() && s[i] == '0' &&
            s.find_first_not_of("01234567", i) == std::string::npos)
            radix = 8;  // only when all the rest is octal
    }
    if (radix == 0) radix = 10;
    // Summed as a double, so a long number loses precision instead of overflowing.
    double v = 0;
    bool any = false;
    for (; i < s.size(); ++i) {
        int d = hexDigit(s[i]);
        // hexDigit knows letters up to f only; these two lines cover the whole alphabet, which
        // radix values up to 36 need.
        if (s[i] >= 'g' && s[i] <= 'z') d = s[i] - 'a' + 10;
        if (s[i] >= 'G' && s[i] <= 'Z') d = s[i] - 'A' + 10;
        // The first character that is no digit in this radix ends the number, so "12px" gives 12.
        if (d < 0 || d >= radix) break;
        v = v * radix + d;
        any = true;
    }
    if (!any) return Value(NAN);
    return Value(neg ? -v : v);
}

static Value gParseFloat(Vm& vm, const Value&, const Args& a) {
    if (a.size() == 0) return Value();
    // The player's reading: digits accumulate one by one, dots after the first are skipped
    // (and then no exponent is read), the exponent wraps as a 32-bit integer.
    std::string s = vm.toString(a[0]).str();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    auto digit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    double x = 0;
    // Counts digits on both sides of the dot, so ".5" and "5." are numbers while "." and "-" give
    // NaN.
    size_t digits = 0;
    for (; digit(i); ++i, ++digits) x = x * 10 + (s[i] - '0');
    bool extraDot = false;
    if (i < s.size() && s[i] == '.') {
        double scale = 1;
        // Later dots are stepped over without changing the scale: "1.2.3" gives 1.23, and
        // "1.2.3e2" gives 1.23 as well, since the second dot rules out the exponent.
        for (++i; i < s.size() && (digit(i) || s[i] == '.'); ++i) {
            if (s[i] == '.') {
                extraDot = true;
                continue;
            }
            scale /= 10;
            x += (s[i] - '0') * scale;
            ++digits;
        }
    }
    if (digits == 0) return Value(NAN);
    if (!extraDot && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // The exponent is read with its own index, and x is changed only if at least one digit
        // follows, so "3e" and "3e+" give 3.
        size_t e = i + 1;
        bool eneg = false;
        if (e < s.size() && (s[e] == '-' || s[e] == '+')) eneg = s[e++] == '-';
        // Unsigned, because its overflow wraps by definition where a signed one would be
        // undefined. "1e4294967298" wraps to an exponent of 2 and gives 100.
        uint32_t ex = 0;
        bool any = false;
        for (; digit(e); ++e, any = true) ex = ex * 10 + static_cast<uint32_t>(s[e] - '0');
        if (any) {
            int32_t n = static_cast<int32_t>(ex);
            x *= std::pow(10.0, eneg ? -static_cast<double>(n) : static_cast<double>(n));
        }
    }
    return Value(neg ? -x : x);
}

static Value gIsNaN(Vm& vm, const Value&, const Args& a) {
    // A missing argument counts as not a number, and accordingly as not finite in gIsFinite.
    return Value(a.size() == 0 || std::isnan(vm.toNumber(a[0])));
}
static Value gIsFinite(Vm& vm, const Value&, const Args& a) {
    return Value(a.size() > 0 && std::isfinite(vm.toNumber(a[0])));
}
static Value gGetTimer(Vm& vm, const Value&, const Args&) { return Value(std::floor(vm.host().timerMs())); }
static Value gTrace(Vm& vm, const Value&, const Args& a) {
    vm.traceValue(a[0]);
    return Value();
}
static Value gGetVersion(Vm& vm, const Value&, const Args&) { return Value(vm.host().playerVersion()); }

// Serves both setInterval and setTimeout, each in two forms: (function, ms, args...) and (object,
// method name, ms, args...). Bad arguments add no timer and return a default Value instead of an
// id.
static Value addTimer(Vm& vm, const Args& a, bool once) {
    Builtins& b = vm.builtins();
    Builtins::Timer t;
    // Index of the interval argument, 1 or 2 depending on the form; what follows it is handed to
    // the callback.
    size_t next;
    Object* first = a[0].asObject();
    if (!first) return Value();
    if (first->kind() == ObjectKind::Function) {
        t.fn = a[0];
        next = 1;
    } else {
        if (a.size() < 3) return Value();
        t.fn = a[0];
        t.method = vm.toString(a[1]);
        next = 2;
    }
    if (next >= a.size()) return Value();
    const Value& iv = a[next];
    if (iv.isUndefined()) return Value();
    double ms = vm.toNumber(iv);
    // NaN would make the due time compare false with any clock value, so such a timer would never
    // fire; it is taken as 0.
    if (std::isnan(ms)) ms = 0;
    t.interval = ms;
    // A timeout may be due at once, an interval not before 1 ms has passed. Negative times are
    // raised to the same minimum.
    t.due = vm.host().timerMs() + std::max(ms, once ? 0.0 : 1.0);
    for (size_t i = next + 1; i < a.size(); ++i) t.args.push_back(a[i]);
    t.once = once;
    t.id = b.nextTimerId++;
    b.timers.push_back(t);
    return Value(t.id);
}

static Value gSetInterval(Vm& vm, const Value&, const Args& a) { return addTimer(vm, a, false); }
static Value gSetTimeout(Vm& vm, const Value&, const Args& a) { return addTimer(vm, a, true); }
// Also installed as clearTimeout: both kinds of timer share one list and one series of ids, so
// either function clears either kind. An unknown id has no effect.
static Value gClearInterval(Vm& vm, const Value&, const Args& a) {
    int id = toInt32(vm.toNumber(a[0]));
    auto& ts = vm.builtins().timers;
    auto it = std::find_if(ts.begin(), ts.end(), [&](const Builtins::Timer& t) { return t.id == id; });
    if (it != ts.end()) ts.erase(it);
    return Value();
}

static Value gASSetPropFlags(Vm& vm, const Value&, const Args& a) {
    Object* o = a[0].asObject();
    if (!o) return Value();
    // Bits outside the known flags are cut off, so a script cannot set them.
    uint16_t setFlags = static_cast<uint16_t>(toUint32(vm.toNumber(a[2])) & kKnownFlags);
    uint16_t clearFlags = a.size() > 3 ? static_cast<uint16_t>(toUint32(vm.toNumber(a[3])) & kKnownFlags) : 0;
    std::vector<Str> names;
    // Null stands for all of the object's own properties; otherwise the names come from a list
    // object or from a text separated by commas.
    bool all = a[1].isNull();
    if (!all) {
        if (Object* list = a[1].asObject()) {
            double n = vm.toNumber(vm.get(list, "length"));
            for (int i = 0; i < n && i < 65536; ++i)
                names.push_back(vm.toString(vm.get(list, Str(std::to_string(i)))));
        } else {
            std::string s = vm.toString(a[1]).str();
            size_t start = 0;
            // Runs once more when start equals the size, so an empty last piece is kept as a name.
            // Pieces are not trimmed: "a, b" gives "a" and " b".
            while (start <= s.size()) {
                size_t c = s.find(',', start);
                if (c == std::string::npos) c = s.size();
                names.emplace_back(s.substr(start, c - start));
                start = c + 1;
            }
        }
    }
    // Clears first and sets second, so a bit in both masks ends up set: flags 7 with clear 3 and
    // set 1 become 5.
    auto apply = [&](Property& p) { p.flags = static_cast<uint16_t>((p.flags & ~clearFlags) | setFlags); };
    if (all) {
        o->props().forEachMutable(apply);
    } else {
        // Names the object itself does not hold are passed over; nothing is created and the
        // prototype is left alone.
        for (auto& n : names)
            if (Property* p = o->props().find(n, vm.caseSensitive())) apply(*p);
    }
    return Value();
}

// AsBroadcaster

static Value bcAddListener(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o) return Value(false);
    // The list is an ordinary property that a script can replace, so it is read afresh on each
    // call and checked for being an object.
    Object* list = vm.get(o, "_listeners").asObject();
    if (!list) return Value(false);
    double n = vm.toNumber(vm.get(list, "length"));
    for (int i = 0; i < n; ++i) {
        vm.interpreter().checkBudget();  // a script may have set a huge length
        // A listener already in the list is not added twice, yet the answer is still true.
        if (vm.strictEquals(vm.get(list, Str(std::to_string(i))), a[0])) return Value(true);
    }
    vm.set(list, Str(std::to_string(clampToInt(n))), a[0]);
    return Value(true);
}

static Value bcRemoveListener(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o) return Value(false);
    Object* list = vm.get(o, "_listeners").asObject();
    if (!list) return Value(false);
    int n = clampToInt(vm.toNumber(vm.get(list, "length")));
    for (int i = 0; i < n; ++i) {
        vm.interpreter().checkBudget();
        if (!vm.strictEquals(vm.get(list, Str(std::to_string(i))), a[0])) continue;
        // Closes the gap by moving later entries down by one, which keeps the order of the
        // listeners. Removing A from [A, B, C] leaves B and C at 0 and 1, then index 2 is deleted
        // and the length becomes 2.
        for (int k = i; k + 1 < n; ++k) {
            vm.interpreter().checkBudget();
            vm.set(list, Str(std::to_string(k)), vm.get(list, Str(std::to_string(k + 1))));
        }
        vm.deleteProperty(list, Str(std::to_string(n - 1)));
        vm.set(list, "length", Value(n - 1));
        return Value(true);
    }
    return Value(false);
}

static Value bcBroadcast(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o) return Value();
    Object* list = vm.get(o, "_listeners").asObject();
    if (!list) return Value();
    Str event = vm.toString(a[0]);
    std::vector<Value> args;
    for (size_t i = 1; i < a.size(); ++i) args.push_back(a[i]);
    // as many listeners as there were at the start, each read from the list as it is then: one
    // removed by an earlier handler is skipped, one added is not called
    int n = clampToInt(vm.toNumber(vm.get(list, "length")));
    for (int i = 0; i < n && i < 100000; ++i) {
        Value l = vm.get(list, Str(std::to_string(i)));
        // The handler is looked up on each listener by the event name; a listener without one is
        // passed over. The listener itself becomes `this` of the call.
        Value fn = vm.getMember(l, event);
        if (Object* f = fn.asObject()) vm.interpreter().call(f, l, args);
    }
    // Tells whether there were listeners at the start, not whether one of them had a handler.
    return Value(n > 0);
}

// new AsBroadcaster() makes a plain object; the class is there for its static methods.
static Value bcConstruct(Vm&, const Value&, const Args&) { return Value(); }

static Value bcInitialize(Vm& vm, const Value&, const Args& a) {
    Object* o = a[0].asObject();
    if (!o) return Value();
    // A fresh list each time: initializing an object again drops the listeners it had.
    vm.define(o, "_listeners", Value(vm.newArray()), DontEnum);
    vm.method(o, "addListener", bcAddListener);
    vm.method(o, "removeListener", bcRemoveListener);
    vm.method(o, "broadcastMessage", bcBroadcast);
    return Value();
}

void Builtins::makeBroadcaster(Object* o) {
    // Lets native code do what AsBroadcaster.initialize does for scripts; the argument list is a
    // view of this one local value, which lives until the call returns.
    Value arg(o);
    bcInitialize(vm, Value(), Args{&arg, 1});
}

void Builtins::installGlobals() {
    Object* g = vm.global();
    vm.method(g, "escape", gEscape);
    vm.method(g, "unescape", gUnescape);
    vm.method(g, "parseInt", gParseInt);
    vm.method(g, "parseFloat", gParseFloat);
    vm.method(g, "isNaN", gIsNaN);
    vm.method(g, "isFinite", gIsFinite);
    vm.method(g, "getTimer", gGetTimer);
    vm.method(g, "getVersion", gGetVersion);
    vm.method(g, "setInterval", gSetInterval);
    vm.method(g, "setTimeout", gSetTimeout);
    vm.method(g, "clearInterval", gClearInterval);
    vm.method(g, "clearTimeout", gClearInterval);
    vm.method(g, "ASSetPropFlags", gASSetPropFlags);
    // gTrace gets no global name in this function; it is registered through this numbered list,
    // next to functions that also have names.
    numbered(100, {gEscape, gUnescape, gParseInt, gParseFloat, gTrace});
    vm.define(g, "NaN", Value(NAN), DontEnum);
    vm.define(g, "Infinity", Value(INFINITY), DontEnum);
    Object* bc = ctor("AsBroadcaster", bcConstruct, vm.newObject(), false);
    // The initialize function is kept in a member as well, which trace marks, so it stays alive
    // even if a script deletes the property.
    broadcasterInit = vm.method(bc, "initialize", bcInitialize);
    vm.method(bc, "addListener", bcAddListener);
    vm.method(bc, "removeListener", bcRemoveListener);
    vm.method(bc, "broadcastMessage", bcBroadcast);
}

}  // namespace avm1
