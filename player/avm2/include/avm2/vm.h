// The ActionScript 3 virtual machine of one movie: the heap, the classes, the loaded ABC blocks and
// the interpreter. The player makes one Vm per movie, gives it each DoABC tag's code at its frame
// and asks for the document class:
//
//   avm2::Vm vm(traceSink, limits);
//   vm.loadAbc(bytes, size, lazy);               // runs the last script unless `lazy`
//   vm.constructDocumentClass("Main");           // SymbolClass id 0
//   vm.endFrame();                               // timers, collection
//
// Limits: `recursionLimit` nested calls (then Error #1023, catchable), `timeoutSeconds` of script
// per entry from the player (then ScriptTimeoutError #1502, which a script may catch once; the
// next time the movie's scripts stop), and the memory budget current when the Vm was made. Past a
// limit that stops the scripts, one line goes to the trace sink and every later call does nothing.
// Nothing a movie does throws out of the public calls.
//
// Native code (native.h) uses the rest: conversions, property access, calls, errors.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "avm2/abc.h"
#include "avm2/heap.h"
#include "avm2/native.h"
#include "avm2/object.h"
#include "avm2/value.h"

namespace budget {
class MemoryBudget;
}

namespace avm2 {

struct Limits {
    int recursionLimit = 256;
    int timeoutSeconds = 15;
};

// Error classes the machine throws, with Flash Player's numbers (errors.cpp holds the texts).
enum class ErrorClass : uint8_t {
    Error,
    ArgumentError,
    DefinitionError,
    EvalError,
    RangeError,
    ReferenceError,
    SecurityError,
    SyntaxError,
    TypeError,
    URIError,
    VerifyError,
    ScriptTimeoutError,
};

// A script exception on its way up through C++ frames.
struct Thrown {
    Value value;
};

// Scripts are stopped for good (a limit or the budget): unwinds everything, no catch runs.
struct Halt {
    std::string reason;
};

class Vm {
  public:
    using TraceSink = std::function<void(const std::string& line)>;
    explicit Vm(TraceSink trace, Limits limits = {});
    ~Vm();
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    // --- what the player calls (never throws) ---

    // A DoABC tag: reads and links the block, then runs its last script's initialiser unless the
    // tag's lazy flag asks to wait for the first use of one of its definitions. False (with one
    // line in the trace log) on malformed input or an uncaught error.
    bool loadAbc(const uint8_t* data, size_t size, bool lazy);
    // new on the class of that qualified name ("Main", "pkg.Main" or "pkg:Main"); false when
    // missing or when its constructor throws (reported in the trace log).
    bool constructDocumentClass(const std::string& qualifiedName);
    // Between frames: collects garbage when enough was made.
    void endFrame();
    bool stopped() const { return halted_; }

    // --- for natives and the interpreter ---
    Heap& heap() { return heap_; }
    String* str(std::u16string_view s);
    String* str(const char* utf8);
    String* intern(std::u16string_view s);  // one shared copy, never collected
    Namespace* ns(NsKind kind, String* uri);
    Namespace* publicNs() { return publicNs_; }
    Namespace* as3Ns() { return as3Ns_; }
    Name qname(Namespace* ns, String* local) const;
    Name publicName(String* local) const { return qname(publicNs_, local); }

    // Conversions of ECMAScript (ToString, ToNumber, ToBoolean, ToPrimitive) with AS3's int/uint.
    String* toString(const Value& v);
    double toNumber(const Value& v);
    bool toBoolean(const Value& v) const;
    int32_t toInt(const Value& v) { return v.isInt() ? v.asInt() : toInt32(toNumber(v)); }
    uint32_t toUint(const Value& v) {
        return v.isInt() ? static_cast<uint32_t>(v.asInt()) : toUint32(toNumber(v));
    }
    enum class Hint { None, Number, String };
    Value toPrimitive(const Value& v, Hint hint = Hint::None);
    Object* toObject(const Value& v);  // TypeError #1009/#1010 for null/undefined
    String* typeOf(const Value& v);
    // Comparison rules of ECMAScript 3 (11.9.3 abstract equality, 11.9.6 strict, 11.8.5 less than:
    // returns 1 true, 0 false, -1 undefined (NaN)).
    bool equals(const Value& a, const Value& b);
    bool strictEquals(const Value& a, const Value& b) const;
    int lessThan(const Value& a, const Value& b);
    // The a + b of ECMAScript.
    Value add(const Value& a, const Value& b);
    // "[object Foo]" for `Object.prototype.toString`.
    String* objectToString(const Value& v);

    // Property access through names, with the errors Flash Player raises.
    Value getProperty(const Value& obj, const Name& n);
    void setProperty(const Value& obj, const Name& n, const Value& v);
    bool deleteProperty(const Value& obj, const Name& n);
    bool hasProperty(const Value& obj, const Name& n);
    Value callProperty(const Value& obj, const Name& n, const Value* args, int argc);
    Value get(const Value& obj, const char* publicName);
    void set(const Value& obj, const char* publicName, const Value& v);
    // Calls a function value (TypeError #1006 when it is not one).
    Value call(const Value& fn, const Value& thisv, const Value* args, int argc);
    // `new` on a class or function value.
    Value construct(const Value& ctor, const Value* args, int argc);

    // Classes by qualified name ("Array", "flash.utils:ByteArray"), null when not defined.
    ClassObject* findClass(const std::string& qualified);
    // The class of a value's type (int/uint/Number for numbers, String, Boolean, ...), null for
    // null and undefined.
    ClassObject* classOf(const Value& v);
    bool isInstanceOf(const Value& v, const ClassObject* c);
    // Converts for a typed slot, parameter or `coerce` (TypeError #1034 when it cannot).
    Value coerce(const Value& v, ClassObject* type);
    // "Foo", "flash.utils::ByteArray"
    std::string qualifiedName(const ClassObject* c) const;

    Object* newObject();
    ArrayObject* newArray(size_t reserve = 0);
    FunctionObject* newFunction(Method* m, ScopeChain* scope);
    FunctionObject* newNativeFunction(const char* name, NativeFn fn, int arity);
    Method* nativeMethod(const char* name, NativeFn fn, int arity);

    // Throws an instance of `c` with Flash Player's message for `id` (%1.. filled from args).
    [[noreturn]] void throwError(ErrorClass c, int id, const std::vector<std::string>& args = {});
    Value makeError(ErrorClass c, int id, const std::vector<std::string>& args = {});
    ClassObject* errorClass(ErrorClass c);

    void trace(const std::string& line);
    // Work that takes long in a native (a sort, a long join): counts toward the time limit.
    void checkTime();

    // Built-in classes the machine itself needs.
    struct Core {
        ClassObject *object = nullptr, *klass = nullptr, *function = nullptr, *array = nullptr;
        ClassObject *boolean = nullptr, *number = nullptr, *intClass = nullptr, *uintClass = nullptr;
        ClassObject *string = nullptr, *ns = nullptr, *qname = nullptr, *error = nullptr;
        ClassObject *vector = nullptr, *xml = nullptr, *xmlList = nullptr, *methodClosure = nullptr;
    } core;
    // The host's clock and zone (Date, getTimer): UTC milliseconds now, and the local offset in
    // minutes (daylight saving included) at a UTC time. Unset: the epoch, in UTC.
    std::function<double()> nowUtcMs;
    std::function<double(double utcMs)> localOffsetMinutes;
    // Vector.<T>: whoever defines Vector makes a specialisation of `generic` for `param` (null
    // for *); the machine keeps each one it gets. Unset: type application is a TypeError.
    std::function<ClassObject*(Vm&, ClassObject* generic, ClassObject* param)> specialise;
    ClassObject* applyType(ClassObject* generic, ClassObject* param);
    // The bytes li8..sf64 read and write (ApplicationDomain.domainMemory), null when none.
    std::vector<uint8_t>* domainMemory = nullptr;
    // `default xml namespace` of the running code (dxns), for XML and QName.
    Namespace* defaultXmlNamespace();
    Object* globalObject() { return global_; }
    const Limits& limits() const { return limits_; }

    // A definition of the top level or a package that is not a class (trace, parseInt, NaN,
    // flash.utils.getTimer): `package` "" for the top level.
    void defineGlobal(const char* package, const char* name, Value v);
    void defineGlobalFunction(const char* package, const char* name, NativeFn fn, int arity);

    // Defines a class from a native table (done for every list of native_classes.cpp at start).
    ClassObject* defineNative(const NativeClass& nc);

    // The interpreter's state lives here (interp.cpp).
    struct Impl;
    Impl& impl() { return *impl_; }

  private:
    void traceRoots(Tracer& t);
    void reportUncaught(const Value& v);
    friend struct Impl;

    Heap heap_;
    budget::MemoryBudget* budget_;
    TraceSink traceSink_;
    Limits limits_;
    bool halted_ = false;
    Namespace* publicNs_ = nullptr;
    Namespace* as3Ns_ = nullptr;
    Object* global_ = nullptr;
    std::unique_ptr<Impl> impl_;
};

}  // namespace avm2
