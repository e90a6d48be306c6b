// Internals shared by the interpreter and the built-ins: code blocks, scopes, activation frames,
// the special object kinds and the control-flow exceptions. Not part of the public interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avm1/host.h"
#include "avm1/object.h"
#include "avm1/value.h"
#include "avm1/vm.h"

namespace avm1 {

// A value thrown by a script (Throw, or a native that throws).
struct ScriptThrow {
    Value value;
};
// The limits were exceeded: unwinds to the outermost run, no script can catch it.
struct ScriptAbort {};
// Malformed action bytes: ends the block being run.
struct BadCode {};

using ConstantPool = std::shared_ptr<const std::vector<Str>>;

// A function body (or, with isFunction false, a whole action block).
struct ScriptCode {
    Code bytes;
    size_t start = 0, end = 0;
    uint8_t version = 0;
    Str name;
    std::vector<Str> params;
    std::vector<uint8_t> paramRegs;  // DefineFunction2: register per parameter, 0 = none
    bool function2 = false;
    uint8_t registerCount = 0;
    uint16_t flags = 0;  // DefineFunction2 preload/suppress bits
    ConstantPool pool;
};

enum Function2Flags : uint16_t {
    PreloadThis = 0x0001,
    SuppressThis = 0x0002,
    PreloadArguments = 0x0004,
    SuppressArguments = 0x0008,
    PreloadSuper = 0x0010,
    SuppressSuper = 0x0020,
    PreloadRoot = 0x0040,
    PreloadParent = 0x0080,
    PreloadGlobal = 0x0100,
};

enum class ScopeKind : uint8_t { Global, Target, Local, With };

class Scope : public GcCell {
  public:
    Scope(ScopeKind k, Object* o, Scope* p) : kind(k), object(o), parent(p) {}
    ScopeKind kind;
    Object* object;
    Scope* parent;
    void trace(Heap& heap) override {
        heap.mark(object);
        heap.mark(parent);
    }
};

class ClipObject : public Object {
  public:
    ClipObject(Object* proto, Clip* c, const Vm& vm, std::shared_ptr<const ClipPath> path)
        : Object(proto, ObjectKind::Clip), liveClip(c), vm_(vm), path_(std::move(path)) {}
    // A clip that left the display list reads as gone, though the player may keep it a while;
    // a clip found at the path it had when this object was made stands in for it.
    Clip* clip() const override;
    bool getSpecial(Vm& vm, const Str& name, Value& out) override;
    bool setSpecial(Vm& vm, const Str& name, const Value& v) override;
    void specialKeys(Vm& vm, std::vector<Str>& out) override;
    Clip* liveClip;

  private:
    const Vm& vm_;
    std::shared_ptr<const ClipPath> path_;  // where the clip was when this object was made
};

class ArrayObject : public Object {
  public:
    explicit ArrayObject(Object* proto, ObjectKind k = ObjectKind::Array) : Object(proto, k) {}
    bool getSpecial(Vm& vm, const Str& name, Value& out) override;
    bool setSpecial(Vm& vm, const Str& name, const Value& v) override;
    // After a property was written: a name in number form at or past the length moves the
    // length just beyond it, both as 32-bit integers (so an index of 2^31 - 1 makes it -2^31).
    void noteElement(const Str& name);
    // The length as a number (negative and fractional ones are kept) and as the movie set it:
    // a.length = "x" reads back "x".
    double length = 0;
    Value lengthValue = Value(0.0);
    void setLength(double n) {
        length = n;
        lengthValue = Value(n);
    }
    void trace(Heap& heap) override {
        Object::trace(heap);
        heap.mark(lengthValue);
    }

  private:
    void shrink(double newLength);  // drops the elements from newLength up to the length
};

// `super` inside a method: looks up from `base`'s prototype with `this` kept.
class SuperObject : public Object {
  public:
    SuperObject(Value self, Object* b)
        : Object(b ? b->proto() : nullptr, ObjectKind::Super), thisv(std::move(self)), base(b) {
        int d = 0;
        for (Object* p = thisv.asObject(); p && d < 256; p = p->proto(), ++d)
            if (p == b) {
                depth = d;
                break;
            }
    }
    Value thisv;
    Object* base;
    // How many __proto__ steps up from this the method's object sat: super follows this's chain
    // as it is when used, so a __proto__ changed after the call began takes effect (-1: base
    // was not on the chain, and stays).
    int depth = -1;
    Object* home() const {
        if (depth < 0) return base;
        Object* p = thisv.asObject();
        for (int i = 0; i < depth && p; ++i) p = p->proto();
        return p;
    }
    void trace(Heap& heap) override {
        Object::trace(heap);
        heap.mark(thisv);
        heap.mark(base);
    }
};

// One activation: a block run or a function call.
struct Frame {
    Code bytes;
    uint8_t version = 0;
    Scope* scope = nullptr;
    Value thisv;
    Clip* baseClip = nullptr;  // the timeline the code belongs to
    Clip* target = nullptr;    // the current target (SetTarget); null: baseClip
    Value* regs = nullptr;
    size_t regCount = 0;
    ConstantPool pool;
    Object* superObj = nullptr;
    Function* callee = nullptr;
    Object* arguments = nullptr;
    Frame* caller = nullptr;
    std::vector<Value> localRegs;
    Value returnValue;
    bool isFunction = false;
    bool constructing = false;        // a function called by `new`
    bool thisIsTimeline = false;      // DefineFunction2 preloaded or suppressed `this`
    bool clipGone = false;            // baseClip was destroyed while this frame ran
    bool targetLost = false;          // SetTarget named no clip: the target's own properties read as nothing
    bool baseRemovedAtStart = false;  // a function of a timeline already off the display list
};

// Converts between UTF-8 bytes and UTF-16 units (bytes that are not UTF-8 pass as Latin-1).
std::u16string toUtf16(std::string_view s);
std::string toUtf8(const std::u16string& s);
std::string toUtf8(char32_t cp);
// toLowerCase and toUpperCase of one UTF-16 unit.
char16_t lowerUnit(char16_t c);
char16_t upperUnit(char16_t c);
// Text order of the comparison operators: code point order.
bool textLess(std::string_view a, std::string_view b);

bool isArrayIndex(const Str& name, uint32_t& index);
// Property names compared under either rule (lowerKey, in host.h, is the key without case).
bool sameName(std::string_view a, std::string_view b, bool caseSensitive);
Str normalizeWindow(const Str& target);  // getURL window names

}  // namespace avm1
