// The ActionScript 1/2 virtual machine of one player: globals, built-in classes, the interpreter,
// timers and the collector. The player creates one Vm per movie with its Host, gives it action
// blocks to run (frame actions, init actions, clip and button actions) and forwards events.
//
//   avm1::Vm vm(host, movieVersion);
//   vm.runActions(rootClip, code);        // DoAction of frame 1
//   vm.clipEvent(clip, "onEnterFrame");   // once per frame and clip
//   vm.endTick();                         // timers, collection
//
// Limits: at most `actionBudget` actions per tick (between beginTick calls; natives that work on
// long texts or many elements count their work as actions), `recursionLimit` nested levels of
// script (calls, and every way back into the interpreter), `timeoutSeconds` of script time per
// tick, and the memory budget that was current when the Vm was made (budget/memory_budget.h).
// A script over the action budget is stopped for the rest of the tick; past any other limit the
// movie's scripts stop for good, as Flash Player disables a movie's actions. Either way one line
// goes to the trace sink and the player goes on. Nothing a movie does throws out of these calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avm1/host.h"
#include "avm1/object.h"
#include "avm1/value.h"

namespace avm1 {

struct Limits {
    uint64_t actionBudget = 20'000'000;  // per tick
    int recursionLimit = 256;
    int timeoutSeconds = 15;  // Flash Player's script timeout
};

// Events of clip action records (onClipEvent / on(...)), as the SWF 6+ 32-bit flags.
enum ClipEventFlag : uint32_t {
    EvKeyUp = 1u << 31,
    EvKeyDown = 1u << 30,
    EvMouseUp = 1u << 29,
    EvMouseDown = 1u << 28,
    EvMouseMove = 1u << 27,
    EvUnload = 1u << 26,
    EvEnterFrame = 1u << 25,
    EvLoad = 1u << 24,
    EvDragOver = 1u << 23,
    EvRollOut = 1u << 22,
    EvRollOver = 1u << 21,
    EvReleaseOutside = 1u << 20,
    EvRelease = 1u << 19,
    EvPress = 1u << 18,
    EvInitialize = 1u << 17,
    EvData = 1u << 16,
    EvConstruct = 1u << 10,
    EvKeyPress = 1u << 9,
    EvDragOut = 1u << 8,
};

struct ClipAction {
    uint32_t events = 0;  // ClipEventFlag bits
    uint8_t keyCode = 0;  // for EvKeyPress
    Code code;
};

// Parses the clip actions record of PlaceObject2/3 (starting at its reserved u16). Malformed
// records yield the actions read so far.
std::vector<ClipAction> parseClipActions(const std::vector<uint8_t>& record, uint8_t swfVersion);

class Interpreter;
class Builtins;
struct ScriptCode;
class Scope;

class Vm {
  public:
    Vm(Host& host, uint8_t swfVersion, Limits limits = {});
    ~Vm();
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    Host& host() { return host_; }
    uint8_t swfVersion() const { return version_; }
    Heap& heap() { return heap_; }
    Object* global() { return global_; }
    const Limits& limits() const { return limits_; }
    // A movie's ScriptLimits tag may lower or raise the recursion limit (kept within 1..1024,
    // which the interpreter's own stack allows) and the timeout (kept within 1..60 s: longer
    // would freeze the application).
    void setLimits(Limits limits);
    // Whether the movie's scripts were stopped for good (recursion, timeout, memory).
    bool halted() const;
    // Stops the scripts, with its line, once the memory budget was exceeded outside them.
    void stopForMemory();

    // --- running scripts (all of them catch everything a script does) ----------------------
    // Runs an action block with `target` as this and timeline.
    void runActions(Clip* target, const Code& code);
    // Calls clip[method](args) if it is a function; false if there is none.
    bool clipEvent(Clip* clip, const Str& method, const std::vector<Value>& args = {});
    // Sends `event` to the listeners of a global broadcaster (Key, Mouse, Stage) and, for
    // Mouse and Key, the matching handlers of clips.
    void broadcast(const Str& broadcaster, const Str& event, const std::vector<Value>& args = {});
    // Calls a function value; returns undefined on error.
    Value call(const Value& fn, const Value& self, const std::vector<Value>& args);

    // A clip was placed: gives it the prototype registered for `exportName` (registerClass,
    // or MovieClip's), copies `initProps` onto it, runs its class constructor. exportName may be
    // empty. Call after its onClipEvent(initialize) actions, before its first frame.
    void constructClip(Clip* clip, const Str& exportName, Object* initProps = nullptr);
    // The script object of a clip (made on first use).
    Object* objectFor(Clip* clip);

    // --- ticks --------------------------------------------------------------------------
    void beginTick();  // renews the action budget
    // Runs the intervals and timeouts that fell due by host().timerMs(), then collects garbage
    // if enough was allocated.
    void endTick();
    void collectGarbage();

    // --- the host side of the player ---------------------------------------------------------
    // SetVariable and FlashVars: `path` like "a", "_root.a.b", "/clip:var".
    bool setVariable(const Str& path, const Value& value);
    Value getVariable(const Str& path);
    // CallFunction: runs an invoke request against addCallback functions; returns the reply
    // element ("<string>x</string>", "<undefined/>" ...) or false if no such callback.
    bool callExternal(const std::string& request, std::string& reply);

    // --- values, for natives and the player ------------------------------------------------
    double toNumber(const Value& v);
    Str toString(const Value& v);
    bool toBoolean(const Value& v) const;
    // ECMA-262 9.1: valueOf first, or with stringHint toString first; an object whose methods
    // give no primitive stays itself.
    Value toPrimitive(const Value& v, bool stringHint = false);
    Object* toObject(const Value& v);  // null for undefined/null
    // A primitive made an object as scripts see it (members of primitives, `this` of call and
    // apply, With, CastOp): `new _global.String(v)` (Number, Boolean), with whatever that name
    // holds now (getters run, no __resolve). Null when it holds no function, for undefined and
    // null, or when the constructor makes no object.
    Object* coerceToObject(const Value& v);
    // The prototype a primitive's members come from when its class is still the built-in one
    // (no object needs to be made); null otherwise, and coerceToObject decides.
    Object* plainPrimitiveProto(const Value& v);
    Str typeOf(const Value& v);

    // The UTF-16 units of a text, converted as work of the action budget (interpreter.h). The
    // last text converted is kept, so a loop over one text (length, charAt) converts it once;
    // the reference lasts until the next call, so read it before anything runs a script.
    const std::u16string& unitsOf(const Str& s);
    double toNumberStrict(const Str& s) const;       // NaN unless the whole text is a number
    Value lessThan(const Value& a, const Value& b);  // true, false or undefined
    bool looseEquals(const Value& a, const Value& b);
    bool strictEquals(const Value& a, const Value& b) const;
    bool instanceOf(const Value& obj, const Value& ctor);

    Value get(Object* o, const Str& name);
    // What a script reaches through `o`: for a reference to a clip that left the display list,
    // the object of the clip at its path now, or null when there is none (its own properties
    // are gone with it); `o` itself otherwise.
    Object* liveObject(Object* o);
    // Member of any value (primitives read their class's prototype).
    Value getMember(const Value& base, const Str& name);
    // Looks `name` up along o's prototype chain, running getters with `self`; sets *holder to the
    // object that had it. False if no object on the chain has it.
    bool lookup(Object* o, const Str& name, const Value& self, Value& out, Object** holder);
    // __resolve(name) of o, if it has one.
    bool resolveFallback(Object* o, const Str& name, Value& out);
    // Enumerable names along the prototype chain, in for..in order.
    std::vector<Str> enumerableKeys(Object* o);
    void set(Object* o, const Str& name, const Value& v);
    bool hasProperty(Object* o, const Str& name);
    bool deleteProperty(Object* o, const Str& name);
    // Defines an own property, bypassing setters and ReadOnly.
    void define(Object* o, const Str& name, const Value& v, uint16_t flags = 0);
    bool caseSensitive() const { return version_ >= 7; }

    Object* newObject();
    Object* newArray(const std::vector<Value>& items = {});
    Function* newNative(NativeFn fn);
    Function* newScriptFunction(std::shared_ptr<const ScriptCode> code, Scope* closure);
    // Adds a native method to an object (DontEnum).
    Function* method(Object* o, const Str& name, NativeFn fn, uint16_t flags = DontEnum);
    // Throws the script exception `v` out of a native (caught by Try or reported uncaught).
    [[noreturn]] void throwValue(const Value& v);

    // Target path of a clip ("_level0.a.b"), or the slash form ("/a/b").
    Str targetPath(const Clip* clip, bool slash = false) const;
    // The path of a clip as it is now, kept by the clip until a path changes (Clip::pathChanged).
    std::shared_ptr<const ClipPath> pathOf(const Clip* clip) const;
    // The clip a path names now, if any.
    Clip* clipAtPath(const ClipPath& path) const;
    // Resolves a target ("_root.a", "/a/b", "..", relative names) from `base`.
    Clip* resolveTarget(Clip* base, const Str& path);
    Clip* clipOf(const Value& v);  // the live clip behind a value, if any
    Value displayProperty(Clip* c, DisplayProp p);
    void setDisplayProperty(Clip* c, DisplayProp p, const Value& v);

    // trace(): one value to the trace sink (carriage returns end lines).
    void traceValue(const Value& v);
    // Random integer in [0, max) from the player's generator.
    double randomInt(double max);
    double random();  // [0, 1)
    Builtins& builtins() { return *builtins_; }
    Interpreter& interpreter() { return *interp_; }

    // Keeps objects alive for the host (handles held outside the interpreter).
    void pin(Object* o);
    void unpin(Object* o);

  private:
    friend class Interpreter;
    friend class Builtins;
    friend class Clip;
    void forgetClip(Clip* clip);
    void callSetter(Object* setter, Object* self, const Value& v);
    Value watchedValue(Object* o, const Str& name);
    void markRoots();

    Host& host_;
    uint8_t version_;
    Limits limits_;
    Heap heap_;
    Object* global_ = nullptr;
    std::unique_ptr<Interpreter> interp_;
    std::unique_ptr<Builtins> builtins_;
    std::vector<Clip*> clips_;  // clips with script objects
    std::vector<Object*> pinned_;
    uint64_t randomState_ = 0;
    int accessorDepth_ = 0;
    // String, Number and Boolean as last found plain in _global (see plainPrimitiveProto).
    Object* plainClass_[3] = {};
    Str unitsText_;
    std::u16string units_;
    budget::Charge unitsCharge_;
    static constexpr int kMaxAccessorDepth = 65;
};

}  // namespace avm1
