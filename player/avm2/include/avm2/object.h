// The object model: namespaces and names, traits (the fixed part of a class: slots, methods,
// accessors), objects with dynamic properties and a prototype, classes, functions, arrays and
// scope chains. Every object is a heap cell (heap.h), owned and freed by the Vm's heap.
//
// Names: a Namespace is interned by the Vm (Vm::ns) so two namespaces are the same one exactly
// when their pointers are equal; private namespaces are each their own. A Name is a multiname
// resolved at run time: a set of namespaces and a local name.
//
// Lookup of a name on an object: its traits (in the namespaces of the name), then its dynamic
// properties (public names only), then the prototype chain's dynamic properties. Classes written
// in C++ (native.h) override the dyn* hooks for storage of their own (arrays, vectors,
// dictionaries, proxies, XML).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "avm2/heap.h"
#include "avm2/value.h"

namespace avm2 {

class ClassObject;
class Vm;
struct Method;
struct ScopeChain;
struct NativeClass;

enum class NsKind : uint8_t { Public, PackageInternal, Protected, Explicit, StaticProtected, Private };

class Namespace final : public Cell {
  public:
    Namespace(NsKind k, String* uri) : kind(k), uri(uri) {}
    NsKind kind;
    String* uri;  // never null
    void trace(Tracer& t) override { t.mark(uri); }
};

// A run-time name: local name plus the namespaces it may be in (one for a qualified name).
struct Name {
    // The local name; null for a late name given as a number (see `key`) until text() makes it.
    String* local = nullptr;
    std::vector<Namespace*> nss;
    bool anyName = false;       // the * of E4X (name index 0)
    bool anyNamespace = false;  // *::x, or a namespace set holding the any namespace
    bool attribute = false;
    // A late name's own value (a number index, a QName, an object used as a Dictionary key);
    // undefined for names from the constant pool.
    Value key;
    bool isPublic() const;  // in the public namespace (uri "")
    // The local name as a string (numbers converted on first use).
    String* text(Vm& vm) const;
};

// What a trait name is bound to.
struct Binding {
    enum Kind : uint8_t { None, Slot, Const, Method, Accessor } kind = None;
    uint32_t index = 0;     // Slot/Const: slot index; Method: method index; Accessor: getter
    uint32_t setter = ~0u;  // Accessor: setter method index, ~0 when read-only
    bool hasGetter() const { return kind == Accessor && index != ~0u; }
    bool hasSetter() const { return kind == Accessor && setter != ~0u; }
};

struct SlotInfo {
    String* name = nullptr;
    Namespace* ns = nullptr;
    ClassObject* type = nullptr;  // null = any (*)
    bool typeResolved = true;
    uint32_t typeName = 0;  // multiname of the type in `abc` (resolved on first use)
    const struct AbcFile* abc = nullptr;
    Value initial;
    bool isConst = false;
};

// A method bound in traits, with the scope chain of the class that defined it.
struct MethodEntry {
    Method* method = nullptr;
    ScopeChain* scope = nullptr;
    String* name = nullptr;
    Namespace* ns = nullptr;
    bool isGetter = false, isSetter = false;
};

// The fixed members of a class's instances, of a class itself (statics), of a script's global
// object, of an activation or of a catch scope. Owned by the object or class that made it.
class Traits {
  public:
    struct Entry {
        Namespace* ns;
        Binding binding;
    };
    Binding find(const Name& n) const;
    Binding find(Namespace* ns, const String* local) const;
    // Adds or overrides (a subclass's method replaces its base's under the same name).
    void bind(Namespace* ns, String* local, Binding b);
    uint32_t addSlot(SlotInfo s, uint32_t wantedId);
    uint32_t addMethod(MethodEntry m) {
        methods.push_back(m);
        return static_cast<uint32_t>(methods.size() - 1);
    }
    void trace(Tracer& t) const;
    // Every name bound, in binding order (describeType, for-in on classes).
    std::vector<std::pair<String*, Entry>> all() const;

    std::vector<SlotInfo> slots;
    std::vector<MethodEntry> methods;
    bool dynamic = true;

  private:
    std::unordered_map<std::u16string, std::vector<Entry>> names_;
    std::vector<std::pair<String*, size_t>> order_;
};

// Dynamic properties in insertion order (ActionScript enumerates them in that order).
class PropertyMap {
  public:
    Value* find(const std::u16string& k);
    void set(String* k, const Value& v, bool enumerable = true);
    bool remove(const std::u16string& k);
    bool isEnumerable(const std::u16string& k) const;
    void setEnumerable(const std::u16string& k, bool e);
    // Enumeration by position: next live position after `i` (start at 0), 0 at the end.
    uint32_t next(uint32_t i) const;
    String* keyAt(uint32_t i) const { return entries_[i - 1].key; }
    const Value& valueAt(uint32_t i) const { return entries_[i - 1].value; }
    size_t size() const { return index_.size(); }
    void trace(Tracer& t) const;

  private:
    struct E {
        String* key;
        Value value;
        bool live, enumerable;
    };
    std::vector<E> entries_;
    std::unordered_map<std::u16string, size_t> index_;
};

class Object : public Cell {
  public:
    Object(ClassObject* cls, Object* proto, const Traits* traits);
    // The class whose instance this is (Object for activations and globals).
    ClassObject* cls;
    Object* proto;
    const Traits* traits;
    std::vector<Value> slots;
    PropertyMap dyn;

    void trace(Tracer& t) override;

    // Storage of classes written in C++. `n` is public when these are called from a lookup.
    // Return false when the object has no such property (the lookup goes on to the prototype).
    virtual bool dynGet(Vm& vm, const Name& n, Value& out);
    // False when the property cannot be made (a sealed object): the caller throws.
    virtual bool dynSet(Vm& vm, const Name& n, const Value& v);
    virtual bool dynDelete(Vm& vm, const Name& n);
    virtual bool dynHas(Vm& vm, const Name& n);
    // Enumeration (for-in, for-each-in): positions from 1, 0 at the end.
    virtual uint32_t dynNext(Vm& vm, uint32_t index);
    virtual Value dynNameAt(Vm& vm, uint32_t index);
    virtual Value dynValueAt(Vm& vm, uint32_t index);
    // callproperty on a name that is not a trait (a Proxy's callProperty); default: get, then call.
    virtual bool dynCall(Vm& vm, const Name& n, const Value* args, int argc, Value& out);

    bool isDynamic() const { return traits == nullptr || traits->dynamic; }
};

// Captured scope: the outer scopes of a function or class, innermost last.
struct ScopeChain final : public Cell {
    struct Entry {
        Value value;
        bool isWith;
    };
    std::vector<Entry> entries;
    void trace(Tracer& t) override {
        for (auto& e : entries) t.mark(e.value);
    }
};

using NativeFn = Value (*)(Vm& vm, Value thisv, const Value* args, int argc);

// A method as the machine calls it: written in ABC (abc + index) or in C++ (native).
struct Method {
    const struct AbcFile* abc = nullptr;
    uint32_t index = 0;
    NativeFn native = nullptr;
    int nativeArity = 0;              // Function.length of a native
    String* name = nullptr;           // for stack traces and Function.toString
    void* compiled = nullptr;         // the verified, decoded body (interpreter's own), null until first call
    void* owner = nullptr;            // the ABC unit the method belongs to
    ClassObject* declarer = nullptr;  // the class whose trait it is (for super)
};

class FunctionObject : public Object {
  public:
    FunctionObject(ClassObject* functionClass, Object* proto, Method* m, ScopeChain* scope)
        : Object(functionClass, proto, nullptr), method(m), scope(scope) {}
    Method* method;
    ScopeChain* scope;
    Value boundThis;                    // a method closure's receiver (undefined for plain functions)
    bool isClosure = false;             // a method taken from an object (its `this` is fixed)
    Object* prototypeObject = nullptr;  // made on first read of `prototype`
    void trace(Tracer& t) override;
};

class ClassObject : public Object {
  public:
    ClassObject(ClassObject* classClass, Object* proto) : Object(classClass, proto, nullptr) {}
    String* name = nullptr;   // local name
    Namespace* ns = nullptr;  // package namespace
    ClassObject* base = nullptr;
    std::vector<ClassObject*> interfaces;  // all, with those of the bases
    Traits instanceTraits;
    Traits classTraits;
    Object* prototype = nullptr;
    Namespace* protectedNs = nullptr;
    Method* iinit = nullptr;
    ScopeChain* scope = nullptr;  // the class's own scope (outer scopes, then the class)
    bool isInterface = false, isFinal = false, isSealed = false;
    const NativeClass* native = nullptr;  // the nearest C++ class of this one or its bases
    // Vector.<T>: the generic (Vector) and the parameter (null for Vector.<*>).
    ClassObject* typeParam = nullptr;
    bool isSpecialisation = false;
    void trace(Tracer& t) override;
    bool isSubclassOf(const ClassObject* other) const;  // itself, a base or an interface
};

// Array: dense elements from 0, then sparse ones, and a length (up to 2^32 - 1).
class ArrayObject : public Object {
  public:
    using Object::Object;
    std::vector<Value> dense;
    std::unordered_map<uint32_t, Value> sparse;
    uint32_t length = 0;

    bool getIndex(uint32_t i, Value& out) const;
    void setIndex(Vm& vm, uint32_t i, const Value& v);
    bool hasIndex(uint32_t i) const { return i < dense.size() || sparse.count(i); }
    void deleteIndex(uint32_t i);
    void setLength(Vm& vm, uint32_t n);
    void push(Vm& vm, const Value& v) { setIndex(vm, length, v); }

    void trace(Tracer& t) override;
    bool dynGet(Vm& vm, const Name& n, Value& out) override;
    bool dynSet(Vm& vm, const Name& n, const Value& v) override;
    bool dynDelete(Vm& vm, const Name& n) override;
    bool dynHas(Vm& vm, const Name& n) override;
    uint32_t dynNext(Vm& vm, uint32_t index) override;
    Value dynNameAt(Vm& vm, uint32_t index) override;
    Value dynValueAt(Vm& vm, uint32_t index) override;

  private:
    std::vector<uint32_t> sparseOrder() const;
};

// An array index spelled canonically ("0", "17", never "017" or "-1"); false otherwise.
bool arrayIndex(const Value& key, const String* local, uint32_t& out);

// A Namespace value of the language (new Namespace(prefix, uri), namespace constants).
class NamespaceObject final : public Object {
  public:
    NamespaceObject(ClassObject* c, Object* proto, Namespace* ns, Value prefix)
        : Object(c, proto, nullptr), ns(ns), prefix(prefix) {}
    Namespace* ns;
    Value prefix;  // undefined when not given
    void trace(Tracer& t) override;
};

// A QName value of the language.
class QNameObject final : public Object {
  public:
    QNameObject(ClassObject* c, Object* proto) : Object(c, proto, nullptr) {}
    Namespace* ns = nullptr;  // null = any namespace
    String* local = nullptr;  // null = any name
    void trace(Tracer& t) override;
};

}  // namespace avm2
