// The interpreter: one dispatch loop over verified, decoded bodies. Each frame's registers,
// operand stack and scope stack live in the Vm's value stack, where the collector sees them.
#include <cmath>
#include <cstring>

#include "interp.h"
#include "opcodes.h"

namespace avm2 {

namespace {
// Carries out method calls, from argument conversion to the returned value. Native methods go to
// their C++ function, while others are verified and compiled on their first call and then run by a
// switch over decoded instructions. A run claims one stretch of the shared value stack, and guard
// objects give it back on return or throw. Script errors travel as the C++ exception Thrown, which
// the loop turns into a jump when a handler of the frame fits. Caches in the compiled body,
// indexed by instruction, let repeated lookups skip the name search.
constexpr int kTimeCheckEvery = 4096;
}  // namespace

// The state of one running body. locals, stackBase and scopes are raw pointers into the Vm's value
// stack, so that stack must not be reallocated while a frame is live; run reports an error when
// the space is used up instead of growing it.
struct Frame {
    Method* method;
    Compiled* c;
    AbcUnit* u;
    ScopeChain* outer;
    Value* locals;
    Value* stackBase;
    Value* scopes;
    // Runs parallel to scopes, one flag per entry, and lives in withFlags at the same offset that
    // scopes has in the value stack.
    uint8_t* withs;
    int scopeDepth = 0;
    // Index of the next instruction. While an instruction executes it is already one past it,
    // which is why caches and the handler search use pc - 1.
    uint32_t pc = 0;
};

// Sets the flag without throwing. The message is traced on the first call alone, since later calls
// find halted_ set; checkLimits is what turns the flag into an exception.
void Vm::Impl::halt(const std::string& reason) {
    if (!vm.halted_) vm.trace("Scripts stopped: " + reason + ".");
    vm.halted_ = true;
}

// Gives a script two chances. The first overrun throws an error that script code can catch and
// restarts the clock; a second overrun throws Halt. With a limit of 15 seconds, the error comes at
// about 15 seconds and the Halt about 15 seconds after that.
void Vm::Impl::checkLimits() {
    if (vm.halted_) throw Halt{"stopped"};
    auto now = std::chrono::steady_clock::now();
    if (now - entryStart < std::chrono::seconds(vm.limits_.timeoutSeconds)) return;
    if (timeoutThrown)
        throw Halt{"a script ran longer than " + std::to_string(vm.limits_.timeoutSeconds) + " seconds"};
    // The flag and the new start time are stored before the throw, because nothing after
    // throwError runs. Without the restart, a handler in the script would meet the next check with
    // its time already used up.
    timeoutThrown = true;
    entryStart = now;
    vm.throwError(ErrorClass::ScriptTimeoutError, 1502, {std::to_string(vm.limits_.timeoutSeconds)});
}

// On backward branches: the time limit, and a collection when enough was made and no native
// function (which may hold values in C++ locals) is running.
void Vm::Impl::safePoint() {
    checkLimits();
    if (nativeDepth == 0 && vm.heap_.wantsCollection())
        vm.heap_.collect([this](Tracer& t) { vm.traceRoots(t); });
}

// Counts on the same ticks as the backward branches, so either side may land on the multiple of
// 4096 that reads the clock. Unlike safePoint it does not collect, so values held in C++ locals
// are not put at risk here.
void Vm::checkTime() {
    if (++impl_->ticks % kTimeCheckEvery == 0) impl_->checkLimits();
}

// Returns the cached result when there is one. Otherwise it verifies the body and builds the
// Traits for the objects that newactivation and newcatch will create. m->compiled is set at the
// end, so if a step throws, the half-built result is freed and the next call starts over.
Compiled* Vm::Impl::compile(Method* m) {
    if (m->compiled) return static_cast<Compiled*>(m->compiled);
    auto* u = static_cast<AbcUnit*>(m->owner);
    const AbcMethod& am = u->file->methods[m->index];
    // A negative body index means the method has no bytecode to verify, and using it below would
    // index bodies out of range.
    if (am.body < 0) vm.throwError(ErrorClass::VerifyError, 1079, {toUtf8(m->name->text())});
    std::unique_ptr<Compiled> c = verifyMethod(vm, *u, m->index);
    const AbcBody& body = u->file->bodies[am.body];
    if (!body.traits.empty() || (am.flags & kNeedActivation)) {
        c->activationTraits = std::make_unique<Traits>();
        bindTraits(u, body.traits, *c->activationTraits, nullptr, nullptr, false);
    }
    for (Handler& h : c->handlers) {
        if (h.varName == 0) {
            // A handler without a variable still takes a place, so that catchTraits and handlers
            // keep the same indices; newcatch picks its entry by handler number.
            c->catchTraits.push_back(nullptr);
            continue;
        }
        auto t = std::make_unique<Traits>();
        const Name& n = u->names[h.varName];
        SlotInfo s;
        s.name = n.local ? n.local : vm.intern(u"");
        s.ns = n.nss.empty() ? vm.publicNs() : n.nss[0];
        // A catch scope object has this single slot, for the caught value. Binding the name to it
        // lets the handler's code find the variable through the ordinary scope search, and dynamic
        // is turned off so the object has just its declared slot.
        uint32_t slot = t->addSlot(s, 0);
        t->bind(s.ns, s.name, {Binding::Slot, slot, ~0u});
        t->dynamic = false;
        c->catchTraits.push_back(std::move(t));
    }
    m->compiled = c.release();
    // Kept with the unit so it is freed with it.
    u->compiled.emplace_back(static_cast<Compiled*>(m->compiled));
    return static_cast<Compiled*>(m->compiled);
}

Value Vm::Impl::runNative(Method* m, const Value& thisv, const Value* args, int argc) {
    // Errors are themselves built by running code, so makingError lifts the limit while one is
    // being made; otherwise reporting the overflow would overflow again. The guard below does not
    // exist yet, hence the decrement by hand before the throw.
    if (++depth > vm.limits_.recursionLimit && !makingError) {
        --depth;
        vm.throwError(ErrorClass::Error, 1023);
    }
    // Stays raised for the whole native call, including bytecode that the native function calls
    // back into, and keeps safePoint from collecting during that time.
    ++nativeDepth;
    struct Leave {
        Impl& i;
        ~Leave() {
            --i.depth;
            --i.nativeDepth;
        }
    } leave{*this};
    return m->native(vm, thisv, args, argc);
}

namespace {

// Builds the run-time name of multiname `mn`, taking its late parts off the stack.
Name lateName(Vm& vm, AbcUnit* u, uint32_t mn, Value*& sp) {
    // The late parts lie with the name on top and the namespace beneath it, so the name is popped
    // first. sp is a reference, and the caller's stack pointer ends up on whatever lay under the
    // name parts.
    const AbcMultiname& m = u->file->multinames[mn];
    // A copy, because the run-time parts are written into it while the unit's table entry must
    // stay as it was for the next execution.
    Name n = u->names[mn];
    if (m.runtimeName()) {
        Value v = *sp--;
        if (v.isObject()) {
            // A QName object brings its own local name and namespace. A null local stands for any
            // name and a null namespace for any namespace.
            if (auto* q = dynamic_cast<QNameObject*>(v.asObject())) {
                n.local = q->local;
                n.anyName = q->local == nullptr;
                n.nss.clear();
                if (q->ns)
                    n.nss.push_back(q->ns);
                else
                    n.anyNamespace = true;
                n.key = v;
                // Skips the conversions below, which would replace the QName's local name with the
                // text of the object.
                goto nsPart;
            }
        }
        n.key = v;
        // A string key becomes the local name, and a number leaves local null with the value in
        // key. The array shortcuts rely on that: a[3] arrives with no local and key 3, while
        // a["x"] arrives with local x.
        if (v.isString())
            n.local = v.asString();
        else if (v.isNumber())
            n.local = nullptr;
        else
            n.local = vm.toString(v);
    }
nsPart:
    if (m.runtimeNs()) {
        Value v = *sp--;
        Namespace* ns = nullptr;
        if (v.isObject())
            if (auto* no = dynamic_cast<NamespaceObject*>(v.asObject())) ns = no->ns;
        // The namespace operand must be a Namespace object; a string or another value is an error
        // and is not converted.
        if (!ns) vm.throwError(ErrorClass::TypeError, 1034, {vm.qualifiedName(vm.classOf(v)), "Namespace"});
        // Replaces the whole namespace set, including one taken from a QName just above.
        n.nss.assign(1, ns);
    }
    return n;
}

// Tells whether a multiname takes operands from the stack. Such a name can differ at each
// execution, so the caches are used just for names where this is false.
bool isLate(AbcUnit* u, uint32_t mn) {
    const AbcMultiname& m = u->file->multinames[mn];
    return m.runtimeName() || m.runtimeNs();
}

// The slot of `obj` at a 1-based index.
Value* slotOf(Vm& vm, const Value& obj, uint32_t index) {
    // The returned pointer goes straight into the object's slots, so it holds until that vector
    // changes. With three slots, index 3 gives slots[2], while 0 and 4 throw.
    Object* o = vm.toObject(obj);
    if (!o || index == 0 || index > o->slots.size())
        vm.throwError(ErrorClass::VerifyError, 1026,
                      {std::to_string(index), std::to_string(o ? o->slots.size() : 0),
                       vm.qualifiedName(vm.classOf(obj))});
    return &o->slots[index - 1];
}

// Numbers skip the general conversion, which for an object may run script code.
double num(Vm& vm, const Value& v) { return v.isNumber() ? v.asNumber() : vm.toNumber(v); }
int32_t i32(Vm& vm, const Value& v) { return v.isInt() ? v.asInt() : toInt32(num(vm, v)); }

// Text and attribute values need different escapes. Ampersand and less-than are replaced in both;
// greater-than just in text; the double quote, newline, carriage return and tab just in
// attributes. An XML parser turns a raw newline or tab in an attribute into a space, so without
// the character references those would be lost on reading back.
std::u16string escapeXml(const std::u16string& s, bool attr) {
    std::u16string out;
    for (char16_t ch : s) {
        switch (ch) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>':
            if (attr)
                out += ch;
            else
                out += u"&gt;";
            break;
        case u'"':
            if (attr)
                out += u"&quot;";
            else
                out += ch;
            break;
        case u'\n':
            if (attr)
                out += u"&#xA;";
            else
                out += ch;
            break;
        case u'\r':
            if (attr)
                out += u"&#xD;";
            else
                out += ch;
            break;
        case u'\t':
            if (attr)
                out += u"&#x9;";
            else
                out += ch;
            break;
        default: out += ch;
        }
    }
    return out;
}

}  // namespace

Value Vm::Impl::run(Method* m, ScopeChain* outer, const Value& thisv, const Value* args, int argc) {
    if (m->native) return runNative(m, thisv, args, argc);
    // Done before depth is raised, so an error from verification leaves no count to undo.
    Compiled* c = compile(m);
    auto* u = static_cast<AbcUnit*>(m->owner);
    const AbcMethod& am = u->file->methods[m->index];
    if (++depth > vm.limits_.recursionLimit && !makingError) {
        --depth;
        vm.throwError(ErrorClass::Error, 1023);
    }
    // The claim is laid out as registers, operand stack, scope stack and one spare value. With 4
    // locals, a stack of 3 and 2 scopes, need is 10: registers start at base, operands at base + 4
    // and scopes at base + 7.
    size_t need = c->localCount + c->maxStack + c->maxScope + 1;
    // Running out of stack space gives the same error as too deep a recursion. The check comes
    // before sp moves, so just depth has to be restored.
    if (sp + need > stack.size()) {
        --depth;
        vm.throwError(ErrorClass::Error, 1023);
    }
    size_t base = sp;
    // Runs on return and on throw alike. Clearing the whole claim drops references that would
    // otherwise keep objects alive, and the next frame placed here starts with undefined registers
    // instead of a former call's values.
    struct Leave {
        Impl& i;
        size_t base;
        ~Leave() {
            for (size_t k = base; k < i.sp; ++k) i.stack[k] = Value();
            i.sp = base;
            --i.depth;
        }
    } leave{*this, base};
    sp += need;
    // Types are looked up on the first run, not at compile time. The list is cleared first and the
    // flag set last, so an attempt that threw halfway leaves no partial list behind for the next
    // one.
    if (!c->typesResolved) {
        c->paramTypes.clear();
        for (uint32_t t : am.paramTypes) c->paramTypes.push_back(resolveType(u, t));
        c->returnType = resolveType(u, am.returnType);
        // Type index 0 means the method declares no return type; the return instructions then hand
        // the value back unconverted.
        c->returnsAny = am.returnType == 0;
        c->typesResolved = true;
    }
    Frame f;
    f.method = m;
    f.c = c;
    f.u = u;
    f.outer = outer;
    // The addresses are taken after the space check, which guarantees that the whole claim lies
    // inside the stack.
    f.locals = &stack[base];
    f.stackBase = f.locals + c->localCount;
    f.scopes = f.stackBase + c->maxStack;
    f.withs = &withFlags[base + c->localCount + c->maxStack];
    Value* locals = f.locals;
    // Arguments: this, then the declared parameters (converted to their types, missing ones from
    // their defaults), then ...rest or arguments.
    const int params = static_cast<int>(am.paramTypes.size());
    const int optional = static_cast<int>(am.optionals.size());
    // Flash Player lets a call give fewer arguments than declared (the rest are undefined, then
    // converted to their types) and more (kept only by ...rest and arguments).
    locals[0] = thisv;
    // Register 0 is this, so parameter i goes to register i + 1. With 3 parameters, the last one
    // optional, and a single argument: i = 0 takes args[0], i = 1 is undefined, and i = 2 takes
    // optionals[2 - (3 - 1)], the first default.
    for (int i = 0; i < params; ++i) {
        Value v = i < argc                 ? args[i]
                  : i >= params - optional ? constValue(u, am.optionals[i - (params - optional)])
                                           : Value();
        // Conversion can throw. It happens before the dispatch loop's try, so such an error goes
        // to the caller and not to a handler inside this method.
        locals[i + 1] = vm.coerce(v, c->paramTypes[i]);
    }
    if (am.flags & kNeedRest) {
        // The count is held at zero when fewer arguments came than were declared. With 2
        // parameters and 5 arguments, the array gets arguments 2 to 4 and goes into register 3,
        // right after the parameters.
        ArrayObject* rest = vm.newArray(argc > params ? argc - params : 0);
        for (int i = params; i < argc; ++i) rest->push(vm, args[i]);
        locals[params + 1] = Value(rest);
    } else if (am.flags & kNeedArguments) {
        ArrayObject* a = vm.newArray(argc);
        for (int i = 0; i < argc; ++i) a->push(vm, args[i]);
        locals[params + 1] = Value(a);
        FunctionObject* callee = vm.newFunction(m, outer);
        a->dyn.set(vm.intern(u"callee"), Value(callee), false);
    }
    // Stores the address of a C++ local, so the entry must go before run returns. popFrame is
    // declared after leave and so destroyed first: the frame leaves the list before its part of
    // the stack is cleared.
    frames.push_back(&f);
    struct PopFrame {
        Impl& i;
        ~PopFrame() { i.frames.pop_back(); }
    } popFrame{*this};

    // Points at the top value itself, so an empty stack is stackBase - 1. Pushes increment first
    // and pops decrement afterwards. The instructions do no bounds checks; they depend on the
    // verified maxStack.
    Value* s = f.stackBase - 1;  // top of the operand stack
    // After a handler is chosen the catch block ends, and this outer loop enters the try again at
    // the handler's pc.
    for (;;) {
        try {
            const Insn* code = c->code.data();
            for (;;) {
                // Stepping pc first means a branch simply overwrites it, and an instruction that
                // does nothing to pc falls through to the next.
                const Insn& in = code[f.pc++];
                switch (in.op) {
                case OP_nop:
                case OP_bkpt:
                case OP_label:
                case OP_debug:
                case OP_debugline:
                case OP_debugfile:
                case OP_bkptline:
                case OP_timestamp: break;
                // Goes out as a C++ exception even when the handler is in this same method; the
                // catch at the bottom of the loop decides.
                case OP_throw: throw Thrown{*s--};
                // Makes the register undefined, which also lets the collector take the object if
                // nothing else holds it.
                case OP_kill: locals[in.a] = Value(); break;
                case OP_dxns:
                case OP_dxnslate:
                    if (in.op == OP_dxnslate) --s;
                    break;

                    // --- branches
#define BRANCH(cond)                                             \
    {                                                            \
        bool take_ = (cond);                                     \
        if (take_) {                                             \
            if (in.target < static_cast<int32_t>(f.pc)) {        \
                if (++ticks % kTimeCheckEvery == 0) safePoint(); \
            }                                                    \
            f.pc = static_cast<uint32_t>(in.target);             \
        }                                                        \
    }
                // pc is already past the branch, so a jump at 10 to itself sees target 10 < pc 11
                // and is counted as backward, while target 11 is not. That way even the tightest
                // loop reaches a safe point. pc is changed after safePoint, so a timeout thrown
                // there is still charged to the branch and its handlers.
                case OP_jump: BRANCH(true); break;
                case OP_iftrue: {
                    Value v = *s--;
                    BRANCH(vm.toBoolean(v));
                    break;
                }
                case OP_iffalse: {
                    Value v = *s--;
                    BRANCH(!vm.toBoolean(v));
                    break;
                }
                case OP_ifeq:
                case OP_ifne: {
                    // The right operand was pushed last, so it is popped first; the declarations
                    // in one statement run from left to right.
                    Value b = *s--, a = *s--;
                    bool eq = vm.equals(a, b);
                    BRANCH(in.op == OP_ifeq ? eq : !eq);
                    break;
                }
                case OP_ifstricteq:
                case OP_ifstrictne: {
                    Value b = *s--, a = *s--;
                    bool eq = vm.strictEquals(a, b);
                    BRANCH(in.op == OP_ifstricteq ? eq : !eq);
                    break;
                }
                case OP_iflt:
                case OP_ifnlt: {
                    Value b = *s--, a = *s--;
                    // lessThan gives 1 for less and 0 for not less, and these tests leave room for
                    // a third result when the operands have no order, as with NaN. ifnlt then
                    // branches, because it asks for anything but 1, whereas ifge does not, because
                    // it asks for exactly 0. The two must not be merged.
                    int r = vm.lessThan(a, b);
                    BRANCH(in.op == OP_iflt ? r == 1 : r != 1);
                    break;
                }
                case OP_ifle:
                case OP_ifnle: {
                    Value b = *s--, a = *s--;
                    // a <= b is tested as "b is not less than a", with the operands swapped. For 2
                    // <= 3, lessThan(3, 2) is 0 and the branch is taken; an unordered pair gives
                    // neither and ifle falls through.
                    int r = vm.lessThan(b, a);
                    BRANCH(in.op == OP_ifle ? r == 0 : r != 0);
                    break;
                }
                case OP_ifgt:
                case OP_ifngt: {
                    Value b = *s--, a = *s--;
                    int r = vm.lessThan(b, a);
                    BRANCH(in.op == OP_ifgt ? r == 1 : r != 1);
                    break;
                }
                case OP_ifge:
                case OP_ifnge: {
                    Value b = *s--, a = *s--;
                    int r = vm.lessThan(a, b);
                    BRANCH(in.op == OP_ifge ? r == 0 : r != 0);
                    break;
                }
                case OP_lookupswitch: {
                    const auto& t = c->switches[in.a];
                    Value v = *s--;
                    double d = num(vm, v);
                    // Entry 0 is the default target and the cases follow it. In a table of four
                    // entries, index 2 goes to t[3], while 3, -1, 1.5 and NaN all fail the test
                    // and take t[0]. Comparing as doubles means the cast to size_t is made with a
                    // value that fits.
                    int32_t to = t[0];
                    if (d >= 0 && d == std::floor(d) && d < static_cast<double>(t.size() - 1))
                        to = t[static_cast<size_t>(d) + 1];
                    // Switch targets may also lie backward, so they count towards the safe point
                    // just as branches do.
                    if (to < static_cast<int32_t>(f.pc) && ++ticks % kTimeCheckEvery == 0) safePoint();
                    f.pc = static_cast<uint32_t>(to);
                    break;
                }

                // --- scopes
                case OP_pushwith:
                case OP_pushscope: {
                    Value v = *s--;
                    // A scope entry must be a real value, since later name lookups search it. Null
                    // and undefined get different error numbers.
                    if (v.isNullish()) vm.throwError(ErrorClass::TypeError, v.isNull() ? 1009 : 1010);
                    f.scopes[f.scopeDepth] = v;
                    // Remembered because a with scope is searched in full, prototypes included,
                    // and stops the lookup result from being cached.
                    f.withs[f.scopeDepth] = in.op == OP_pushwith;
                    ++f.scopeDepth;
                    break;
                }
                case OP_popscope:
                    --f.scopeDepth;
                    // Clearing the entry means the collector no longer sees the object through
                    // this frame.
                    f.scopes[f.scopeDepth] = Value();
                    break;
                // The global object is the outermost entry of the captured chain. Code without a
                // chain uses the first scope it pushed itself, and before such a push the result
                // is undefined.
                case OP_getglobalscope:
                    *++s = outer && !outer->entries.empty() ? outer->entries.front().value
                           : f.scopeDepth                   ? f.scopes[0]
                                                            : Value();
                    break;
                case OP_getscopeobject: *++s = f.scopes[in.a]; break;
                case OP_getouterscope:
                    // The captured chain can be absent or shorter than the operand says, so the
                    // index is checked on each execution.
                    if (!outer || in.a >= outer->entries.size())
                        vm.throwError(ErrorClass::VerifyError, 1019, {std::to_string(in.a)});
                    *++s = outer->entries[in.a].value;
                    break;

                // --- pushes
                case OP_pushnull: *++s = Value::null(); break;
                case OP_pushundefined: *++s = Value(); break;
                case OP_pushtrue: *++s = Value(true); break;
                case OP_pushfalse: *++s = Value(false); break;
                case OP_pushnan: *++s = Value(NAN); break;
                // The operand is narrowed to 8 bits and then sign-extended: 255 pushes -1.
                // pushshort does the same with 16 bits, so 65535 also pushes -1.
                case OP_pushbyte: *++s = Value(static_cast<int32_t>(static_cast<int8_t>(in.a))); break;
                case OP_pushshort: *++s = Value(static_cast<int32_t>(static_cast<int16_t>(in.a))); break;
                case OP_pushint: *++s = Value(u->file->ints[in.a]); break;
                case OP_pushuint: *++s = Value(u->file->uints[in.a]); break;
                case OP_pushdouble: *++s = Value::number(u->file->doubles[in.a]); break;
                case OP_pushstring: *++s = Value(u->strings[in.a]); break;
                case OP_pushnamespace:
                    *++s = Value(vm.heap().make<NamespaceObject>(vm.core.ns, vm.core.ns->prototype,
                                                                 u->namespaces[in.a], Value()));
                    break;
                case OP_pop: --s; break;
                case OP_dup:
                    s[1] = s[0];
                    ++s;
                    break;
                case OP_swap: std::swap(s[0], s[-1]); break;

                // --- locals
                case OP_getlocal: *++s = locals[in.a]; break;
                case OP_setlocal: locals[in.a] = *s--; break;
                case OP_getlocal0:
                case OP_getlocal1:
                case OP_getlocal2:
                case OP_getlocal3: *++s = locals[in.op - OP_getlocal0]; break;
                case OP_setlocal0:
                case OP_setlocal1:
                case OP_setlocal2:
                case OP_setlocal3: locals[in.op - OP_setlocal0] = *s--; break;
                // Computed as a double, so 2147483647 becomes 2147483648 and does not wrap.
                case OP_inclocal: locals[in.a] = Value::number(num(vm, locals[in.a]) + 1); break;
                case OP_declocal: locals[in.a] = Value::number(num(vm, locals[in.a]) - 1); break;
                // The integer forms wrap at 32 bits: 2147483647 becomes -2147483648. The sum is
                // made on unsigned values because signed overflow is undefined in C++.
                case OP_inclocal_i:
                    locals[in.a] =
                        Value(static_cast<int32_t>(static_cast<uint32_t>(i32(vm, locals[in.a])) + 1u));
                    break;
                case OP_declocal_i:
                    locals[in.a] =
                        Value(static_cast<int32_t>(static_cast<uint32_t>(i32(vm, locals[in.a])) - 1u));
                    break;

                // --- arithmetic
                case OP_add: {
                    // Two ints are added as doubles, which hold their sum exactly, so 2147483647 +
                    // 1 gives 2147483648. Other operands go to vm.add, because plus can also mean
                    // joining strings.
                    Value b = *s--;
                    if (s->isInt() && b.isInt())
                        *s = Value::number(static_cast<double>(s->asInt()) + b.asInt());
                    else
                        *s = vm.add(*s, b);
                    break;
                }
                case OP_add_i: {
                    Value b = *s--;
                    *s = Value(static_cast<int32_t>(static_cast<uint32_t>(i32(vm, *s)) +
                                                    static_cast<uint32_t>(i32(vm, b))));
                    break;
                }
                case OP_subtract: {
                    Value b = *s--;
                    if (s->isInt() && b.isInt())
                        *s = Value::number(static_cast<double>(s->asInt()) - b.asInt());
                    else {
                        // The left operand is converted in its own statement. Conversion may run
                        // script code, and C++ does not fix which side of a minus is evaluated
                        // first; multiply, divide and the bit operations keep the order in the
                        // same way.
                        double x = num(vm, *s);
                        *s = Value::number(x - num(vm, b));
                    }
                    break;
                }
                case OP_subtract_i: {
                    Value b = *s--;
                    *s = Value(static_cast<int32_t>(static_cast<uint32_t>(i32(vm, *s)) -
                                                    static_cast<uint32_t>(i32(vm, b))));
                    break;
                }
                case OP_multiply: {
                    Value b = *s--;
                    double x = num(vm, *s);
                    *s = Value::number(x * num(vm, b));
                    break;
                }
                case OP_multiply_i: {
                    Value b = *s--;
                    // Multiplying as unsigned keeps the low 32 bits without overflow: 65536 *
                    // 65537 gives 65536.
                    int32_t x = i32(vm, *s);
                    *s = Value(
                        static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(i32(vm, b))));
                    break;
                }
                case OP_divide: {
                    Value b = *s--;
                    // No test for a zero divisor is needed, as IEEE division gives an infinity or
                    // NaN.
                    double x = num(vm, *s);
                    *s = Value::number(x / num(vm, b));
                    break;
                }
                case OP_modulo: {
                    Value b = *s--;
                    // The integer remainder is used for a non-negative dividend and a positive
                    // divisor. The other cases need fmod: -4 modulo 2 must be negative zero, which
                    // an int cannot hold, and a zero divisor must give NaN where the C++ operator
                    // would be undefined.
                    if (s->isInt() && b.isInt() && b.asInt() > 0 && s->asInt() >= 0) {
                        *s = Value(s->asInt() % b.asInt());
                    } else {
                        double x = num(vm, *s);
                        *s = Value::number(std::fmod(x, num(vm, b)));
                    }
                    break;
                }
                // Negating as a double turns 0 into negative zero and -2147483648 into 2147483648.
                // The integer form below yields 0 and -2147483648 for the same inputs.
                case OP_negate: *s = Value::number(-num(vm, *s)); break;
                case OP_negate_i:
                    *s = Value(static_cast<int32_t>(0u - static_cast<uint32_t>(i32(vm, *s))));
                    break;
                case OP_increment: *s = Value::number(num(vm, *s) + 1); break;
                case OP_decrement: *s = Value::number(num(vm, *s) - 1); break;
                case OP_increment_i:
                    *s = Value(static_cast<int32_t>(static_cast<uint32_t>(i32(vm, *s)) + 1u));
                    break;
                case OP_decrement_i:
                    *s = Value(static_cast<int32_t>(static_cast<uint32_t>(i32(vm, *s)) - 1u));
                    break;
                case OP_bitnot: *s = Value(~i32(vm, *s)); break;
                // The count is cut to its low five bits, so a shift by 33 moves by 1; C++ leaves
                // larger counts undefined. Shifting the unsigned form lets bits fall off the top
                // without signed overflow.
                case OP_lshift: {
                    Value b = *s--;
                    int32_t x = i32(vm, *s);
                    *s = Value(static_cast<int32_t>(static_cast<uint32_t>(x) << (vm.toUint(b) & 31)));
                    break;
                }
                case OP_rshift: {
                    Value b = *s--;
                    // Signed, so the sign bit is copied in from the left: -8 >> 1 is -4.
                    int32_t x = i32(vm, *s);
                    *s = Value(x >> (vm.toUint(b) & 31));
                    break;
                }
                case OP_urshift: {
                    Value b = *s--;
                    // Taken as unsigned so that zeros come in from the left: -8 becomes
                    // 4294967288, and shifting by 1 gives 2147483644. The result is stored
                    // unsigned as well, since it may exceed the int range.
                    uint32_t x = vm.toUint(*s);
                    *s = Value(x >> (vm.toUint(b) & 31));
                    break;
                }
                case OP_bitand: {
                    Value b = *s--;
                    int32_t x = i32(vm, *s);
                    *s = Value(x & i32(vm, b));
                    break;
                }
                case OP_bitor: {
                    Value b = *s--;
                    int32_t x = i32(vm, *s);
                    *s = Value(x | i32(vm, b));
                    break;
                }
                case OP_bitxor: {
                    Value b = *s--;
                    int32_t x = i32(vm, *s);
                    *s = Value(x ^ i32(vm, b));
                    break;
                }
                // Spreads the lowest bit over the whole word, so 1 and 3 give -1, and 2 gives 0.
                case OP_sxi1: *s = Value(-(i32(vm, *s) & 1)); break;
                // Keeps the low 8 bits and extends their sign: 200 becomes -56.
                case OP_sxi8: *s = Value(static_cast<int32_t>(static_cast<int8_t>(i32(vm, *s)))); break;
                case OP_sxi16: *s = Value(static_cast<int32_t>(static_cast<int16_t>(i32(vm, *s)))); break;

                // --- comparisons
                case OP_equals: {
                    Value b = *s--;
                    *s = Value(vm.equals(*s, b));
                    break;
                }
                case OP_strictequals: {
                    Value b = *s--;
                    *s = Value(vm.strictEquals(*s, b));
                    break;
                }
                case OP_lessthan: {
                    Value b = *s--;
                    *s = Value(vm.lessThan(*s, b) == 1);
                    break;
                }
                case OP_lessequals: {
                    // Written as "b is not less than a", like the branch forms above. Testing for
                    // 0 and not for "other than 1" makes an unordered pair compare false.
                    Value b = *s--;
                    *s = Value(vm.lessThan(b, *s) == 0);
                    break;
                }
                case OP_greaterthan: {
                    Value b = *s--;
                    *s = Value(vm.lessThan(b, *s) == 1);
                    break;
                }
                case OP_greaterequals: {
                    Value b = *s--;
                    *s = Value(vm.lessThan(*s, b) == 0);
                    break;
                }
                case OP_not: *s = Value(!vm.toBoolean(*s)); break;
                case OP_typeof: *s = Value(vm.typeOf(*s)); break;
                case OP_instanceof: {
                    Value type = *s--;
                    Value v = *s;
                    // The right operand has to be a function or a class; nothing else is accepted
                    // as a type here.
                    if (!type.isObject() || (!dynamic_cast<FunctionObject*>(type.asObject()) &&
                                             !dynamic_cast<ClassObject*>(type.asObject())))
                        vm.throwError(ErrorClass::TypeError, 1040);
                    Value proto = vm.getProperty(type, vm.publicName(vm.intern(u"prototype")));
                    bool r = false;
                    if (proto.isObject() && !v.isNullish()) {
                        // The walk starts at the value's prototype, not at the value, so an object
                        // is not an instance by being the prototype itself. A primitive has no
                        // such link and starts from its class's prototype. Null and undefined on
                        // the left skip the walk and give false.
                        Object* p = v.isObject() ? v.asObject()->proto
                                                 : (vm.classOf(v) ? vm.classOf(v)->prototype : nullptr);
                        for (; p && !r; p = p->proto) r = p == proto.asObject();
                    }
                    *s = Value(r);
                    break;
                }
                case OP_istype: *s = Value(vm.isInstanceOf(*s, resolveType(u, in.a))); break;
                case OP_astype: {
                    ClassObject* t = resolveType(u, in.a);
                    // A value of the wrong type becomes null without an error; a fitting one stays
                    // on the stack untouched.
                    if (!vm.isInstanceOf(*s, t)) *s = Value::null();
                    break;
                }
                case OP_istypelate:
                case OP_astypelate: {
                    Value type = *s--;
                    // The type comes from the stack here, so it is checked to be a class. A plain
                    // function, which instanceof accepts, is refused.
                    ClassObject* t = type.isObject() ? dynamic_cast<ClassObject*>(type.asObject()) : nullptr;
                    if (!t) vm.throwError(ErrorClass::TypeError, 1041);
                    bool is = vm.isInstanceOf(*s, t);
                    if (in.op == OP_istypelate)
                        *s = Value(is);
                    else if (!is)
                        *s = Value::null();
                    break;
                }
                case OP_in: {
                    // The object is on top and the name beneath it, the reverse of the property
                    // instructions.
                    Value obj = *s--;
                    Value name = *s;
                    if (obj.isNullish()) vm.throwError(ErrorClass::TypeError, obj.isNull() ? 1009 : 1010);
                    Name n = vm.publicName(nullptr);
                    // The raw value goes along as the key, so a number can be looked up as an
                    // index without turning it into text.
                    n.key = name;
                    if (name.isObject())
                        if (auto* q = dynamic_cast<QNameObject*>(name.asObject())) {
                            n.local = q->local;
                            n.nss.clear();
                            if (q->ns) n.nss.push_back(q->ns);
                        }
                    // Runs for names that are neither numbers nor already named by a QName.
                    if (!name.isNumber() && !n.local) n.local = vm.toString(name);
                    *s = Value(vm.hasProperty(obj, n));
                    break;
                }

                // --- conversions
                case OP_convert_s: *s = Value(vm.toString(*s)); break;
                case OP_coerce_s:
                    // Null and undefined become null here, where convert_s passes them to toString
                    // like other values.
                    if (!s->isString()) *s = s->isNullish() ? Value::null() : Value(vm.toString(*s));
                    break;
                case OP_convert_i:
                case OP_coerce_i:
                    // An int is left alone; both names share one conversion because the result is
                    // the same.
                    if (!s->isInt()) *s = Value(vm.toInt(*s));
                    break;
                case OP_convert_u:
                case OP_coerce_u: *s = Value(vm.toUint(*s)); break;
                case OP_convert_d:
                case OP_coerce_d:
                    if (!s->isNumber()) *s = Value::number(vm.toNumber(*s));
                    break;
                case OP_convert_b:
                case OP_coerce_b: *s = Value(vm.toBoolean(*s)); break;
                case OP_convert_o:
                    // Checks without converting: null and undefined throw, and other values stay
                    // as they are.
                    if (s->isNullish()) vm.throwError(ErrorClass::TypeError, s->isNull() ? 1009 : 1010);
                    break;
                case OP_coerce_o:
                    // An object-typed place may hold null but not undefined.
                    if (s->isUndefined()) *s = Value::null();
                    break;
                case OP_coerce_a: break;
                case OP_coerce: *s = vm.coerce(*s, resolveType(u, in.a)); break;
                case OP_checkfilter:
                    // Filters work on XML and XMLList values alone, so a different operand stops
                    // here before the filter loop starts.
                    if (!s->isObject() ||
                        (s->asObject()->cls != vm.core.xml && s->asObject()->cls != vm.core.xmlList))
                        vm.throwError(ErrorClass::TypeError, 1123, {vm.qualifiedName(vm.classOf(*s))});
                    break;
                case OP_esc_xelem:
                case OP_esc_xattr: {
                    String* t;
                    // XML placed in element content is written out as markup through toXMLString,
                    // while in an attribute just its text is wanted.
                    if (s->isObject() &&
                        (s->asObject()->cls == vm.core.xml || s->asObject()->cls == vm.core.xmlList))
                        t = in.op == OP_esc_xelem
                                ? vm.toString(vm.callProperty(*s, vm.publicName(vm.intern(u"toXMLString")),
                                                              nullptr, 0))
                                : vm.toString(*s);
                    else
                        t = vm.toString(*s);
                    // Markup from an XML object must not be escaped, or its tags would turn into
                    // text. Other values are escaped, and so is XML that goes into an attribute.
                    if (!(s->isObject() && in.op == OP_esc_xelem &&
                          (s->asObject()->cls == vm.core.xml || s->asObject()->cls == vm.core.xmlList)))
                        t = vm.str(escapeXml(t->text(), in.op == OP_esc_xattr));
                    *s = Value(t);
                    break;
                }

                // --- objects
                case OP_newobject: {
                    Object* o = vm.newObject();
                    // Names and values lie in pairs, the oldest lowest. For two pairs, first is s
                    // - 3, and names are at first[0] and first[2]. With no pairs, first is s + 1,
                    // so storing through it afterwards amounts to a push.
                    Value* first = s - 2 * static_cast<int>(in.a) + 1;
                    for (uint32_t i = 0; i < in.a; ++i)
                        o->dyn.set(vm.toString(first[2 * i]), first[2 * i + 1]);
                    s = first;
                    *s = Value(o);
                    break;
                }
                case OP_newarray: {
                    ArrayObject* a = vm.newArray(in.a);
                    Value* first = s - static_cast<int>(in.a) + 1;
                    // The elements go straight into dense storage, which bypasses the length
                    // upkeep; length is therefore set by hand afterwards.
                    for (uint32_t i = 0; i < in.a; ++i) a->dense.push_back(first[i]);
                    a->length = in.a;
                    s = first;
                    *s = Value(a);
                    break;
                }
                case OP_newactivation: {
                    // The object has a slot for each trait declared in the body, so local
                    // variables can be captured by closures through the scope chain. It has no
                    // prototype; a name missing here is looked up further out.
                    Object* o = vm.heap().make<Object>(vm.core.object, nullptr, c->activationTraits.get());
                    *++s = Value(o);
                    break;
                }
                case OP_newcatch: {
                    // The operand is the handler's number, which also indexes catchTraits.
                    Object* o = vm.heap().make<Object>(vm.core.object, nullptr, c->catchTraits[in.a].get());
                    *++s = Value(o);
                    break;
                }
                case OP_newfunction: {
                    // A function captures its surroundings as a copied list: the outer chain
                    // first, then this frame's scopes from oldest to newest. Entry 0 therefore
                    // stays the global object. Because entries are copied, later pushes and pops
                    // in this frame do not affect the function.
                    auto* chain = vm.heap().make<ScopeChain>();
                    if (outer) chain->entries = outer->entries;
                    for (int i = 0; i < f.scopeDepth; ++i)
                        chain->entries.push_back({f.scopes[i], f.withs[i] != 0});
                    FunctionObject* fn = vm.newFunction(u->methods[in.a].get(), chain);
                    *++s = Value(fn);
                    break;
                }
                case OP_newclass: {
                    Value baseV = *s;
                    // A value that is not a class, such as null, gives a null base, which is
                    // passed on to newClass.
                    ClassObject* base =
                        baseV.isObject() ? dynamic_cast<ClassObject*>(baseV.asObject()) : nullptr;
                    // Same order as for a function: outermost first, then this frame's own scopes.
                    auto* chain = vm.heap().make<ScopeChain>();
                    if (outer) chain->entries = outer->entries;
                    for (int i = 0; i < f.scopeDepth; ++i)
                        chain->entries.push_back({f.scopes[i], f.withs[i] != 0});
                    *s = Value(chain);  // held while the class is made
                    *s = Value(newClass(u, in.a, base, chain));
                    break;
                }
                case OP_applytype: {
                    Value* first = s - static_cast<int>(in.a) + 1;
                    // The generic type lies just under its arguments, and the result takes over
                    // its place.
                    Value generic = first[-1];
                    ClassObject* g =
                        generic.isObject() ? dynamic_cast<ClassObject*>(generic.asObject()) : nullptr;
                    ClassObject* p = nullptr;
                    if (in.a != 1)
                        vm.throwError(ErrorClass::TypeError, 1128,
                                      {vm.qualifiedName(g), "1", std::to_string(in.a)});
                    // An argument that is not a class object leaves p null, and applyType gets it
                    // that way.
                    if (first[0].isObject()) p = dynamic_cast<ClassObject*>(first[0].asObject());
                    s = first - 1;
                    *s = Value(vm.applyType(g, p));
                    break;
                }

                // --- enumeration
                case OP_hasnext: {
                    Value idx = *s--;
                    Value obj = *s;
                    uint32_t next = 0;
                    // dynNext takes the last index and returns the following one, with 0 meaning
                    // the end. Non-objects have nothing to list and give 0 at once.
                    if (obj.isObject()) next = obj.asObject()->dynNext(vm, vm.toUint(idx));
                    *s = Value(next);
                    break;
                }
                case OP_hasnext2: {
                    // Both operands are register numbers. The loop state stays in those registers,
                    // so the instruction can be repeated without setting it up again.
                    Value obj = locals[in.a];
                    uint32_t idx = vm.toUint(locals[in.b]);
                    bool found = false;
                    while (obj.isObject()) {
                        uint32_t next = obj.asObject()->dynNext(vm, idx);
                        if (next) {
                            locals[in.b] = Value(next);
                            found = true;
                            break;
                        }
                        // When an object has no more names, the walk goes on to its prototype and
                        // starts from index 0 there. The register is then updated to that
                        // prototype, so the name and value instructions read from the object that
                        // owns the index.
                        Object* p = obj.asObject()->proto;
                        obj = p ? Value(p) : Value::null();
                        idx = 0;
                    }
                    if (!found) {
                        if (!obj.isObject() && !obj.isNullish() && obj.isString()) obj = Value::null();
                        // At the end both registers are reset, so the finished loop no longer
                        // keeps the object alive.
                        locals[in.a] = Value::null();
                        locals[in.b] = Value(0);
                    } else {
                        locals[in.a] = obj;
                    }
                    *++s = Value(found);
                    break;
                }
                case OP_nextname:
                case OP_nextvalue: {
                    Value idx = *s--;
                    Value obj = *s;
                    if (!obj.isObject()) vm.throwError(ErrorClass::TypeError, 1009);
                    // The index is one returned by hasnext or hasnext2; the name and the value for
                    // it are read from the same object.
                    uint32_t i = vm.toUint(idx);
                    *s = in.op == OP_nextname ? obj.asObject()->dynNameAt(vm, i)
                                              : obj.asObject()->dynValueAt(vm, i);
                    break;
                }

                // --- properties
                case OP_getproperty: {
                    if (!isLate(u, in.a)) {
                        Value obj = *s;
                        if (obj.isObject()) {
                            Object* o = obj.asObject();
                            // One cache per instruction, kept in the compiled body and so shared
                            // by all calls of this method.
                            SiteCache& sc = c->caches[f.pc - 1];
                            // Objects with the same Traits keep a name in the same slot, so
                            // comparing the pointer is enough to reuse the index. An object of
                            // another class fails the test, goes through find, and can take the
                            // cache over.
                            if (sc.traits && sc.traits == o->traits && sc.binding.kind == Binding::Slot) {
                                *s = o->slots[sc.binding.index];
                                break;
                            }
                            if (o->traits) {
                                Binding b = o->traits->find(u->names[in.a]);
                                if (b.kind == Binding::Slot || b.kind == Binding::Const) {
                                    sc.traits = o->traits;
                                    sc.binding = b;
                                    // Reading a constant is the same as reading a slot. Storing it
                                    // under the slot kind lets one comparison serve both on a hit.
                                    sc.binding.kind = Binding::Slot;
                                    *s = o->slots[b.index];
                                    break;
                                }
                            }
                        }
                        *s = vm.getProperty(obj, u->names[in.a]);
                        break;
                    }
                    // Takes the late name parts off through s, which then points at the object.
                    Name n = lateName(vm, u, in.a, s);
                    Value obj = *s;
                    // a[i] on an array: straight to its elements.
                    if (n.local == nullptr && n.key.isInt() && obj.isObject() && n.isPublic()) {
                        if (auto* arr = dynamic_cast<ArrayObject*>(obj.asObject());
                            arr && n.key.asInt() >= 0) {
                            // Dense elements are read directly, and getIndex is asked about the
                            // rest. An index with no element falls out of both and reaches the
                            // general lookup below, as negative numbers do.
                            uint32_t i = static_cast<uint32_t>(n.key.asInt());
                            Value out;
                            if (i < arr->dense.size()) {
                                *s = arr->dense[i];
                                break;
                            }
                            if (arr->getIndex(i, out)) {
                                *s = out;
                                break;
                            }
                        }
                    }
                    *s = vm.getProperty(obj, n);
                    break;
                }
                case OP_setproperty:
                case OP_initproperty: {
                    // The value is on top, then the late name parts if there are any, then the
                    // object.
                    Value v = *s--;
                    if (!isLate(u, in.a)) {
                        Value obj = *s--;
                        if (obj.isObject()) {
                            Object* o = obj.asObject();
                            SiteCache& sc = c->caches[f.pc - 1];
                            // The cache was filled after the slot's type had been resolved, so a
                            // hit can use si.type without checking typeResolved.
                            if (sc.traits && sc.traits == o->traits) {
                                SlotInfo& si = const_cast<Traits*>(o->traits)->slots[sc.binding.index];
                                o->slots[sc.binding.index] = si.type ? vm.coerce(v, si.type) : v;
                                break;
                            }
                            if (o->traits) {
                                Binding b = o->traits->find(u->names[in.a]);
                                // A constant can be written by initproperty alone. With
                                // setproperty it drops through to vm.setProperty below.
                                if (b.kind == Binding::Slot ||
                                    (b.kind == Binding::Const && in.op == OP_initproperty)) {
                                    SlotInfo& si = const_cast<Traits*>(o->traits)->slots[b.index];
                                    // The slot's type is looked up at the first store and kept in
                                    // the Traits, so later stores to objects of the class share
                                    // it. A null type means the value is stored as it is.
                                    if (!si.typeResolved) {
                                        si.type = resolveType(u, si.typeName);
                                        si.typeResolved = true;
                                    }
                                    o->slots[b.index] = si.type ? vm.coerce(v, si.type) : v;
                                    // Constants stay out of the cache, so the quick path above
                                    // stores without asking what kind of binding it has.
                                    if (b.kind == Binding::Slot) {
                                        sc.traits = o->traits;
                                        sc.binding = b;
                                    }
                                    break;
                                }
                            }
                        }
                        vm.setProperty(obj, u->names[in.a], v);
                        break;
                    }
                    Name n = lateName(vm, u, in.a, s);
                    Value obj = *s--;
                    // Same conditions as the read shortcut: a public, non-negative integer index
                    // on an array. Existing dense elements are overwritten in place, and setIndex
                    // deals with positions past them.
                    if (n.local == nullptr && n.key.isInt() && obj.isObject() && n.isPublic() &&
                        n.key.asInt() >= 0) {
                        if (auto* arr = dynamic_cast<ArrayObject*>(obj.asObject())) {
                            uint32_t i = static_cast<uint32_t>(n.key.asInt());
                            if (i < arr->dense.size())
                                arr->dense[i] = v;
                            else
                                arr->setIndex(vm, i, v);
                            break;
                        }
                    }
                    vm.setProperty(obj, n, v);
                    break;
                }
                case OP_deleteproperty: {
                    // Works for fixed names too, for which lateName pops nothing and returns a
                    // copy of the table entry.
                    Name n = lateName(vm, u, in.a, s);
                    *s = Value(vm.deleteProperty(*s, n));
                    break;
                }
                case OP_getslot: *s = *slotOf(vm, *s, in.a); break;
                case OP_setslot: {
                    Value v = *s--;
                    Value obj = *s--;
                    // Checks the object and the index, and throws before anything is stored.
                    Value* slot = slotOf(vm, obj, in.a);
                    Object* o = obj.asObject();
                    // The Traits can list fewer slots than the object has; a slot without an entry
                    // has no declared type, and its value is stored unconverted.
                    if (o->traits && in.a - 1 < o->traits->slots.size()) {
                        SlotInfo& si = const_cast<Traits*>(o->traits)->slots[in.a - 1];
                        if (!si.typeResolved) {
                            si.type = resolveType(u, si.typeName);
                            si.typeResolved = true;
                        }
                        *slot = si.type ? vm.coerce(v, si.type) : v;
                    } else {
                        *slot = v;
                    }
                    break;
                }
                case OP_getglobalslot:
                case OP_setglobalslot: {
                    // Finds the global object the same way as getglobalscope, from the captured
                    // chain first and from this frame's first scope otherwise.
                    Value g = outer && !outer->entries.empty() ? outer->entries.front().value : f.scopes[0];
                    if (in.op == OP_getglobalslot)
                        *++s = *slotOf(vm, g, in.a);
                    else
                        *slotOf(vm, g, in.a) = *s--;
                    break;
                }
                case OP_findproperty:
                case OP_findpropstrict:
                case OP_getlex:
                case OP_finddef: {
                    SiteCache& sc = c->caches[f.pc - 1];
                    // holder is filled just for names found outside the scope chain. getlex wants
                    // the value and reads it from the slot; the find instructions want the object
                    // itself.
                    if (sc.holder && (in.op == OP_getlex ? true : !isLate(u, in.a))) {
                        if (in.op == OP_getlex)
                            *++s = sc.holder->slots[sc.binding.index];
                        else
                            *++s = Value(sc.holder);
                        break;
                    }
                    Name n = isLate(u, in.a) ? lateName(vm, u, in.a, s) : u->names[in.a];
                    Value found;
                    // Cleared when a with scope is passed. Such an object may have gained the name
                    // by the next execution, and a cached answer would skip it.
                    bool ok = false, cacheable = true;
                    if (in.op != OP_finddef) {
                        // Innermost scope first, stopping at the first match, so an inner name
                        // hides an outer one.
                        for (int i = f.scopeDepth - 1; i >= 0 && !ok; --i) {
                            const Value& so = f.scopes[i];
                            // A with object is asked for the name in full, including what it
                            // inherits. Other scopes are checked for their traits and their own
                            // dynamic properties.
                            if (f.withs[i]) {
                                cacheable = false;
                                ok = vm.hasProperty(so, n);
                            } else if (so.isObject()) {
                                Object* o = so.asObject();
                                ok = (o->traits && o->traits->find(n).kind != Binding::None) ||
                                     o->dynHas(vm, n);
                            }
                            if (ok) found = so;
                        }
                        if (outer)
                            for (size_t i = outer->entries.size(); i-- > 0 && !ok;) {
                                const auto& e = outer->entries[i];
                                if (e.isWith) {
                                    cacheable = false;
                                    ok = vm.hasProperty(e.value, n);
                                } else if (e.value.isObject()) {
                                    Object* o = e.value.asObject();
                                    ok = (o->traits && o->traits->find(n).kind != Binding::None) ||
                                         o->dynHas(vm, n);
                                }
                                if (ok) found = e.value;
                            }
                    }
                    Binding b;
                    if (!ok) {
                        // Not in scope, so the definitions are asked next and the built-in names
                        // last. A loaded definition therefore hides a built-in one of the same
                        // name.
                        if (Object* g = findDefinition(n, &b)) {
                            ok = true;
                            found = Value(g);
                        } else if ((b = builtinTraits->find(n)).kind != Binding::None) {
                            ok = true;
                            found = Value(builtins);
                        }
                        // getlex reads a cached slot directly, so it can cache slots and constants
                        // but not accessors or methods. The find instructions return just the
                        // holder and can cache whatever kind was found.
                        bool plain = b.kind == Binding::Slot || b.kind == Binding::Const;
                        if (ok && cacheable && !isLate(u, in.a) && (plain || in.op != OP_getlex)) {
                            sc.holder = found.asObject();
                            sc.binding = b;
                        }
                    }
                    if (!ok) {
                        // findproperty falls back to the global object, so that assigning to an
                        // undeclared name has somewhere to go. The other three report the name as
                        // not defined.
                        if (in.op == OP_findproperty) {
                            found = outer && !outer->entries.empty() ? outer->entries.front().value
                                    : f.scopeDepth                   ? f.scopes[0]
                                                                     : Value(lastGlobal);
                        } else {
                            vm.throwError(ErrorClass::ReferenceError, 1065, {toUtf8(n.text(vm)->text())});
                        }
                    }
                    if (in.op == OP_getlex)
                        *++s = vm.getProperty(found, n);
                    else
                        *++s = found;
                    break;
                }

                // --- calls
                case OP_call: {
                    // The function, its this value and the arguments lie in that order. With two
                    // arguments on top, argv is s - 1 and the function is at s - 3, where the
                    // result goes. s is not moved until the call is over, so the operands stay on
                    // the stack, where the collector sees them.
                    Value* argv = s - static_cast<int>(in.a) + 1;
                    Value fn = argv[-2], self = argv[-1];
                    Value r = vm.call(fn, self, argv, static_cast<int>(in.a));
                    s = argv - 2;
                    *s = r;
                    break;
                }
                case OP_construct: {
                    // As for call, but without a this value, so the constructor is right below the
                    // arguments.
                    Value* argv = s - static_cast<int>(in.a) + 1;
                    Value r = vm.construct(argv[-1], argv, static_cast<int>(in.a));
                    s = argv - 1;
                    *s = r;
                    break;
                }
                case OP_callproperty:
                case OP_callproplex:
                case OP_callpropvoid:
                case OP_constructprop: {
                    Value* argv = s - static_cast<int>(in.b) + 1;
                    // Starts under the arguments and moves down past late name parts, ending on
                    // the object. Using a separate pointer leaves the arguments in place for the
                    // call.
                    Value* top = argv - 1;
                    Name n = isLate(u, in.a) ? lateName(vm, u, in.a, top) : u->names[in.a];
                    Value obj = *top;
                    Value r;
                    int argc2 = static_cast<int>(in.b);
                    if (in.op == OP_constructprop) {
                        Value ctor = vm.getProperty(obj, n);
                        // Checked before constructing, so a missing or primitive property is
                        // reported here.
                        if (!ctor.isObject()) vm.throwError(ErrorClass::TypeError, 1007);
                        r = vm.construct(ctor, argv, argc2);
                    } else if (obj.isObject() && obj.asObject()->traits && !isLate(u, in.a)) {
                        Object* o = obj.asObject();
                        SiteCache& sc = c->caches[f.pc - 1];
                        // The lookup runs when the cache is for other Traits or not for a method,
                        // and a find that gives no method leaves the cache as it was. That is why
                        // the same condition is tested again below.
                        if (!(sc.traits == o->traits && sc.binding.kind == Binding::Method)) {
                            Binding b = o->traits->find(n);
                            if (b.kind == Binding::Method) {
                                sc.traits = o->traits;
                                sc.binding = b;
                            }
                        }
                        if (sc.traits == o->traits && sc.binding.kind == Binding::Method) {
                            const MethodEntry& e = o->traits->methods[sc.binding.index];
                            // A method is run directly with obj as this, without first making a
                            // closure for it.
                            r = run(e.method, e.scope, obj, argv, argc2);
                        } else if (in.op == OP_callproplex) {
                            Value fn = vm.getProperty(obj, n);
                            // callproplex calls with null as the this value instead of the object
                            // on which the property was found.
                            r = vm.call(fn, Value::null(), argv, argc2);
                        } else {
                            r = vm.callProperty(obj, n, argv, argc2);
                        }
                    } else if (in.op == OP_callproplex) {
                        Value fn = vm.getProperty(obj, n);
                        if (!fn.isObject())
                            vm.throwError(ErrorClass::TypeError, 1006, {toUtf8(n.text(vm)->text())});
                        r = vm.call(fn, Value::null(), argv, argc2);
                    } else {
                        r = vm.callProperty(obj, n, argv, argc2);
                    }
                    // Arguments and late name parts are dropped in one move. The result replaces
                    // the object, or, for the void form, the object is dropped as well.
                    s = top;
                    if (in.op == OP_callpropvoid)
                        --s;
                    else
                        *s = r;
                    break;
                }
                case OP_callmethod:
                case OP_callstatic: {
                    Value* argv = s - static_cast<int>(in.b) + 1;
                    Value obj = argv[-1];
                    Value r;
                    if (in.op == OP_callstatic) {
                        // Takes the method from the unit's table by index and gives it this
                        // frame's captured chain, without the scopes pushed since the frame began.
                        r = run(u->methods[in.a].get(), outer, obj, argv, static_cast<int>(in.b));
                    } else {
                        Object* o = vm.toObject(obj);
                        // Method numbers here count from 1, so 0 is invalid and the last valid
                        // number equals the size of the table.
                        if (!o || !o->traits || in.a == 0 || in.a > o->traits->methods.size())
                            vm.throwError(ErrorClass::VerifyError, 1051);
                        const MethodEntry& e = o->traits->methods[in.a - 1];
                        r = run(e.method, e.scope, obj, argv, static_cast<int>(in.b));
                    }
                    s = argv - 1;
                    *s = r;
                    break;
                }
                case OP_callsuper:
                case OP_callsupervoid:
                case OP_getsuper:
                case OP_setsuper: {
                    bool isCall = in.op == OP_callsuper || in.op == OP_callsupervoid;
                    // For setsuper the value to store counts as one argument, so the same
                    // arithmetic finds the object in all four instructions.
                    int argc2 = isCall ? static_cast<int>(in.b) : (in.op == OP_setsuper ? 1 : 0);
                    Value* argv = s - argc2 + 1;
                    Value* top = argv - 1;
                    Name n = isLate(u, in.a) ? lateName(vm, u, in.a, top) : u->names[in.a];
                    Value obj = *top;
                    // The search starts at the base of the class that declared the running method,
                    // not at the base of the object's class. If B extends A, C extends B, and a
                    // method of B runs on a C, then going by the object would find B again and
                    // recurse without end.
                    ClassObject* decl = m->declarer;
                    ClassObject* base = decl ? decl->base : nullptr;
                    if (!base)
                        vm.throwError(ErrorClass::ReferenceError, 1070,
                                      {toUtf8(n.text(vm)->text()), "Object"});
                    if (obj.isNullish()) vm.throwError(ErrorClass::TypeError, obj.isNull() ? 1009 : 1010);
                    const Traits& t = base->instanceTraits;
                    Binding b = t.find(n);
                    Value r;
                    if (b.kind == Binding::Method) {
                        const MethodEntry& e = t.methods[b.index];
                        if (isCall)
                            r = run(e.method, e.scope, obj, argv, argc2);
                        else if (in.op == OP_getsuper)
                            r = Value(makeClosure(vm, e, obj));
                        else
                            vm.throwError(ErrorClass::ReferenceError, 1037,
                                          {toUtf8(n.text(vm)->text()), vm.qualifiedName(base)});
                    } else if (b.kind == Binding::Accessor) {
                        if (in.op == OP_setsuper) {
                            if (!b.hasSetter())
                                vm.throwError(ErrorClass::ReferenceError, 1074,
                                              {toUtf8(n.text(vm)->text()), vm.qualifiedName(base)});
                            run(t.methods[b.setter].method, t.methods[b.setter].scope, obj, argv, 1);
                        } else {
                            if (!b.hasGetter())
                                vm.throwError(ErrorClass::ReferenceError, 1077,
                                              {toUtf8(n.text(vm)->text()), vm.qualifiedName(base)});
                            r = run(t.methods[b.index].method, t.methods[b.index].scope, obj, nullptr, 0);
                            // Calling an accessor through super means running the getter and then
                            // calling what it returned.
                            if (isCall) r = vm.call(r, obj, argv, argc2);
                        }
                    } else if (b.kind == Binding::Slot || b.kind == Binding::Const) {
                        // The index comes from the base's Traits but is used on the object itself,
                        // so a subclass has to keep the inherited slots at the positions they have
                        // in its base.
                        Object* o = obj.asObject();
                        if (in.op == OP_setsuper)
                            o->slots[b.index] = argv[0];
                        else
                            r = o->slots[b.index];
                        if (isCall) r = vm.call(r, obj, argv, argc2);
                    } else {
                        // Not a trait of the base: an ordinary lookup on the object.
                        if (isCall)
                            r = vm.callProperty(obj, n, argv, argc2);
                        else if (in.op == OP_getsuper)
                            r = vm.getProperty(obj, n);
                        else
                            vm.setProperty(obj, n, argv[0]);
                    }
                    // Drops the arguments and name parts. The two forms without a result also drop
                    // the object.
                    s = top;
                    if (in.op == OP_callsupervoid || in.op == OP_setsuper)
                        --s;
                    else
                        *s = r;
                    break;
                }
                case OP_constructsuper: {
                    Value* argv = s - static_cast<int>(in.a) + 1;
                    Value obj = argv[-1];
                    ClassObject* decl = m->declarer;
                    // Without a base there is no initializer to run, and the operands are simply
                    // dropped. The base's initializer gets the same object, so it fills in the one
                    // under construction.
                    if (decl && decl->base)
                        run(decl->base->iinit, decl->base->scope, obj, argv, static_cast<int>(in.a));
                    // Both the object and the arguments go, as this instruction leaves no result.
                    s = argv - 2;
                    break;
                }
                case OP_getdescendants: {
                    Name n = lateName(vm, u, in.a, s);
                    Value obj = *s;
                    if (!obj.isObject() ||
                        (obj.asObject()->cls != vm.core.xml && obj.asObject()->cls != vm.core.xmlList))
                        vm.throwError(ErrorClass::TypeError, 1016, {vm.qualifiedName(vm.classOf(obj))});
                    QNameObject* q = vm.heap().make<QNameObject>(
                        vm.core.qname, vm.core.qname ? vm.core.qname->prototype : nullptr);
                    // The name is handed over as a QName object in the form lateName reads: null
                    // local for any name, null namespace for any namespace. A multiname with
                    // several namespaces cannot be expressed by a single one and is passed as null
                    // too.
                    q->local = n.anyName ? nullptr : n.text(vm);
                    q->ns = n.anyNamespace || n.nss.size() != 1 ? nullptr : n.nss[0];
                    Value arg(q);
                    *s = vm.callProperty(obj, vm.publicName(vm.intern(u"descendants")), &arg, 1);
                    break;
                }

                // --- domain memory
                case OP_li8:
                case OP_li16:
                case OP_li32:
                case OP_lf32:
                case OP_lf64: {
                    // Indexed by distance from the first load opcode, so the five opcodes must
                    // stay consecutive and in this order.
                    static const int sizes[] = {1, 2, 4, 4, 8};
                    int size = sizes[in.op - OP_li8];
                    int32_t addr = i32(vm, *s);
                    std::vector<uint8_t>* mem = vm.domainMemory;
                    // The address is tested for a negative value and then widened before the size
                    // is added, so the sum does not wrap in 32 bits. In a memory of 1024 bytes a
                    // 4-byte load at 1020 passes, as 1020 + 4 is 1024, and one at 1021 throws.
                    if (!mem || addr < 0 || static_cast<size_t>(addr) + size > mem->size())
                        vm.throwError(ErrorClass::RangeError, 1506);
                    const uint8_t* p = mem->data() + addr;
                    if (in.op == OP_li8)
                        *s = Value(static_cast<int32_t>(p[0]));
                    else if (in.op == OP_li16)
                        *s = Value(static_cast<int32_t>(p[0] | p[1] << 8));
                    else if (in.op == OP_li32) {
                        uint32_t v;
                        // Copied and not cast, because the address need not be a multiple of 4.
                        // The bytes are taken in the host's order.
                        std::memcpy(&v, p, 4);
                        *s = Value(static_cast<int32_t>(v));
                    } else if (in.op == OP_lf32) {
                        float v;
                        std::memcpy(&v, p, 4);
                        *s = Value::number(v);
                    } else {
                        double v;
                        std::memcpy(&v, p, 8);
                        *s = Value::number(v);
                    }
                    break;
                }
                case OP_si8:
                case OP_si16:
                case OP_si32:
                case OP_sf32:
                case OP_sf64: {
                    static const int sizes[] = {1, 2, 4, 4, 8};
                    int size = sizes[in.op - OP_si8];
                    // The address is on top and the value beneath it, so the address is popped
                    // first.
                    int32_t addr = i32(vm, *s--);
                    Value v = *s--;
                    std::vector<uint8_t>* mem = vm.domainMemory;
                    if (!mem || addr < 0 || static_cast<size_t>(addr) + size > mem->size())
                        vm.throwError(ErrorClass::RangeError, 1506);
                    uint8_t* p = mem->data() + addr;
                    if (in.op == OP_sf32) {
                        float x = static_cast<float>(num(vm, v));
                        std::memcpy(p, &x, 4);
                    } else if (in.op == OP_sf64) {
                        double x = num(vm, v);
                        std::memcpy(p, &x, 8);
                    } else {
                        uint32_t x = static_cast<uint32_t>(i32(vm, v));
                        // Copies the first 1, 2 or 4 bytes of x, which on a little-endian host are
                        // its low ones. Storing 513 with si8 writes 1, and with si16 it writes 1
                        // and then 2.
                        std::memcpy(p, &x, static_cast<size_t>(size));
                    }
                    break;
                }

                // --- returns
                case OP_returnvoid: return c->returnsAny ? Value() : vm.coerce(Value(), c->returnType);
                // The value is converted to the declared return type inside the try, so a handler
                // in this method can catch a failed conversion.
                case OP_returnvalue: {
                    Value r = *s;
                    return c->returnsAny ? r : vm.coerce(r, c->returnType);
                }
                default:
                    // Reports the method's name, the opcode and the offset recorded for the
                    // instruction when it was decoded.
                    vm.throwError(
                        ErrorClass::VerifyError, 1011,
                        {toUtf8(m->name->text()), std::to_string(in.op), std::to_string(in.offset)});
                }
            }
        } catch (Thrown& t) {
            // The innermost handler whose range holds the failing instruction and whose type fits.
            uint32_t at = f.pc - 1;
            const Handler* h = nullptr;
            for (Handler& cand : c->handlers) {
                // The range includes from and excludes to: a handler for 10 to 20 covers 19 but
                // not 20. Handlers are tried in table order and the first fit wins, so nested ones
                // need the inner entry first.
                if (at < cand.from || at >= cand.to) continue;
                // Resolved on first need and remembered. A typeName of 0 leaves type null, and
                // such a handler takes a thrown value of whatever kind.
                if (cand.typeName && !cand.typeResolved) {
                    cand.type = resolveType(u, cand.typeName);
                    cand.typeResolved = true;
                }
                if (cand.type && !vm.isInstanceOf(t.value, cand.type)) continue;
                h = &cand;
                break;
            }
            // Rethrown from inside the catch block, so it leaves run; the guards clear the frame,
            // and the caller's loop can look through its own handlers.
            if (!h) throw;
            // A frame beyond the recursion limit, which makingError can allow, does not handle
            // errors itself. The error travels out until a frame within the limit can take it.
            if (depth > vm.limits_.recursionLimit) throw;
            // The handler's code starts with an empty scope stack and pushes what it needs again.
            // Old entries are cleared so they do not keep objects alive.
            for (int i = 0; i < f.scopeDepth; ++i) f.scopes[i] = Value();
            f.scopeDepth = 0;
            // What was on the operand stack is discarded, and the thrown value becomes its single
            // entry, which is the state a handler starts from.
            s = f.stackBase;
            *s = t.value;
            f.pc = h->target;
        }
    }
}

}  // namespace avm2
