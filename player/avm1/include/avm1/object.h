// Objects, properties and the heap they live in.
//
// Every Object (and every closure scope) is allocated by the Heap and freed only by it: the
// collector marks from the Vm's roots and sweeps the rest, so cycles are reclaimed. Collection
// runs only while no script is executing, so native code may hold plain Object* during a call.
// The Heap charges its cells, and a PropertyMap its entries, to the memory budget current when
// they were made (budget/memory_budget.h) and give the bytes back when they are freed; what does
// not fit throws budget::MemoryBudget::Exceeded, which the interpreter turns into "scripts stopped".
// Property names compare case-insensitively for movies of SWF 6 and earlier.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "avm1/value.h"
#include "budget/memory_budget.h"

namespace avm1 {

class Vm;
class Clip;
class Heap;
struct Args;

// Property attributes (the bits ASSetPropFlags sets).
enum PropFlags : uint16_t {
    DontEnum = 1,
    DontDelete = 2,
    ReadOnly = 4,
    // Visible only to movies of at least that version (the player hides newer built-ins so);
    // IgnoreSwf6 hides a property from SWF 6 movies alone.
    OnlySwf6 = 1 << 7,
    IgnoreSwf6 = 1 << 8,
    OnlySwf7 = 1 << 10,
    OnlySwf8 = 1 << 12,
    OnlySwf9 = 1 << 13,
    OnlySwf10 = 1 << 14,
};
constexpr uint16_t kKnownFlags =
    DontEnum | DontDelete | ReadOnly | OnlySwf6 | IgnoreSwf6 | OnlySwf7 | OnlySwf8 | OnlySwf9 | OnlySwf10;
// Whether a property with these flags exists for a movie of `version`.
bool visibleTo(uint16_t flags, uint8_t version);

// Something the collector traces.
class GcCell {
  public:
    virtual ~GcCell() = default;
    // Calls mark() on every cell this one refers to.
    virtual void trace(Heap& heap) = 0;

  private:
    friend class Heap;
    GcCell* next_ = nullptr;
    bool marked_ = false;
    uint32_t bytes_ = 0;  // charged to the heap's budget
};

struct Property {
    Str name;  // as first written
    Value value;
    Object* getter = nullptr;  // addProperty: both or getter only
    Object* setter = nullptr;
    uint16_t flags = 0;
    bool isVirtual() const { return getter != nullptr; }
};

// Insertion-ordered property table; lookup by exact name or ignoring ASCII case.
class PropertyMap {
  public:
    Property* find(const Str& name, bool caseSensitive);
    const Property* find(const Str& name, bool caseSensitive) const {
        return const_cast<PropertyMap*>(this)->find(name, caseSensitive);
    }
    Property& insert(const Str& name);  // caller checked find() first
    bool erase(const Str& name, bool caseSensitive);
    // Live entries in insertion order.
    template <class F>
    void forEach(F&& f) const {
        for (const auto& e : entries_)
            if (e.live) f(e.prop);
    }
    template <class F>
    void forEachMutable(F&& f) {
        for (auto& e : entries_)
            if (e.live) f(e.prop);
    }
    size_t size() const { return live_; }

  private:
    struct Entry {
        Property prop;
        bool live = true;
    };
    std::vector<Entry> entries_;
    std::unordered_multimap<std::string, size_t> index_;  // lower-cased name -> entry
    size_t live_ = 0;
    budget::Charge charge_;  // the entries and their index nodes
    static size_t entryBytes(const std::string& key);
    void compact();
};

// What kind of built-in an object is; typeof, instanceof and the natives check it.
enum class ObjectKind : uint8_t {
    Plain,
    Function,
    Array,
    Boolean,
    Number,
    String,
    Date,
    Clip,
    Arguments,
    XmlNode,
    Super,
    Other
};

class Object : public GcCell {
  public:
    explicit Object(Object* proto, ObjectKind kind = ObjectKind::Plain) : proto_(proto), kind_(kind) {}

    ObjectKind kind() const { return kind_; }
    // super() into Boolean, Number, String or Date makes a plain instance one of those.
    void becomeWrapper(ObjectKind k, const Value& value) {
        if (kind_ != ObjectKind::Plain) return;
        kind_ = k;
        primitive = value;
    }
    Object* proto() const { return proto_; }
    void setProto(Object* p) { proto_ = p; }

    // Own properties only (no prototype walk, no getters run).
    PropertyMap& props() { return props_; }
    const PropertyMap& props() const { return props_; }

    // Hooks for objects with properties that are not in the table (array length, clip
    // properties, children). Return true when handled.
    virtual bool getSpecial(Vm&, const Str&, Value&) { return false; }
    virtual bool setSpecial(Vm&, const Str&, const Value&) { return false; }
    // Names the special hooks add to for..in.
    virtual void specialKeys(Vm&, std::vector<Str>&) {}

    // Primitive held by Boolean/Number/String/Date wrappers.
    Value primitive;
    // Set for clip objects: the display object behind it (null once it was removed).
    virtual Clip* clip() const { return nullptr; }

    // Ruffle-like "interfaces" list of ImplementsOp, kept on constructor prototypes.
    std::vector<Object*> interfaces;
    // Watchers installed by Object.prototype.watch: name -> (callback, user data).
    struct Watcher {
        Str name;
        Object* callback;
        Value data;
    };
    std::vector<Watcher> watchers;

    void trace(Heap& heap) override;

  protected:
    Object* proto_;
    ObjectKind kind_;
    PropertyMap props_;
};

// Parameters of a native call; reading past the end gives undefined.
struct Args {
    const Value* data = nullptr;
    size_t count = 0;
    const Value& operator[](size_t i) const;
    size_t size() const { return count; }
};

using NativeFn = Value (*)(Vm& vm, const Value& self, const Args& args);

struct ScriptCode;  // defined in the interpreter
class Scope;

class Function : public Object {
  public:
    Function(Object* proto) : Object(proto, ObjectKind::Function) {}
    NativeFn native = nullptr;
    // A native that makes the object for `new` itself (Array, Date, ...): called with self = the
    // freshly made object whose prototype is the function's prototype.
    bool nativeConstructs = false;
    // super() into it makes the instance itself one of the class's own (Boolean, Number, String,
    // Date, Array); other natives are called as functions by super().
    bool superInitialises = false;
    std::shared_ptr<const ScriptCode> code;  // script function body
    Scope* scope = nullptr;                  // closure
    Value boundThis;                         // for ExternalInterface callbacks and the like
    void trace(Heap& heap) override;
};

class Heap {
  public:
    Heap();  // charges the budget current now
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    ~Heap();

    template <class T, class... A>
    T* make(A&&... a) {
        // NOLINTNEXTLINE(bugprone-sizeof-expression): the bound is the point
        static_assert(sizeof(T) <= UINT32_MAX, "a cell's size is kept in 32 bits");
        if (budget_) budget_->charge(sizeof(T));
        T* t;
        try {
            t = new T(std::forward<A>(a)...);
        } catch (...) {
            if (budget_) budget_->release(sizeof(T));
            throw;
        }
        t->bytes_ = sizeof(T);
        link(t);
        return t;
    }
    void mark(GcCell* c);
    void mark(const Value& v) {
        if (Object* o = v.asObject()) mark(static_cast<GcCell*>(o));
    }
    void mark(Object* o) {
        if (o) mark(static_cast<GcCell*>(o));
    }
    // Frees every cell not marked since the last sweep; returns how many were freed.
    size_t sweep();
    size_t liveCells() const { return live_; }
    // Whether to sweep again: more than `cells` cells were made since the last sweep, or the
    // budget's use grew by half its headroom then (at least a sixteenth of it), so a movie that
    // makes garbage is collected before it reaches its budget.
    bool sweepDue(size_t cells) const {
        return allocated_ > cells || (budget_ && budget_->used() > sweepAtBytes_);
    }
    budget::MemoryBudget* budget() const { return budget_; }
    // Charges what a cell holds outside the heap (a function's code); given back with the cell.
    void chargeMore(GcCell* c, size_t bytes);

  private:
    void link(GcCell* c);
    void free(GcCell* c);
    budget::MemoryBudget* budget_ = budget::MemoryBudget::current();
    size_t sweepAtBytes_ = 0;
    void planSweep();
    GcCell* head_ = nullptr;
    std::vector<GcCell*> grey_;
    size_t live_ = 0;
    size_t allocated_ = 0;
    friend class Vm;
    void drain();
};

}  // namespace avm1
