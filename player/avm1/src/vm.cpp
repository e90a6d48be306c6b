// The Vm: conversions between values, property access along prototype chains, clip objects and
// target paths, the entries the player calls.
#include "avm1/vm.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "builtins.h"
#include "interpreter.h"

namespace avm1 {

namespace {

// The position in this table is the DisplayProp value, because ClipObject casts the index to that
// type. Both must keep the same order.
const char* const kDisplayNames[] = {
    "_x",          "_y",     "_xscale",      "_yscale",    "_currentframe", "_totalframes",  "_alpha",
    "_visible",    "_width", "_height",      "_rotation",  "_target",       "_framesloaded", "_name",
    "_droptarget", "_url",   "_highquality", "_focusrect", "_soundbuftime", "_quality",      "_xmouse",
    "_ymouse",
};

// Case is ignored here even in a case-sensitive movie. The test for the leading underscore spares
// ordinary names the 22 comparisons; that count must follow the table.
int displayIndex(std::string_view name) {
    if (name.size() < 2 || name[0] != '_') return -1;
    for (int i = 0; i < 22; ++i)
        if (sameName(name, kDisplayNames[i], false)) return i;
    return -1;
}
}  // namespace

// Accepts only the canonical decimal form: "0" and "12", but not "01", "-1" or "1.5". Ten digits
// fit easily in 64 bits, so the sum can't overflow before the range test. The largest index is
// 4294967294, and `index` is left alone on failure.
bool isArrayIndex(const Str& name, uint32_t& index) {
    std::string_view s = name.view();
    if (s.empty() || s.size() > 10) return false;
    if (s.size() > 1 && s[0] == '0') return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v >= 4294967295u) return false;
    index = static_cast<uint32_t>(v);
    return true;
}

// ---- special objects --------------------------------------------------------------------------

bool ArrayObject::getSpecial(Vm& vm, const Str& name, Value& out) {
    // Gives back the value as the script wrote it: after length = "3" it reads as the text "3",
    // while the number is kept separately for comparisons.
    if (sameName(name.view(), "length", vm.caseSensitive())) {
        out = lengthValue;
        return true;
    }
    return false;
}

bool ArrayObject::setSpecial(Vm& vm, const Str& name, const Value& v) {
    if (!sameName(name.view(), "length", vm.caseSensitive())) return false;
    // the elements go from the new length taken as a 32-bit integer: all of them for 2^32 - 1
    double n = vm.toNumber(v);
    // Taken as a signed 32-bit number, 4294967295 becomes -1, and every index below the old length
    // is then at or above the new one. The unwrapped number is what gets stored as the length.
    shrink(toInt32(n));
    length = n;
    lengthValue = v;
    return true;
}

// Going from 5 to 2 removes "2", "3" and "4" and leaves names that are not indexes. The names are
// collected first because erase can compact the table while forEach is still walking it.
void ArrayObject::shrink(double newLength) {
    if (!(newLength < length)) return;
    std::vector<Str> doomed;
    props_.forEach([&](const Property& p) {
        uint32_t i;
        if (isArrayIndex(p.name, i) && i >= newLength && i < length) doomed.push_back(p.name);
    });
    for (auto& d : doomed) props_.erase(d, true);
}

// Called after an element is stored, to let the length grow: storing "7" in an array of length 3
// makes it 8. Names that are not whole numbers, and indexes below the length, change nothing.
void ArrayObject::noteElement(const Str& name) {
    // "-" and digits, read with 32-bit wrap-around: "4294967296" is 0, "-1" is -1
    std::string_view s = name.view();
    bool neg = !s.empty() && s[0] == '-';
    if (s.size() == size_t(neg)) return;
    uint32_t v = 0;
    for (char c : s.substr(neg)) {
        if (c < '0' || c > '9') return;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    auto index = static_cast<int32_t>(neg ? 0u - v : v);
    if (index < length) return;
    // Added as unsigned so that 2147483647 wraps to -2147483648 instead of overflowing. Only after
    // such a wrap is `next` below the old length, and then shrink() has elements to remove.
    auto next = static_cast<int32_t>(static_cast<uint32_t>(index) + 1u);
    shrink(next);
    setLength(next);
}

// A script's reference to a clip survives the clip: once it is removed, the stored path is looked
// up again and may lead to a newer clip of the same name. The result is null when neither exists.
Clip* ClipObject::clip() const {
    if (liveClip && !liveClip->isRemoved()) return liveClip;
    if (Clip* c = vm_.clipAtPath(*path_)) return c;
    return liveClip;  // still kept for its unload handlers: it is itself until they ran
}

// The order decides which meaning a name has: the fixed names first, then children, display
// properties, and what the player supplies. A child called "_x" therefore hides the display
// property, but one called "_parent" is not reached. False lets lookup() go on to the prototypes.
bool ClipObject::getSpecial(Vm& vm, const Str& name, Value& out) {
    Clip* c = clip();
    if (!c) return false;
    bool cs = vm.caseSensitive();
    std::string_view n = name.view();
    if (!n.empty() && n[0] == '_') {
        if (sameName(n, "_parent", cs)) {
            // At the top there is no parent, yet the name counts as found with the value
            // undefined, so the prototypes aren't asked for it.
            Clip* p = c->scriptParent();
            out = p ? Value(vm.objectFor(p)) : Value();
            return true;
        }
        if (sameName(n, "_root", cs)) {
            Clip* r = c;
            while (r->parent()) r = r->parent();
            out = Value(vm.objectFor(r));
            return true;
        }
        if (sameName(n, "_global", cs) && vm.swfVersion() >= 6) {
            out = Value(vm.global());
            return true;
        }
        if (n.size() > 6 &&
            (sameName(n.substr(0, 6), "_level", cs) || sameName(n.substr(0, 6), "_flash", cs)) &&
            n[6] >= '0' && n[6] <= '9') {
            // The level is the number the name starts with; what follows it is ignored. _flashN
            // is another name of _levelN.
            int lv = 0;
            bool digits = true;
            // "_level12abc" gives level 12. Stopping above 100000 keeps the int from overflowing,
            // and such a name is then tried as a child or property. A level that isn't there
            // returns false, so the search moves on to the prototypes.
            for (char ch : n.substr(6)) {
                if (ch < '0' || ch > '9') break;
                lv = lv * 10 + (ch - '0');
                if (lv > 100000) {
                    digits = false;
                    break;
                }
            }
            if (digits) {
                Clip* l = vm.host().level(lv);
                out = l ? Value(vm.objectFor(l)) : Value();
                return l != nullptr;
            }
        }
    }
    // A child that scripts can't hold as an object, such as a button in a movie below version 6,
    // yields the clip that contains it.
    if (Clip* k = n.empty() ? nullptr : c->childNamed(n, cs, false)) {
        out = Value(vm.objectFor(k->scriptable() ? k : c));
        return true;
    }
    int idx = displayIndex(n);
    if (idx >= 0) {
        out = vm.displayProperty(c, static_cast<DisplayProp>(idx));
        return true;
    }
    if (c->getNative(name, out)) return true;
    // what a clip says for these when the player keeps nothing for them
    if (c->kind() == ClipKind::MovieClip && vm.swfVersion() >= 8) {
        if (sameName(n, "_lockroot", cs)) {
            out = Value(false);
            return true;
        }
        if (sameName(n, "filters", cs)) {
            out = Value(vm.newArray());
            return true;
        }
    }
    return false;
}

// A display name is taken here even when setDisplayProperty ignores the write, so assigning to a
// read-only one creates no ordinary property that would then hide it. False tells Vm::set to store
// the value itself.
bool ClipObject::setSpecial(Vm& vm, const Str& name, const Value& v) {
    Clip* c = clip();
    if (!c) return false;
    int idx = displayIndex(name.view());
    if (idx >= 0) {
        vm.setDisplayProperty(c, static_cast<DisplayProp>(idx), v);
        return true;
    }
    return c->setNative(name, v);
}

// Lists the children in the reverse of the order children() gives. It works on liveClip and
// doesn't look the path up again.
void ClipObject::specialKeys(Vm&, std::vector<Str>& out) {
    if (!liveClip) return;
    std::vector<Clip*> kids;
    liveClip->children(kids);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (!(*it)->name().empty() && (*it)->kind() != ClipKind::Other) out.push_back((*it)->name());
}

// A stored callback may be the last thing that refers to its scope; without this mark the
// variables it closes over would be freed under it.
void Function::trace(Heap& heap) {
    Object::trace(heap);
    heap.mark(static_cast<GcCell*>(scope));
    heap.mark(boundThis);
}

// ---- the Vm -----------------------------------------------------------------------------------

Vm::Vm(Host& host, uint8_t swfVersion, Limits limits) : host_(host), version_(swfVersion), limits_(limits) {
    interp_ = std::make_unique<Interpreter>(*this);
    builtins_ = std::make_unique<Builtins>(*this);
    builtins_->install();
    randomState_ = static_cast<uint64_t>(host.nowUtcMs()) * 6364136223846793005ull + 1442695040888963407ull;
    // The generator works by shifts and exclusive or, which turn a zero state into zero again, so
    // it would return 0 forever.
    if (randomState_ == 0) randomState_ = 88172645463325252ull;
}

// Clips can outlive the Vm. With both links cleared, their destructors don't call forgetClip on a
// Vm that is gone.
Vm::~Vm() {
    for (Clip* c : clips_) {
        c->object_ = nullptr;
        c->vm_ = nullptr;
    }
}

// The checkpoint has to be set again because it was worked out from the old action budget;
// otherwise a smaller budget would be noticed late.
void Vm::setLimits(Limits limits) {
    limits.recursionLimit = std::clamp(limits.recursionLimit, 1, 1024);
    limits.timeoutSeconds = std::clamp(limits.timeoutSeconds, 1, 60);
    limits_ = limits;
    interp_->armCheckpoint();
}

bool Vm::halted() const { return interp_->halted(); }

// Keeps the UTF-16 form of the last text asked for, so a loop that reads one text character by
// character converts it once and is charged once. Holding the text itself keeps its storage from
// being reused for another. The reference is good until a different text is passed.
const std::u16string& Vm::unitsOf(const Str& s) {
    if (!s.shares(unitsText_)) {
        interp_->chargeText(s.size());
        std::u16string u = toUtf16(s.view());
        if (!unitsCharge_.tryResize(u.capacity() * sizeof(char16_t))) throw budget::MemoryBudget::Exceeded();
        units_ = std::move(u);
        unitsText_ = s;
    }
    return units_;
}
void Vm::stopForMemory() { interp_->stopForMemory(); }

// The clip's own version is used because a clip may come from a movie of another version than the
// Vm's.
void Vm::runActions(Clip* target, const Code& code) {
    interp_->runBlock(target, code, target ? target->swfVersion() : version_);
}

// Entry for the player: an uncaught exception is reported and the result is undefined, as it is
// when `fn` is not an object. Code that runs on behalf of a script calls interp_->call instead, so
// that exceptions can reach the script's own catch.
Value Vm::call(const Value& fn, const Value& self, const std::vector<Value>& args) {
    Value result;
    interp_->guarded([&] {
        if (Object* f = fn.asObject()) result = interp_->call(f, self, args);
    });
    return result;
}

// The result says whether a handler was found, not whether it finished: one that throws still
// gives true. The read of the property is inside guarded() too, since it may run a getter.
bool Vm::clipEvent(Clip* clip, const Str& method, const std::vector<Value>& args) {
    if (!clip) return false;
    bool found = false;
    interp_->guarded([&] {
        Object* o = objectFor(clip);
        Value fn = get(o, method);
        if (Object* f = fn.asObject(); f && f->kind() == ObjectKind::Function) {
            found = true;
            interp_->call(f, Value(o), args);
        }
    });
    return found;
}

// The listeners are copied before the first call, so one that removes itself doesn't make the next
// be skipped. They share one guarded() body, so an uncaught exception in one ends the round for
// those after it. A length that is NaN calls nobody.
void Vm::broadcast(const Str& broadcaster, const Str& event, const std::vector<Value>& args) {
    interp_->guarded([&] {
        Object* b = get(global_, broadcaster).asObject();
        if (!b) return;
        Object* list = get(b, "_listeners").asObject();
        if (!list) return;
        double n = toNumber(get(list, "length"));
        std::vector<Value> listeners;
        for (int i = 0; i < n && i < 100000; ++i) listeners.push_back(get(list, Str(std::to_string(i))));
        for (auto& l : listeners) {
            Object* lo = l.asObject();
            if (!lo) continue;
            Value fn = get(lo, event);
            if (fn.isObject()) interp_->call(fn.asObject(), l, args);
        }
    });
}

// The order matters: the class's prototype goes in first, so that the initial properties pass
// through its setters, and the constructor runs last, when it can already read them.
void Vm::constructClip(Clip* clip, const Str& exportName, Object* initProps) {
    Object* o = objectFor(clip);
    interp_->guarded([&] {
        Object* ctor = nullptr;
        if (!exportName.empty()) {
            auto it = builtins_->registeredClasses.find(builtins_->registryKey(exportName));
            if (it != builtins_->registeredClasses.end()) ctor = it->second;
        }
        Object* proto = nullptr;
        if (ctor) {
            proto = get(ctor, "prototype").asObject();
            if (proto) o->setProto(proto);
        }
        if (initProps) {
            for (const Str& k : enumerableKeys(initProps)) set(o, k, get(initProps, k));
        }
        if (ctor) {
            define(o, "__constructor__", Value(ctor), DontEnum);
            if (version_ < 6) define(o, "constructor", Value(ctor), DontEnum);
            // The clip already exists, so the constructor is called on it rather than used to
            // construct a new object. Passing `proto` lets `super` start from the right class.
            interp_->call(ctor, Value(o), {}, proto);
        }
    });
}

// A clip has one object, made on first use and then returned again, so scripts can compare
// references and keep properties on it. markRoots marks it for as long as the clip is registered
// in clips_.
Object* Vm::objectFor(Clip* clip) {
    if (!clip) return nullptr;
    if (clip->object_) return clip->object_;
    Object* proto;
    switch (clip->kind()) {
    case ClipKind::MovieClip: proto = builtins_->movieClipProto; break;
    case ClipKind::Button: proto = builtins_->buttonProto; break;
    case ClipKind::TextField: proto = builtins_->textFieldProto; break;
    default: proto = builtins_->objectProto; break;
    }
    auto* o = heap_.make<ClipObject>(proto, clip, *this, pathOf(clip));
    clip->object_ = o;
    clip->vm_ = this;
    // The clip remembers its place in clips_, so that forgetClip can take it out without a search.
    clip->slot_ = clips_.size();
    clips_.push_back(clip);
    // a level's root carries the player version as a movie variable
    if (!clip->parent()) define(o, "$version", Value(host_.playerVersion()));
    return o;
}

// Called from the clip's destructor. The script object may live on; with liveClip cleared it falls
// back to its path. Frames still running for this clip lose their pointers, since they would
// otherwise use freed memory when they resume.
void Vm::forgetClip(Clip* clip) {
    if (auto* o = static_cast<ClipObject*>(clip->object_)) o->liveClip = nullptr;
    // running frames must not touch it again
    for (Frame* f = interp_->current; f; f = f->caller) {
        if (f->baseClip == clip) {
            f->baseClip = nullptr;
            f->clipGone = true;
        }
        if (f->target == clip) f->target = nullptr;
    }
    clip->object_ = nullptr;
    clip->vm_ = nullptr;
    // The last clip moves into the gap and takes over its slot number: removing slot 1 of 4 moves
    // slot 3 to 1. If this is the last clip, it is written over itself and then popped.
    clips_[clip->slot_] = clips_.back();
    clips_[clip->slot_]->slot_ = clip->slot_;
    clips_.pop_back();
}

void Vm::beginTick() { interp_->beginTick(); }

void Vm::endTick() {
    // Timers come before the sweep test, so what their callbacks leave behind is counted in the
    // same tick.
    builtins_->runTimers(host_.timerMs());
    if (heap_.sweepDue(10000)) collectGarbage();
}

// Whatever is reachable from none of these is freed by the sweep. plainClass_ must be among them
// because its entries are compared by address: the address of a freed class could come back as a
// different object and pass for the plain one.
void Vm::markRoots() {
    heap_.mark(global_);
    for (Object* c : plainClass_) heap_.mark(c);
    builtins_->trace(heap_);
    interp_->mark(heap_);
    for (Object* o : pinned_) heap_.mark(o);
    for (Clip* c : clips_) heap_.mark(c->object_);
}

void Vm::collectGarbage() {
    // Native code may hold objects in C++ locals, which markRoots can't see, so the sweep waits
    // until no native is running.
    if (interp_->nativeDepth > 0) return;
    markRoots();
    heap_.sweep();
}

// Pins aren't merged: an object pinned twice needs two calls of unpin, each of which removes one
// entry. Null is ignored here, and unpinning something not pinned does nothing.
void Vm::pin(Object* o) {
    if (o) pinned_.push_back(o);
}
void Vm::unpin(Object* o) {
    auto it = std::find(pinned_.begin(), pinned_.end(), o);
    if (it != pinned_.end()) pinned_.erase(it);
}

// A frame for access from outside, where no action block is running: `this` and the innermost
// scope are the given clip, or the global object if there is none. The caller links it into the
// interpreter's frame chain.
static Frame rootFrame(Vm& vm, Clip* root, Scope* global) {
    Frame f;
    f.version = vm.swfVersion();
    f.baseClip = root;
    Object* obj = root ? vm.objectFor(root) : vm.global();
    f.thisv = Value(obj);
    f.scope = vm.heap().make<Scope>(ScopeKind::Target, obj, global);
    return f;
}

// The frame is made current so that setters and conversions see its version, and so that
// forgetClip finds it if the clip is destroyed meanwhile. On an exception the line that restores
// `current` is skipped, but guarded() puts the old frame back. True is returned only when the
// write ran to its end.
bool Vm::setVariable(const Str& path, const Value& value) {
    Clip* root = host_.level(0);
    bool ok = false;
    interp_->guarded([&] {
        Frame f = rootFrame(*this, root, builtins_->globalScope);
        Frame* saved = interp_->current;
        f.caller = saved;
        interp_->current = &f;
        interp_->setVariable(f, path, value);
        interp_->current = saved;
        ok = true;
    });
    return ok;
}

// Works as setVariable does, and gives undefined when scripts are stopped or the read throws.
Value Vm::getVariable(const Str& path) {
    Clip* root = host_.level(0);
    Value out;
    interp_->guarded([&] {
        Frame f = rootFrame(*this, root, builtins_->globalScope);
        Frame* saved = interp_->current;
        f.caller = saved;
        interp_->current = &f;
        out = interp_->getVariable(f, path);
        interp_->current = saved;
    });
    return out;
}

// The path is read relative to `base`. The result is null for a path that leads nowhere or to an
// object that isn't a clip.
Clip* Vm::resolveTarget(Clip* base, const Str& path) {
    Clip* result = nullptr;
    interp_->guarded([&] {
        Frame f = rootFrame(*this, base, builtins_->globalScope);
        Frame* saved = interp_->current;
        f.caller = saved;
        interp_->current = &f;
        Object* o = interp_->resolveObjectPath(f, path.view());
        interp_->current = saved;
        result = o ? o->clip() : nullptr;
    });
    return result;
}

// ---- conversions ----------------------------------------------------------------------------

static uint8_t codeVersion(Vm& vm) {
    // The rules follow the code that is running, not the movie: a version 6 frame called in a
    // version 8 movie converts by the rules of 6. With no frame the movie's version applies.
    Frame* f = vm.interpreter().current;
    return f ? f->version : vm.swfVersion();
}

// The whole text must be a number. Blanks may lead but not follow: " 12" is 12, while "12 " and ""
// are NaN.
double Vm::toNumberStrict(const Str& str) const {
    std::string_view s = str.view();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    s.remove_prefix(i);
    if (s.empty()) return NAN;
    // Hexadecimal digits make a signed 32-bit number, so "0xFFFFFFFF" is -1. The sign comes after
    // the prefix: "0x-10" is -16. A bare "0x" falls through to the decimal scan, which rejects the
    // x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        uint64_t v = 0;
        bool neg = s[2] == '-';
        if (neg && s.size() == 3) return NAN;
        for (size_t k = neg ? 3 : 2; k < s.size(); ++k) {
            char c = s[k];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return NAN;
            // Higher digits drop out, so "0x100000001" is 1.
            v = (v << 4 | static_cast<uint64_t>(d)) & 0xFFFFFFFFull;
        }
        double r = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
        return neg ? -r : r;
    }
    // [sign] digits [. digits] [e [sign] digits], nothing after
    size_t k = 0;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    size_t digitsStart = k;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
    size_t intDigits = k - digitsStart;
    size_t fracDigits = 0;
    if (k < s.size() && s[k] == '.') {
        ++k;
        size_t fs = k;
        while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
        fracDigits = k - fs;
    }
    // One side of the point is enough: ".5" and "5." pass, "." and "+" don't.
    if (intDigits + fracDigits == 0) return NAN;
    if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
        size_t e = k + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        size_t es = e;
        while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
        if (e == es) return NAN;
        k = e;
    }
    if (k != s.size()) return NAN;
    // The scan above has to come first because strtod by itself also accepts words such as "inf"
    // and "nan", and stops quietly at trailing text.
    return std::strtod(std::string(s).c_str(), nullptr);
}

// Text to number as the code of SWF version `ver` reads it.
static double textToNumber(const Vm& vm, const Str& str, uint8_t ver) {
    // The three version ranges differ on the same text: "12abc" is 12 in version 4 and NaN later,
    // and "0x10" is NaN in version 5 and 16 from version 6 on.
    if (ver < 5) {
        // SWF 4 reads the longest leading decimal number and 0 when there is none
        std::string_view s = str.view();
        size_t i = 0;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        size_t start = i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        size_t digits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
            ++digits;
        }
        if (i < s.size() && s[i] == '.') {
            ++i;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
                ++i;
                ++digits;
            }
        }
        if (digits == 0) return 0;
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            size_t e = i + 1;
            if (e < s.size() && (s[e] == '-' || s[e] == '+')) ++e;
            size_t es = e;
            while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
            // An exponent without digits is left out of the number: "3e" and "3e+" both read as 3.
            if (e > es) i = e;
        }
        return std::strtod(std::string(s.substr(start, i - start)).c_str(), nullptr);
    }
    if (ver >= 6) {
        // from SWF 6 a leading zero makes octal text, as for parseInt; like hexadecimal text it
        // wraps to a signed 32-bit number before its sign applies
        std::string_view s = str.view();
        size_t i = 0;
        bool neg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
        // "010" is 8 and "-010" is -8, but "08" has a digit that isn't octal and stays decimal. A
        // lone "0" needs no special case. Blanks aren't skipped, so " 010" goes on to the decimal
        // reading and gives 10.
        if (i + 1 < s.size() && s[i] == '0' && s.find_first_not_of("01234567", i) == std::string_view::npos) {
            uint32_t v = 0;
            // Unsigned arithmetic wraps, so "037777777777" reaches 4294967295 and comes out as -1.
            for (; i < s.size(); ++i) v = v * 8 + static_cast<uint32_t>(s[i] - '0');
            double r = static_cast<double>(static_cast<int32_t>(v));
            return neg ? -r : r;
        }
    }
    if (ver < 6) {
        // hexadecimal text counts from SWF 6 on
        std::string_view s = str.view();
        size_t i = s.find_first_not_of(" \t\n\r");
        if (i != std::string_view::npos && s.size() > i + 1 && s[i] == '0' &&
            (s[i + 1] == 'x' || s[i + 1] == 'X'))
            return NAN;
    }
    return vm.toNumberStrict(str);
}

// May run script: an object is converted through its valueOf, which can throw or change other
// objects. Callers should finish such conversions before they rely on pointers into property
// tables.
double Vm::toNumber(const Value& v) {
    switch (v.type()) {
    case Type::Undefined:
    case Type::Null: return codeVersion(*this) >= 7 ? NAN : 0;
    case Type::Boolean: return v.asBool() ? 1 : 0;
    case Type::Number: return v.asNumber();
    case Type::String: return textToNumber(*this, v.asString(), codeVersion(*this));
    case Type::Object: {
        Value p = toPrimitive(v);
        // An undefined from valueOf is caught here, because the recursive call would make it 0 in
        // versions 5 and 6. What goes on is a primitive, so the recursion ends after one step.
        if (p.isObject() || p.isUndefined()) return codeVersion(*this) < 5 ? 0 : NAN;
        return toNumber(p);
    }
    }
    return NAN;
}

// For objects this may call script. A toString method counts only if it returns a string; if it
// returns the number 5, the result is still "[type Object]".
Str Vm::toString(const Value& v) {
    switch (v.type()) {
    case Type::Undefined: return codeVersion(*this) >= 7 ? Str("undefined") : Str();
    case Type::Null: return Str("null");
    case Type::Boolean:
        if (codeVersion(*this) < 5) return Str(v.asBool() ? "1" : "0");
        return Str(v.asBool() ? "true" : "false");
    case Type::Number: return Str(numberToString(v.asNumber()));
    case Type::String: return v.asString();
    case Type::Object: {
        Object* o = v.asObject();
        // A clip becomes its target path and its toString method isn't called. A reference that
        // leads to no clip becomes the empty text.
        if (o->kind() == ObjectKind::Clip) {
            Clip* c = o->clip();
            return c ? targetPath(c) : Str();
        }
        Value fn;
        if (lookup(o, "toString", v, fn, nullptr) && fn.isObject() &&
            fn.asObject()->kind() == ObjectKind::Function) {
            Value r = interp_->call(fn.asObject(), v, {});
            if (r.isString()) return r.asString();
        }
        return Str(o->kind() == ObjectKind::Function ? "[type Function]" : "[type Object]");
    }
    }
    return Str();
}

bool Vm::toBoolean(const Value& v) const {
    switch (v.type()) {
    case Type::Undefined:
    case Type::Null: return false;
    case Type::Boolean: return v.asBool();
    case Type::Number: return v.asNumber() != 0 && !std::isnan(v.asNumber());
    case Type::String: {
        Frame* f = interp_->current;
        uint8_t ver = f ? f->version : version_;
        // From version 7 a text is true when it isn't empty; before that its number decides. "0"
        // is thus true in 7 and false in 6, and so is "abc", which is NaN in 6.
        if (ver >= 7) return !v.asString().empty();
        double n = textToNumber(*this, v.asString(), ver);
        return n != 0 && !std::isnan(n);
    }
    case Type::Object: return true;
    }
    return false;
}

// If the result is still an object, no primitive could be had; callers test for that. With
// `stringHint`, toString is tried first and valueOf is used when it is missing or returns an
// object.
Value Vm::toPrimitive(const Value& v, bool stringHint) {
    Object* o = v.asObject();
    if (!o) return v;
    if (!liveObject(o)) return v;  // a clip gone for good: nothing to call, it stays an object
    Value fn;
    if (stringHint && lookup(o, "toString", v, fn, nullptr) && fn.isObject() &&
        fn.asObject()->kind() == ObjectKind::Function) {
        Value r = interp_->call(fn.asObject(), v, {});
        if (!r.isObject()) return r;
    }
    // no callable valueOf (the bare _global, valueOf = undefined): undefined
    if (!lookup(o, "valueOf", v, fn, nullptr) || !fn.isObject() ||
        fn.asObject()->kind() != ObjectKind::Function)
        return Value();
    Value r = interp_->call(fn.asObject(), v, {});
    if (!r.isObject()) return r;
    return v;
}

// Wraps a primitive with the built-in prototype, whatever a script has put in the class's place;
// coerceToObject is the one that respects such a change. Undefined and null give a null pointer.
Object* Vm::toObject(const Value& v) {
    Builtins& b = *builtins_;
    Object* proto;
    ObjectKind kind;
    switch (v.type()) {
    case Type::Object: return v.asObject();
    case Type::Boolean:
        proto = b.booleanProto;
        kind = ObjectKind::Boolean;
        break;
    case Type::Number:
        proto = b.numberProto;
        kind = ObjectKind::Number;
        break;
    case Type::String:
        proto = b.stringProto;
        kind = ObjectKind::String;
        break;
    default: return nullptr;
    }
    Object* o = heap_.make<Object>(proto, kind);
    // The length counts UTF-16 units and is fixed now, which is correct because the wrapped text
    // can't change.
    o->primitive = v;
    if (kind == ObjectKind::String)
        define(o, "length", Value(static_cast<double>(unitsOf(v.asString()).size())),
               DontEnum | DontDelete | ReadOnly);
    return o;
}

// The global class name a primitive is made an object with, that class's own prototype and
// its slot in Vm::plainClass_.
static const char* primitiveClass(const Value& v, Builtins& b, Object*& proto, int* slot = nullptr) {
    // For other types nothing is written to `slot`, so a caller must test the returned name before
    // using it.
    int s;
    const char* name;
    switch (v.type()) {
    case Type::String:
        proto = b.stringProto;
        name = "String";
        s = 0;
        break;
    case Type::Number:
        proto = b.numberProto;
        name = "Number";
        s = 1;
        break;
    case Type::Boolean:
        proto = b.booleanProto;
        name = "Boolean";
        s = 2;
        break;
    default: proto = nullptr; return nullptr;
    }
    if (slot) *slot = s;
    return name;
}

// True when `ctor` is the built-in class whose prototype is `proto`, prototype unchanged.
static bool isPlainClass(const Value& ctor, Object* proto) {
    // A class written in script fails the `native` test, and one whose prototype was replaced
    // fails the last comparison. An accessor named prototype is refused too, as reading it would
    // run code.
    Object* c = ctor.asObject();
    if (!c || c->kind() != ObjectKind::Function || !static_cast<Function*>(c)->native) return false;
    const Property* p = c->props().find("prototype", true);
    return p && !p->isVirtual() && p->value.asObject() == proto;
}

// Lets getMember read a member of a text, number or boolean without making a wrapper object. A
// null result means only that the shortcut doesn't hold, and the caller goes through
// coerceToObject instead.
Object* Vm::plainPrimitiveProto(const Value& v) {
    Object* proto;
    int slot = 0;
    const char* name = primitiveClass(v, *builtins_, proto, &slot);
    if (!name) return nullptr;
    // only a plain own property can be read without running script
    const Property* p = global_->props().find(name, caseSensitive());
    if (!p || p->isVirtual() || !visibleTo(p->flags, codeVersion(*this))) return nullptr;
    Object* c = p->value.asObject();
    // The remembered class spares the check of its prototype. Vm::set clears the memory whenever a
    // function's prototype is written.
    if (c && c == plainClass_[slot]) return proto;  // known plain until a prototype is set
    if (!isPlainClass(p->value, proto)) return nullptr;
    plainClass_[slot] = c;
    return proto;
}

// Uses the class that _global holds at this moment. The unchanged built-in gives an ordinary
// wrapper, another function is run as a constructor with the primitive as its argument, and a
// missing or non-function value gives null.
Object* Vm::coerceToObject(const Value& v) {
    if (Object* o = v.asObject()) return o;
    Object* proto;
    const char* name = primitiveClass(v, *builtins_, proto);
    if (!name) return nullptr;
    Value ctor;
    if (!lookup(global_, name, Value(global_), ctor, nullptr)) return nullptr;
    if (isPlainClass(ctor, proto)) return toObject(v);
    if (!ctor.isObject() || ctor.asObject()->kind() != ObjectKind::Function) return nullptr;
    return interp_->construct(ctor.asObject(), {v}).asObject();
}

Str Vm::typeOf(const Value& v) {
    switch (v.type()) {
    case Type::Undefined: return "undefined";
    case Type::Null: return "null";
    case Type::Boolean: return "boolean";
    case Type::Number: return "number";
    case Type::String: return "string";
    case Type::Object: {
        Object* o = v.asObject();
        if (o->kind() == ObjectKind::Function) return "function";
        if (o->kind() == ObjectKind::Clip) {
            Clip* c = o->clip();
            // A clip reference that leads nowhere still says "movieclip". Buttons and text fields
            // say "object".
            if (!c || c->kind() == ClipKind::MovieClip) return "movieclip";
        }
        return "object";
    }
    }
    return "undefined";
}

// Returns undefined when the two have no order, so callers get three outcomes. Converting an
// operand may run script.
Value Vm::lessThan(const Value& a, const Value& b) {
    // The left operand is converted first; one that stays an object ends the comparison before
    // the right one is converted: false, or for a clip undefined as for NaN.
    auto stays = [](const Value& p) {
        return p.asObject()->kind() == ObjectKind::Clip ? Value() : Value(false);
    };
    Value pa = toPrimitive(a);
    if (pa.isObject()) return stays(pa);
    Value pb = toPrimitive(b);
    if (pb.isObject()) return stays(pb);
    // Two texts compare as texts, so "10" < "9" is true; if either side is a number, both are read
    // as numbers and "10" < 9 is false.
    if (pa.isString() && pb.isString()) return Value(textLess(pa.asString().view(), pb.asString().view()));
    double x = toNumber(pa), y = toNumber(pb);
    if (std::isnan(x) || std::isnan(y)) return Value();
    return Value(x < y);
}

bool Vm::strictEquals(const Value& a, const Value& b) const {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Type::Undefined:
    case Type::Null: return true;
    case Type::Boolean: return a.asBool() == b.asBool();
    // NaN differs from itself here, unlike in looseEquals.
    case Type::Number: return a.asNumber() == b.asNumber();
    case Type::String: return a.asString() == b.asString();
    case Type::Object: {
        if (a.asObject() == b.asObject()) return true;
        // references to clips are by path: two clips at one path are the same to scripts
        Clip* x = a.asObject()->clip();
        Clip* y = b.asObject()->clip();
        if (!x || !y) return false;
        std::shared_ptr<const ClipPath> px = pathOf(x), py = pathOf(y);
        const ClipPath* i = px.get();
        const ClipPath* k = py.get();
        // Both paths are walked from the clip up to its level. For _level0.a.b and _level0.c.b, b
        // matches b, then a differs from c. Paths of different depth fail when one of them reaches
        // its level first. Clips under a common parent can share path nodes, and meeting at one
        // node settles the rest.
        for (; i && k && i != k; i = i->parent.get(), k = k->parent.get())
            if (!i->parent != !k->parent || (i->parent ? i->name != k->name : i->level != k->level))
                return false;
        return i == k;
    }
    }
    return false;
}

bool Vm::looseEquals(const Value& a, const Value& b) {
    // the player's == holds two NaN numbers equal (not a text that reads as NaN)
    auto sameNumber = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    if (a.isNumber() && b.isNumber()) return sameNumber(a.asNumber(), b.asNumber());
    // This has to come before the test for equal types, which would end with the comparison of
    // references.
    if (a.isObject() && b.isObject() && codeVersion(*this) < 6 && !strictEquals(a, b)) {
        // SWF 5 compares two objects by the primitives their valueOf gives, if both give one
        Value pa = toPrimitive(a);
        if (pa.isObject()) return false;
        Value pb = toPrimitive(b);
        return !pb.isObject() && looseEquals(pa, pb);
    }
    if (a.type() == b.type()) return strictEquals(a, b);
    if (a.isNullish() && b.isNullish()) return true;
    if (a.isObject() && b.isNullish()) return toPrimitive(a).isNullish();  // e.g. the bare _global
    if (b.isObject() && a.isNullish()) return toPrimitive(b).isNullish();
    // By now a nullish value has met its equals, so undefined == false and null == 0 are false
    // here and don't reach the numeric rules.
    if (a.isNullish() || b.isNullish()) return false;
    // The strict reading doesn't use the octal rule: "010" == 10 holds, although toNumber gives 8
    // for that text from version 6. An empty text is NaN and so isn't equal to 0.
    if (a.isNumber() && b.isString()) return a.asNumber() == toNumberStrict(b.asString());
    if (a.isString() && b.isNumber()) return toNumberStrict(a.asString()) == b.asNumber();
    // The boolean becomes a number and the comparison starts again: true == "1" turns into 1 ==
    // "1" and holds, while true == "true" meets NaN and fails.
    if (a.isBool()) return looseEquals(Value(a.asBool() ? 1.0 : 0.0), b);
    if (b.isBool()) return looseEquals(a, Value(b.asBool() ? 1.0 : 0.0));
    if (a.isObject() && !b.isObject()) {
        // The next round has a primitive on both sides, so the recursion ends. An object that
        // gives no primitive is unequal.
        Value p = toPrimitive(a);
        return p.isObject() ? false : looseEquals(p, b);
    }
    if (b.isObject() && !a.isObject()) {
        Value p = toPrimitive(b);
        return p.isObject() ? false : looseEquals(a, p);
    }
    return false;
}

// An object's `interfaces` are classes, so it is their prototypes that are compared and then
// searched for interfaces of their own. The depth limit ends the search when interfaces refer back
// to each other.
static bool implementsInterface(Vm& vm, Object* proto, Object* target, int depth) {
    if (!proto || depth > 32) return false;
    for (Object* iface : proto->interfaces) {
        Object* ip = vm.get(iface, "prototype").asObject();
        if (ip == target) return true;
        if (implementsInterface(vm, ip, target, depth + 1)) return true;
    }
    return false;
}

bool Vm::instanceOf(const Value& obj, const Value& ctor) {
    // A primitive is no instance and nothing of the class is read. The class and its prototype
    // are made objects; the prototype is the class's own plain property (no getter runs;
    // whatever version it is hidden from), never one it inherits. A removed clip is neither
    // instance nor class, and a clip is never a prototype here.
    auto gone = [](Object* x) { return x->kind() == ObjectKind::Clip && !x->clip(); };
    Object* o = obj.asObject();
    if (!o) return false;
    Object* c = coerceToObject(ctor);
    if (!c) return false;
    Value protoV;
    if (const Property* pr = c->props().find("prototype", caseSensitive());
        pr && !pr->isVirtual() && !gone(c))
        protoV = pr->value;
    // With no usable prototype, protoV is undefined, this gives null, and the answer is false.
    Object* target = coerceToObject(protoV);
    if (!target || gone(o) || target->kind() == ObjectKind::Clip) return false;
    int guard = 0;
    // Scripts can set __proto__ and so close the chain into a loop. The count of 256 ends the
    // walk, as it does in the other walks along prototypes below.
    for (Object* p = o->proto(); p && guard < 256; p = p->proto(), ++guard) {
        if (p == target) return true;
        if (implementsInterface(*this, p, target, 0)) return true;
    }
    return false;
}

// ---- properties ------------------------------------------------------------------------------

Object* Vm::liveObject(Object* o) {
    // `o` must not be null. For a clip reference the result may be a different object, that of the
    // clip now at the same path, or null if there is none; callers carry on with the result and
    // not with `o`.
    if (o->kind() != ObjectKind::Clip) return o;
    auto* co = static_cast<ClipObject*>(o);
    if (co->liveClip && !co->liveClip->isRemoved()) return o;  // the usual case, no path lookup
    Clip* c = co->clip();
    return c ? objectFor(c) : nullptr;
}

// The common path for reads: own properties, then the object's special names, then the same for
// the next prototype. `self` is the `this` a getter gets; it differs from `o` for primitives and
// for super. A getter may run script and throw. False means not found, unlike a property that
// holds undefined.
bool Vm::lookup(Object* o, const Str& name, const Value& self, Value& out, Object** holder) {
    o = liveObject(o);
    if (!o) return false;
    bool cs = caseSensitive();
    if (sameName(name.view(), "__proto__", cs)) {
        // A stored entry exists only where a script assigned a non-object, and then it is what
        // reads give back.
        if (Property* pr = o->props().find(name, cs)) {
            out = pr->value;
            return true;
        }
        out = o->proto() ? Value(o->proto()) : Value();
        if (holder) *holder = o;
        return o->proto() != nullptr;
    }
    int guard = 0;
    for (Object* p = o; p && guard < 256; p = p->proto(), ++guard) {
        if (Property* pr = p->props().find(name, cs)) {
            // hidden from this movie's version: the prototypes' property shows through
            if (!visibleTo(pr->flags, codeVersion(*this))) continue;
            if (pr->isVirtual()) {
                // Getter and slot value are taken before the call, because the getter may add or
                // delete properties, after which `pr` could point to freed memory.
                Object* getter = pr->getter;
                out = pr->value;  // past the depth limit the getter is skipped
                if (accessorDepth_ < kMaxAccessorDepth) {
                    ++accessorDepth_;
                    try {
                        out = interp_->call(getter, self, {});
                    } catch (...) {
                        --accessorDepth_;
                        throw;
                    }
                    --accessorDepth_;
                }
            } else {
                out = pr->value;
            }
            if (holder) *holder = p;
            return true;
        }
        // Asked after the object's own properties, so a property that a script stored on a clip
        // hides a child or display property of that name.
        if (p->getSpecial(*this, name, out)) {
            if (holder) *holder = p;
            return true;
        }
    }
    return false;
}

bool Vm::resolveFallback(Object* o, const Str& name, Value& out) {
    // Without this test, an object with no __resolve would look for the handler of its missing
    // handler and recurse without end.
    if (name == std::string_view("__resolve")) return false;
    Value r;
    if (!lookup(o, "__resolve", Value(o), r, nullptr)) return false;
    Object* fn = r.asObject();
    if (!fn || fn->kind() != ObjectKind::Function) return false;
    // The handler's result stands even when it is undefined; returning true means that a handler
    // was called.
    out = interp_->call(fn, Value(o), {Value(name)});
    return true;
}

// A missing property gives undefined without an error. If __resolve is defined, it is called with
// the name.
Value Vm::get(Object* o, const Str& name) {
    if (!o) return Value();
    Value out;
    if (lookup(o, name, Value(o), out, nullptr)) return out;
    if (resolveFallback(o, name, out)) return out;
    return Value();
}

Value Vm::getMember(const Value& base, const Str& name) {
    if (Object* o = base.asObject()) {
        if (o->kind() == ObjectKind::Super) {
            // The search starts one prototype above the class that the running method belongs to,
            // so an overriding method can reach the one it replaces. Getters still see the
            // original instance as `this`.
            auto* s = static_cast<SuperObject*>(o);
            Object* home = s->home();
            Object* from = home ? home->proto() : nullptr;
            Value out;
            if (from && lookup(from, name, s->thisv, out, nullptr)) return out;
            return Value();
        }
        return get(o, name);
    }
    if (Object* proto = plainPrimitiveProto(base)) {
        // the ordinary wrapper is not made: its members are its class's prototype's
        if (base.isString() && sameName(name.view(), "length", caseSensitive()))
            return Value(static_cast<double>(unitsOf(base.asString()).size()));
        // the wrapper's own __proto__ is its class's prototype
        if (sameName(name.view(), "__proto__", caseSensitive())) return Value(proto);
        Value out;
        if (lookup(proto, name, base, out, nullptr)) return out;
        return Value();
    }
    // Reached when a script has changed the class of a primitive, or when the base is undefined or
    // null, which gives undefined.
    Object* o = coerceToObject(base);
    return o ? get(o, name) : Value();
}

// A write passes these stages in order: watchers, __proto__, special names, an own property, an
// inherited accessor, and at last a new own property. A stage that takes the value ends the write.
// Watchers, getters of converted values and setters run script, so property pointers are looked up
// again after calls.
void Vm::set(Object* o, const Str& name, const Value& v) {
    if (o) o = liveObject(o);
    if (!o) return;
    bool cs = caseSensitive();
    if (o->kind() == ObjectKind::Function && sameName(name.view(), "prototype", cs))
        for (Object*& c : plainClass_) c = nullptr;  // a class may no longer be the plain one
    Value val = v;
    if (!o->watchers.empty()) {
        interp_->chargeElements(o->watchers.size());
        for (auto& w : o->watchers) {
            if (!sameName(w.name.view(), name.view(), cs)) continue;
            Value old = watchedValue(o, name);
            // Callback and data are copied because the callback may remove its own watcher and so
            // change the list being walked. For the same reason the loop ends after the call; the
            // first watcher for the name is the one that runs.
            Object* cb = w.callback;
            Value data = w.data;
            try {
                val = interp_->call(cb, Value(o), {Value(name), old, v, data});
            } catch (const ScriptThrow&) {
                // a watcher that throws leaves the property undefined
                if (Property* p = o->props().find(name, cs); p && !p->isVirtual()) p->value = Value();
                throw;
            }
            break;
        }
    }
    if (sameName(name.view(), "__proto__", cs)) {
        // a non-object __proto__ reads back as itself and ends the chain
        o->setProto(val.asObject());
        // The link itself holds an object, so an entry left by an earlier non-object value must
        // go, or reads would find that one first.
        if (val.isObject())
            o->props().erase(name, cs);
        else if (Property* pr = o->props().find(name, cs))
            pr->value = val;
        else
            o->props().insert(name).value = val;
        return;
    }
    // This is where an array's length and a clip's display properties are written; they get no
    // entry in the table.
    if (o->setSpecial(*this, name, val)) return;
    if (Property* own = o->props().find(name, cs)) {
        if (!visibleTo(own->flags, codeVersion(*this))) {
            // writing a property hidden from this version makes a plain, visible one
            own->getter = own->setter = nullptr;
            own->flags = static_cast<uint16_t>(own->flags & (DontEnum | DontDelete | ReadOnly));
            own->value = val;
            return;
        }
        if (own->isVirtual()) {
            if (Object* s = own->setter) callSetter(s, o, val);
            own = o->props().find(name, cs);  // the setter may have deleted it
            if (own && own->isVirtual()) own->value = val;
            return;
        }
        // Writes to read-only properties are dropped silently, with no exception.
        if (own->flags & ReadOnly) return;
        own->value = val;
    } else {
        int guard = 0;
        // An inherited accessor takes the write and no own property is made. A plain inherited
        // property is left alone and is hidden by the new own one. The nearest object with the
        // name decides, so the walk stops there.
        for (Object* p = o->proto(); p && guard < 256; p = p->proto(), ++guard) {
            Property* pr = p->props().find(name, cs);
            if (!pr) continue;
            if (pr->isVirtual() && visibleTo(pr->flags, codeVersion(*this))) {
                if (Object* s = pr->setter) callSetter(s, o, val);
                pr = p->props().find(name, cs);
                if (pr && pr->isVirtual()) pr->value = val;
                return;
            }
            break;
        }
        o->props().insert(name).value = val;
    }
    // An element store must move the length along: writing index 7 makes a shorter array 8 long.
    if (o->kind() == ObjectKind::Array || o->kind() == ObjectKind::Arguments)
        static_cast<ArrayObject*>(o)->noteElement(name);
}

// The old value a watcher is given: what the property holds, without running a getter (an
// accessor's slot keeps the value from before addProperty, then the last value written).
Value Vm::watchedValue(Object* o, const Str& name) {
    bool cs = caseSensitive();
    int guard = 0;
    for (Object* p = o; p && guard < 256; p = p->proto(), ++guard) {
        if (Property* pr = p->props().find(name, cs)) {
            if (visibleTo(pr->flags, codeVersion(*this))) return pr->value;
            continue;  // hidden from this version, as for reads
        }
        // Special names are asked at each object in the same place as in lookup(), so a watcher on
        // a clip's _x is given the current position.
        Value out;
        if (p->getSpecial(*this, name, out)) return out;
    }
    return Value();
}

// Accessors that reach their own property recurse only so deep; further calls are skipped.
// Every write also lands in the accessor's own slot, outermost last, which is what a read
// past the limit gives back.
void Vm::callSetter(Object* setter, Object* self, const Value& v) {
    if (accessorDepth_ >= kMaxAccessorDepth) return;
    // The count has to come down again when the setter throws; otherwise each exception would use
    // up a level for good, until accessors stopped being called.
    ++accessorDepth_;
    try {
        interp_->call(setter, Value(self), {v});
    } catch (...) {
        --accessorDepth_;
        throw;
    }
    --accessorDepth_;
}

// Unlike a read, this ignores the version flags: a property hidden from the running code still
// counts as present. No script getter runs for an entry in the table.
bool Vm::hasProperty(Object* o, const Str& name) {
    o = liveObject(o);
    if (!o) return false;
    bool cs = caseSensitive();
    if (sameName(name.view(), "__proto__", cs)) return o->proto() != nullptr;
    int guard = 0;
    Value dummy;
    for (Object* p = o; p && guard < 256; p = p->proto(), ++guard) {
        if (p->props().find(name, cs)) return true;
        if (p->getSpecial(*this, name, dummy)) return true;
    }
    return false;
}

// Works on the object's own properties; an inherited one gives false and stays. Deleting __proto__
// cuts the object off from its prototypes.
bool Vm::deleteProperty(Object* o, const Str& name) {
    o = liveObject(o);
    if (!o) return false;
    bool cs = caseSensitive();
    if (sameName(name.view(), "__proto__", cs)) {
        if (!o->proto() && !o->props().find(name, cs)) return false;
        o->setProto(nullptr);
        o->props().erase(name, cs);
        return true;
    }
    Property* p = o->props().find(name, cs);
    if (!p || (p->flags & DontDelete)) return false;
    o->props().erase(name, cs);
    return true;
}

// Sets a property outright: no watcher or setter runs, ReadOnly doesn't stop it, and old flags are
// replaced. The fields are filled in before noteElement, which may compact the table and leave `p`
// stale.
void Vm::define(Object* o, const Str& name, const Value& v, uint16_t flags) {
    Property* p = o->props().find(name, caseSensitive());
    if (!p) p = &o->props().insert(name);
    p->value = v;
    p->getter = p->setter = nullptr;
    p->flags = flags;
    if (o->kind() == ObjectKind::Array || o->kind() == ObjectKind::Arguments)
        static_cast<ArrayObject*>(o)->noteElement(name);
}

// With a, b on the prototype and c, d on the object, added in that order, the result is b, a, d,
// c.
std::vector<Str> Vm::enumerableKeys(Object* o) {
    std::vector<Str> keys;
    o = liveObject(o);
    if (!o) return keys;
    std::unordered_set<std::string> seen;
    bool cs = caseSensitive();
    auto key = [&](const Str& s) {
        std::string k = s.str();
        if (!cs)
            for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return k;
    };
    // Each object's names newest first; the prototypes' names come before the object's own,
    // a name shadowed by a nearer object only where that object lists it.
    std::vector<std::vector<Str>> levels;
    int guard = 0;
    for (Object* p = o; p && guard < 256; p = p->proto(), ++guard) {
        std::vector<const Property*> own;
        p->props().forEach([&](const Property& pr) {
            if (pr.name != std::string_view("__proto__")) own.push_back(&pr);
        });
        std::vector<Str> level;
        for (auto it = own.rbegin(); it != own.rend(); ++it) {
            // The name is recorded before DontEnum is tested, so a non-enumerable property on a
            // nearer object also keeps a prototype's property of that name out of the list.
            if (!seen.insert(key((*it)->name)).second) continue;
            if ((*it)->flags & DontEnum) continue;
            level.push_back((*it)->name);
        }
        std::vector<Str> special;
        p->specialKeys(*this, special);
        for (auto& s : special)
            if (seen.insert(key(s)).second) level.push_back(s);
        levels.push_back(std::move(level));
    }
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        keys.insert(keys.end(), it->begin(), it->end());
    return keys;
}

Object* Vm::newObject() { return heap_.make<Object>(builtins_->objectProto); }

// The table is new and the indexes differ, so items go in without a search. The length is set once
// at the end instead of growing with each item.
Object* Vm::newArray(const std::vector<Value>& items) {
    auto* a = heap_.make<ArrayObject>(builtins_->arrayProto);
    for (size_t i = 0; i < items.size(); ++i) a->props().insert(Str(std::to_string(i))).value = items[i];
    a->setLength(static_cast<double>(items.size()));
    return a;
}

Function* Vm::newNative(NativeFn fn) {
    auto* f = heap_.make<Function>(builtins_->functionProto);
    f->native = fn;
    return f;
}

Function* Vm::method(Object* o, const Str& name, NativeFn fn, uint16_t flags) {
    Function* f = newNative(fn);
    // built-in methods survive delete
    define(o, name, Value(static_cast<Object*>(f)), flags | DontDelete);
    return f;
}

// Gives the function its own prototype object, whose constructor property points back, so it can
// serve as a class at once. The two refer to each other, which the mark-and-sweep heap can still
// free.
Function* Vm::newScriptFunction(std::shared_ptr<const ScriptCode> code, Scope* closure) {
    auto* f = heap_.make<Function>(builtins_->functionProto);
    f->code = std::move(code);
    f->scope = closure;
    Object* proto = newObject();
    define(proto, "constructor", Value(static_cast<Object*>(f)), DontEnum);
    define(f, "prototype", Value(proto), DontEnum | DontDelete);
    return f;
}

// The C++ exception unwinds native code as well as script. If no script catches it, guarded()
// reports the value.
void Vm::throwValue(const Value& v) { throw ScriptThrow{v}; }

// ---- clips and paths ------------------------------------------------------------------------

Clip* Vm::clipAtPath(const ClipPath& path) const {
    // The chain is gathered from the clip upwards and then followed from the level down, as
    // _level0, a, b for _level0.a.b. The walk stops with null at the first name that no present
    // child has.
    std::vector<const ClipPath*> chain;
    for (const ClipPath* p = &path; p; p = p->parent.get()) chain.push_back(p);
    Clip* c = host_.level(chain.back()->level);
    for (auto it = chain.rbegin() + 1; c && it != chain.rend(); ++it)
        c = c->childNamed((*it)->name.view(), caseSensitive(), true);
    return c;
}

Clip* Vm::clipOf(const Value& v) {
    Object* o = v.asObject();
    return o ? o->clip() : nullptr;
}

namespace {
// One counter serves all Vms, because Clip::pathChanged has no Vm to go by. A change anywhere
// makes every cached path out of date.
std::atomic<uint64_t> g_pathEpoch{1};
}

void Clip::pathChanged() {
    // pathOf stores a path on the ancestors before the clips below them, so a clip without one has
    // no descendant whose path could be wrong, and the counter can stay.
    if (path_) ++g_pathEpoch;
}

// Paths are cached per clip and rebuilt when the counter has moved. The climb stops at the first
// ancestor whose path is current, and the nodes built below it share that one as parent.
std::shared_ptr<const ClipPath> Vm::pathOf(const Clip* clip) const {
    const uint64_t now = g_pathEpoch;
    // The clips from this one up whose paths are out of date, then their paths from the top down.
    std::vector<const Clip*> stale;
    const Clip* c = clip;
    for (; c && (!c->path_ || c->pathEpoch_ != now); c = c->parent()) stale.push_back(c);
    std::shared_ptr<const ClipPath> above = c ? c->path_ : nullptr;
    for (auto it = stale.rbegin(); it != stale.rend(); ++it) {
        auto path = std::make_shared<ClipPath>();
        if (above) {
            path->name = (*it)->name();
            // Read before `above` is moved away on the next line.
            path->level = above->level;
            path->parent = std::move(above);
        } else {
            // A top clip has no name in its path; its level number is found by asking the host for
            // levels 0 to 31.
            for (int i = 0; i < 32; ++i)
                if (host_.level(i) == *it) {
                    path->level = i;
                    break;
                }
        }
        (*it)->path_ = path;
        (*it)->pathEpoch_ = now;
        above = std::move(path);
    }
    return above;
}

// Gives "_level0.a.b" with dots and "/a/b" with slashes. Slash form leaves out level 0 but keeps
// others, as in "_level2/a"; the root of level 0 alone is "/". `clip` must not be null, as the
// chain needs at least one node.
Str Vm::targetPath(const Clip* clip, bool slash) const {
    std::shared_ptr<const ClipPath> path = pathOf(clip);
    std::vector<const ClipPath*> chain;
    for (const ClipPath* p = path.get(); p; p = p->parent.get()) chain.push_back(p);
    const int level = chain.back()->level;
    std::string out;
    if (slash) {
        if (level != 0) out = "_level" + std::to_string(level);
        if (chain.size() == 1) return Str(out.empty() ? "/" : out);
    } else {
        out = "_level" + std::to_string(level);
    }
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        out += slash ? '/' : '.';
        out += (*it)->name.view();
    }
    return Str(out);
}

static Clip* levelRoot(Clip* c) {
    while (c->parent()) c = c->parent();
    return c;
}

Value Vm::displayProperty(Clip* c, DisplayProp p) {
    switch (p) {
    // The clip counts its frames from 0 and scripts count from 1.
    case DisplayProp::CurrentFrame: return Value(static_cast<double>(c->currentFrame() + 1));
    case DisplayProp::TotalFrames: return Value(static_cast<double>(c->totalFrames()));
    case DisplayProp::FramesLoaded: return Value(static_cast<double>(c->framesLoaded()));
    case DisplayProp::Target: return Value(targetPath(c, true));
    case DisplayProp::Name: return Value(c->name());
    case DisplayProp::DropTarget: return Value(host_.dropTarget(c));
    case DisplayProp::Url: {
        Value out;
        if (c->getNative("_url", out)) return out;
        return Value(Str());
    }
    case DisplayProp::Visible: return Value(c->getProp(p) != 0);
    case DisplayProp::Quality: {
        static const char* const q[] = {"LOW", "MEDIUM", "HIGH", "BEST"};
        int i = clampToInt(c->getProp(p));
        // Numbers outside 0 to 3 take the nearest name, so 7 reads as "BEST".
        return Value(q[std::clamp(i, 0, 3)]);
    }
    case DisplayProp::FocusRect: {
        // A level's root holds the player's own setting, on until a script turns it off; any
        // other object reads null until a script gives it one. SWF 5 knows only the player's,
        // as a number.
        if (codeVersion(*this) < 6) return Value(levelRoot(c)->focusRect().value_or(true) ? 1.0 : 0.0);
        std::optional<bool> on = c->focusRect();
        if (!c->parent()) return Value(on.value_or(true));
        return on ? Value(*on) : Value::null();
    }
    case DisplayProp::HighQuality:
    case DisplayProp::SoundBufTime:
    default: return Value(c->getProp(p));
    }
}

void Vm::setDisplayProperty(Clip* c, DisplayProp p, const Value& v) {
    switch (p) {
    case DisplayProp::CurrentFrame:
    case DisplayProp::TotalFrames:
    case DisplayProp::FramesLoaded:
    case DisplayProp::Target:
    case DisplayProp::DropTarget:
    case DisplayProp::Url:
    case DisplayProp::XMouse:
    case DisplayProp::YMouse: return;  // read-only
    // The conversion may call an object's toString method, so script can run before the name
    // changes.
    case DisplayProp::Name: c->setName(toString(v)); return;
    case DisplayProp::Quality: {
        std::string s = toString(v).str();
        // Makes the comparison ignore case: "high" is accepted and stored as 2.
        for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        int q = s == "LOW" ? 0 : s == "MEDIUM" ? 1 : s == "HIGH" ? 2 : s == "BEST" ? 3 : -1;
        if (q >= 0) c->setProp(p, q);  // an unknown name changes nothing
        return;
    }
    case DisplayProp::FocusRect:
        if (codeVersion(*this) < 6) c = levelRoot(c);
        if (c->parent()) {
            // an object's own: its truth, or none again for undefined and null
            c->setFocusRect(v.isNullish() ? std::nullopt : std::optional<bool>(toBoolean(v)));
        } else if (v.isObject()) {
            c->setFocusRect(false);  // the player's: an object turns it off, unconverted
        } else if (!v.isNullish()) {
            double n = toNumber(v);  // a number, NaN changing nothing
            if (!std::isnan(n)) c->setFocusRect(n != 0);
        }
        return;
    default: {
        // Numbers only: undefined and null (from SWF 5 on) and anything that converts to NaN
        // leave the property as it is.
        if (v.isNullish() && codeVersion(*this) >= 5) return;
        // In version 4, undefined and null get this far and set the property to 0.
        double n = toNumber(v);
        if (!std::isnan(n)) c->setProp(p, n);
    }
    }
}

void Vm::traceValue(const Value& v) {
    // Undefined is handled apart because toString makes it an empty text before version 7, and the
    // log would show a blank line.
    std::string s = v.isUndefined() ? std::string("undefined") : toString(v).str();
    for (char& c : s)
        if (c == '\r') c = '\n';
    host_.trace(s);
}

double Vm::random() {
    randomState_ ^= randomState_ << 13;
    randomState_ ^= randomState_ >> 7;
    randomState_ ^= randomState_ << 17;
    // Dropping 11 bits leaves 53, as many as a double holds exactly, and the divisor is 2^53. The
    // result is therefore at least 0 and below 1.
    return static_cast<double>(randomState_ >> 11) / 9007199254740992.0;
}

double Vm::randomInt(double max) {
    // Also turns NaN away, since it fails the comparison. For 5.9 the results are 0 to 4; for 0.5
    // the floor is 0 and so is the result.
    if (!(max > 0) || !std::isfinite(max)) return 0;
    return std::floor(random() * std::floor(max));
}

bool Vm::callExternal(const std::string& request, std::string& reply) {
    bool ok = false;
    // A throw inside, or scripts already stopped, leaves `ok` false, which the player sees as a
    // failed call.
    interp_->guarded([&] { ok = builtins_->callExternal(request, reply); });
    return ok;
}

// ---- clip action records ----------------------------------------------------------------------

std::vector<ClipAction> parseClipActions(const std::vector<uint8_t>& record, uint8_t swfVersion) {
    std::vector<ClipAction> out;
    const uint8_t* d = record.data();
    size_t n = record.size(), pos = 0;
    bool wide = swfVersion >= 6;
    auto read = [&](size_t bytes, uint32_t& v) {
        // Comparing with what is left, instead of adding to `pos`, can't overflow on a large size.
        // A failed read moves nothing.
        if (bytes > n - pos || pos > n) return false;
        v = 0;
        for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(d[pos + i]) << (8 * i);
        pos += bytes;
        return true;
    };
    auto toEvents = [wide](uint32_t flags) {
        // bytes as stored: b0 (keyUp..load), b1 (dragOver..data), b2 (.., construct, keyPress, dragOut), b3
        uint32_t b0 = flags & 0xFF, b1 = (flags >> 8) & 0xFF, b2 = (flags >> 16) & 0xFF;
        // The first stored byte becomes the highest: flags 0x00020001 give 0x01000200 in the wide
        // form. The narrow form has just two bytes, so the third is left out.
        return wide ? (b0 << 24) | (b1 << 16) | (b2 << 8) : (b0 << 24) | (b1 << 16);
    };
    uint32_t tmp, all;
    if (!read(2, tmp) || !read(wide ? 4 : 2, all)) return out;  // reserved, all events
    // a record answers only the events the clip's list of all events names
    const uint32_t allEvents = toEvents(all);
    while (true) {
        uint32_t flags;
        // A zero flags field ends the list. If the data runs out at any point, the records read so
        // far are returned.
        if (!read(wide ? 4 : 2, flags) || flags == 0) break;
        uint32_t events = toEvents(flags) & allEvents;
        uint32_t size;
        if (!read(4, size)) break;
        ClipAction a;
        a.events = events;
        size_t codeStart = pos;
        if (size > n - pos) break;
        if (events & EvKeyPress) {
            if (size < 1) break;
            // The key code is the first byte of the record's counted size: with a size of 10 the
            // actions are the 9 bytes after it. A size of 0 was refused above because the start
            // would lie past the end.
            a.keyCode = d[pos];
            ++codeStart;
        }
        // The bytes are copied, so the action doesn't depend on `record` staying alive.
        a.code = std::make_shared<const std::vector<uint8_t>>(d + codeStart, d + pos + size);
        pos += size;
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace avm1
