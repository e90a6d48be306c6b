// The machine's insides shared by vm.cpp, interp.cpp, verify.cpp and the built-in classes: loaded
// ABC units, decoded method bodies, the value stack and call frames.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "avm2/abc.h"
#include "avm2/object.h"
#include "avm2/vm.h"
#include "budget/memory_budget.h"

namespace avm2 {

// A decoded instruction: operands read, branch targets as instruction indices.
struct Insn {
    uint8_t op;
    uint32_t a = 0, b = 0;
    int32_t target = -1;  // branches
    uint32_t offset = 0;  // byte offset in the body
};

// An inline cache of a name site: the traits last seen and what the name was bound to there.
struct SiteCache {
    const Traits* traits = nullptr;
    Binding binding;
    // getlex/findpropstrict of a definition outside the method: the object that holds it.
    Object* holder = nullptr;
};

struct Handler {
    uint32_t from, to;  // instruction indices [from, to)
    uint32_t target;
    ClassObject* type = nullptr;
    uint32_t typeName = 0;
    uint32_t varName = 0;
    bool typeResolved = false;
};

// A method body after verification.
struct Compiled {
    std::vector<Insn> code;
    std::vector<std::vector<int32_t>> switches;  // lookupswitch targets (default first)
    std::vector<SiteCache> caches;               // one per instruction
    std::vector<Handler> handlers;
    uint32_t maxStack = 0, localCount = 0, maxScope = 0;
    std::unique_ptr<Traits> activationTraits;
    std::vector<std::unique_ptr<Traits>> catchTraits;  // per handler with a variable
    std::vector<ClassObject*> paramTypes;              // resolved on first call
    ClassObject* returnType = nullptr;
    bool typesResolved = false;
    bool returnsAny = true;
};

// One loaded ABC block with its pools made into the machine's values.
struct AbcUnit {
    std::unique_ptr<AbcFile> file;
    std::vector<String*> strings;
    std::vector<Namespace*> namespaces;
    std::vector<std::vector<Namespace*>> nsSets;
    std::vector<Name> names;  // static part of each multiname
    std::vector<std::unique_ptr<Method>> methods;
    std::vector<ClassObject*> classes;  // made by newclass, null before
    std::vector<Object*> scriptGlobals;
    std::vector<uint8_t> scriptState;  // 0 not run, 1 running, 2 done
    std::vector<std::unique_ptr<Traits>> scriptTraits;
    std::vector<std::unique_ptr<Compiled>> compiled;
    void trace(Tracer& t);
};

struct Frame;

struct Vm::Impl {
    explicit Impl(Vm& vm);
    Vm& vm;
    std::vector<std::unique_ptr<AbcUnit>> units;
    std::vector<Value> stack;        // locals, operands and scopes of every running frame
    std::vector<uint8_t> withFlags;  // beside `stack`: 1 where a scope entry is a `with` scope
    size_t sp = 0;                   // first free slot
    int depth = 0;                   // nested calls
    int nativeDepth = 0;             // natives on the C++ stack (no collection while > 0)
    int makingError = 0;             // an error is being made: its constructor runs past the limit
    std::vector<Frame*> frames;
    std::chrono::steady_clock::time_point entryStart;
    bool timeoutThrown = false;
    uint32_t ticks = 0;

    // Definitions of every script, by local name: where each is and its script.
    struct Definition {
        Namespace* ns;
        AbcUnit* unit;
        uint32_t script;
    };
    std::unordered_map<std::u16string, std::vector<Definition>> definitions;
    // The built-in global object (native classes and functions).
    Object* builtins = nullptr;
    std::unique_ptr<Traits> builtinTraits;
    std::unordered_map<std::string, ClassObject*> classesByName;  // "flash.utils::ByteArray"
    std::unordered_map<std::u16string, String*> interned;
    std::vector<Namespace*> namespaces;  // interned, for tracing
    std::vector<std::unique_ptr<Method>> nativeMethods;
    Object* lastGlobal = nullptr;  // the newest script's global object

    Value run(Method* m, ScopeChain* outer, const Value& thisv, const Value* args, int argc);
    Value runNative(Method* m, const Value& thisv, const Value* args, int argc);
    Compiled* compile(Method* m);
    void runScript(AbcUnit* u, uint32_t index);
    Object* findDefinition(const Name& n, Binding* out);
    void checkLimits();
    void safePoint();
    void trace(Tracer& t);
    ClassObject* resolveType(AbcUnit* u, uint32_t mn);
    ClassObject* newClass(AbcUnit* u, uint32_t index, ClassObject* base, ScopeChain* outer);
    void bindTraits(AbcUnit* u, const std::vector<AbcTrait>& traits, Traits& into, ScopeChain* scope,
                    ClassObject* declarer, bool isStatic);
    Value constValue(AbcUnit* u, const AbcConst& c);

    // Runs one entry from the player: the time limit starts, an uncaught error is reported in the
    // trace log, a stop (limit, memory) halts the machine for good. False when anything failed.
    template <class F>
    bool entry(F&& f) {
        bool outer = depth == 0 && nativeDepth == 0;
        if (outer) {
            entryStart = std::chrono::steady_clock::now();
            timeoutThrown = false;
        }
        try {
            f();
            return true;
        } catch (const Thrown& t) {
            vm.reportUncaught(t.value);
        } catch (const Halt& h) {
            halt(h.reason);
        } catch (const budget::MemoryBudget::Exceeded&) {
            halt("the movie's memory budget is spent");
        }
        return false;
    }
    void halt(const std::string& reason);
};

// A method taken from an object: a function whose `this` is that object.
FunctionObject* makeClosure(Vm& vm, const MethodEntry& e, const Value& thisv);

// Builds the verified body of an ABC method or throws VerifyError (verify.cpp).
std::unique_ptr<Compiled> verifyMethod(Vm& vm, AbcUnit& unit, uint32_t method);

// Flash Player's message for an error number, with %1.. still in it (errors.cpp).
const char* errorMessage(int id);

// Native class lists (native_classes.cpp).
extern const NativeClassList* const kNativeLists[];
extern const size_t kNativeListCount;

}  // namespace avm2
