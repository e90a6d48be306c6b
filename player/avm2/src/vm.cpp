// The Vm: conversions and comparisons of ECMAScript 3 with AS3's numeric types, property access by
// name, classes and their instances, errors, loading ABC and the limits.
#include "avm2/vm.h"

#include <cmath>
#include <cstring>

#include "budget/memory_budget.h"
#include "interp.h"

namespace avm2 {

// The value stack has a fixed 65,536 entries (1 << 16). withFlags is sized from it and shares its
// indexes, so the two must keep the same length.
Vm::Impl::Impl(Vm& v) : vm(v) {
    stack.resize(1 << 16);
    withFlags.resize(stack.size());
}

// Marks what a loaded unit refers to directly. Impl::trace calls this for its units and for the
// built-in traits' owner separately, so a new heap pointer in AbcUnit has to be marked here too.
void AbcUnit::trace(Tracer& t) {
    t.markAll(strings);
    for (Namespace* n : namespaces) t.mark(n);
    for (auto& s : names) t.mark(s.local);
    // Entries in methods can be null, so the pointer is tested before its name is read.
    for (auto& m : methods)
        if (m) t.mark(m->name);
    // reinterpret_cast does not adjust the pointer, so this relies on the Cell part lying at the
    // very start of ClassObject. The same holds for the other such casts below.
    for (ClassObject* c : classes) t.mark(reinterpret_cast<Cell*>(c));
    for (Object* g : scriptGlobals) t.mark(g);
}

void Vm::Impl::trace(Tracer& t) {
    // Entries from sp upwards are leftovers and are not marked, so a value kept alive by the stack
    // alone must sit below sp.
    for (size_t i = 0; i < sp; ++i) t.mark(stack[i]);
    for (auto& u : units) u->trace(t);
    t.mark(builtins);
    // builtinTraits stays null until the Vm constructor has created its namespaces, hence the
    // test.
    if (builtinTraits) builtinTraits->trace(t);
    for (auto& [k, c] : classesByName) t.mark(reinterpret_cast<Cell*>(c));
    for (auto& [k, s] : interned) t.mark(s);
    for (Namespace* n : namespaces) t.mark(n);
    for (auto& m : nativeMethods) t.mark(m->name);
    t.mark(lastGlobal);
    for (auto& u : units)
        for (auto& m : u->methods) {
            // Only compiled methods carry caches, handler types and resolved signatures; the rest
            // have nothing further to mark.
            if (!m || !m->compiled) continue;
            auto* c = static_cast<Compiled*>(m->compiled);
            // A property cache remembers the object it found the property on. Marking that holder
            // keeps the entry from pointing at a collected object.
            for (auto& sc : c->caches) t.mark(sc.holder);
            if (c->activationTraits) c->activationTraits->trace(t);
            for (auto& ct : c->catchTraits)
                if (ct) ct->trace(t);
            for (ClassObject* p : c->paramTypes) t.mark(reinterpret_cast<Cell*>(p));
            t.mark(reinterpret_cast<Cell*>(c->returnType));
            for (auto& h : c->handlers) t.mark(reinterpret_cast<Cell*>(h.type));
        }
}

// Brings the machine up in dependency order: Impl, namespaces, global traits, then the native
// classes. Exceeding the memory budget inside the body does not escape the constructor; the Vm
// still exists, but with halted_ set and possibly only some of its classes defined.
Vm::Vm(TraceSink trace, Limits limits)
    : budget_(budget::MemoryBudget::current()),
      traceSink_(std::move(trace)),
      limits_(limits),
      impl_(std::make_unique<Impl>(*this)) {
    try {
        // Both namespaces must exist before the class loop, because defineNative binds members
        // under publicNs_ and as3Ns_. builtinTraits must exist too, since defineNative
        // dereferences it.
        publicNs_ = ns(NsKind::Public, intern(u""));
        as3Ns_ = ns(NsKind::Public, intern(u"http://adobe.com/AS3/2006/builtin"));
        impl_->builtinTraits = std::make_unique<Traits>();
        // List order matters: a class finds its base by name among those already defined, and the
        // core classes fill in pointers that later ones use.
        for (size_t l = 0; l < kNativeListCount; ++l)
            for (size_t i = 0; i < kNativeLists[l]->count; ++i) defineNative(*kNativeLists[l]->classes[i]);
    } catch (const budget::MemoryBudget::Exceeded&) {
        halted_ = true;
    }
}

// Defaulted here, where Impl is a complete type, because destroying the unique_ptr needs its
// definition.
Vm::~Vm() = default;

String* Vm::str(std::u16string_view s) { return heap_.string(std::u16string(s)); }
String* Vm::str(const char* utf8) { return heap_.string(fromUtf8(utf8)); }

// Returns one shared String per distinct text. The table is marked by Impl::trace, so an interned
// string lives as long as the Vm and suits names better than arbitrary run-time text.
String* Vm::intern(std::u16string_view s) {
    std::u16string k(s);
    auto it = impl_->interned.find(k);
    if (it != impl_->interned.end()) return it->second;
    String* st = heap_.string(k);
    // The key is moved only now, after the heap string has been made from it.
    impl_->interned.emplace(std::move(k), st);
    return st;
}

// Finds or creates the one Namespace for a kind and URI, so asking twice gives the same pointer.
// The search is linear and compares URI text, so the uri passed in need not be interned.
Namespace* Vm::ns(NsKind kind, String* uri) {
    for (Namespace* n : impl_->namespaces)
        if (n->kind == kind && n->uri->text() == uri->text()) return n;
    Namespace* n = heap_.make<Namespace>(kind, intern(uri->text()));
    impl_->namespaces.push_back(n);
    return n;
}

Name Vm::qname(Namespace* n, String* local) const {
    Name out;
    out.local = local;
    out.nss.push_back(n);
    return out;
}

// ---------------------------------------------------------------- conversions

String* Vm::toString(const Value& v) {
    switch (v.kind()) {
    case Kind::Undefined: return intern(u"undefined");
    case Kind::Null: return intern(u"null");
    case Kind::Boolean: return intern(v.asBool() ? u"true" : u"false");
    case Kind::Int: {
        int32_t i = v.asInt();
        // Single digits come from the intern table instead of a new allocation: 7 gives u'0' + 7,
        // the text "7", while 10 and -1 take the general path below.
        if (i >= 0 && i < 10) return intern(std::u16string(1, static_cast<char16_t>(u'0' + i)));
        return str(numberToString(i));
    }
    case Kind::Number: return str(numberToString(v.asNumber()));
    case Kind::String: return v.asString();
    case Kind::Object: {
        // toPrimitive returns a non-object or throws, so this recursion goes one level deep.
        Value p = toPrimitive(v, Hint::String);
        return toString(p);
    }
    }
    return intern(u"");
}

double Vm::toNumber(const Value& v) {
    // Undefined becomes NaN but null becomes 0, so undefined + 1 is NaN while null + 1 is 1 in
    // add.
    switch (v.kind()) {
    case Kind::Undefined: return NAN;
    case Kind::Null: return 0;
    case Kind::Boolean: return v.asBool() ? 1 : 0;
    case Kind::Int:
    case Kind::Number: return v.asNumber();
    case Kind::String: return stringToNumber(v.asString()->text());
    case Kind::Object: return toNumber(toPrimitive(v, Hint::Number));
    }
    return NAN;
}

// Converts without running script code: an object is true whatever its valueOf would return. A
// string is false only when empty, so "0" and "false" are both true.
bool Vm::toBoolean(const Value& v) const {
    switch (v.kind()) {
    case Kind::Undefined:
    case Kind::Null: return false;
    case Kind::Boolean: return v.asBool();
    case Kind::Int: return v.asInt() != 0;
    // Comparing with 0 also catches negative zero; NaN needs its own test because it compares
    // unequal to everything.
    case Kind::Number: return !(v.asNumber() == 0 || std::isnan(v.asNumber()));
    case Kind::String: return v.asString()->length() != 0;
    case Kind::Object: return true;
    }
    return false;
}

// Calls valueOf and toString in the order set by the hint and returns the first result that is not
// an object. Both are looked up as ordinary properties, so script overrides take effect and may
// run arbitrary code or throw.
Value Vm::toPrimitive(const Value& v, Hint hint) {
    if (!v.isObject()) return v;
    Object* o = v.asObject();
    // Dates prefer strings; everything else numbers (ECMA-262 8.6.2.6).
    if (hint == Hint::None)
        hint = o->cls && o->cls->name && o->cls->name->text() == u"Date" ? Hint::String : Hint::Number;
    const char* order[2] = {"valueOf", "toString"};
    if (hint == Hint::String) std::swap(order[0], order[1]);
    for (const char* m : order) {
        Value f = getProperty(v, publicName(intern(fromUtf8(m))));
        // A property that is missing or not a function is skipped rather than reported, and the
        // other method gets its turn.
        if (f.isObject() && dynamic_cast<FunctionObject*>(f.asObject())) {
            Value r = call(f, v, nullptr, 0);
            // An object result is discarded and the loop goes on; if both methods fail this way,
            // the TypeError below is thrown.
            if (!r.isObject()) return r;
        }
    }
    throwError(ErrorClass::TypeError, 1050, {qualifiedName(o->cls)});
}

// Throws different errors for undefined (1010) and null (1009). Any other primitive yields
// nullptr, so callers must test the result before using it.
Object* Vm::toObject(const Value& v) {
    if (v.isObject()) return v.asObject();
    if (v.isUndefined()) throwError(ErrorClass::TypeError, 1010);
    if (v.isNull()) throwError(ErrorClass::TypeError, 1009);
    return nullptr;  // primitives have no object of their own
}

String* Vm::typeOf(const Value& v) {
    switch (v.kind()) {
    case Kind::Undefined: return intern(u"undefined");
    case Kind::Null: return intern(u"object");
    case Kind::Boolean: return intern(u"boolean");
    case Kind::Int:
    case Kind::Number: return intern(u"number");
    case Kind::String: return intern(u"string");
    case Kind::Object: {
        Object* o = v.asObject();
        if (dynamic_cast<FunctionObject*>(o)) return intern(u"function");
        // Testing cls first keeps an object without a class from matching core.xml or core.xmlList
        // while those are still unset.
        if (o->cls && (o->cls == core.xml || o->cls == core.xmlList) && o->cls) return intern(u"xml");
        return intern(u"object");
    }
    }
    return intern(u"undefined");
}

bool Vm::strictEquals(const Value& a, const Value& b) const {
    // Int and Number are one type to scripts, so they are compared before the kind check: Int 1
    // strictly equals Number 1.0. NaN differs from itself, and 0 equals negative zero.
    if (a.isNumber() && b.isNumber()) {
        if (a.isInt() && b.isInt()) return a.asInt() == b.asInt();
        return a.asNumber() == b.asNumber();
    }
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Kind::Undefined:
    case Kind::Null: return true;
    case Kind::Boolean: return a.asBool() == b.asBool();
    // The pointer test is a shortcut for shared strings; separately allocated strings still
    // compare by text.
    case Kind::String: return a.asString() == b.asString() || a.asString()->text() == b.asString()->text();
    case Kind::Object: {
        if (a.asObject() == b.asObject()) return true;
        // Method closures of one method on one object are the same function.
        auto* fa = dynamic_cast<FunctionObject*>(a.asObject());
        auto* fb = dynamic_cast<FunctionObject*>(b.asObject());
        if (fa && fb && fa->isClosure && fb->isClosure && fa->method == fb->method)
            return strictEquals(fa->boundThis, fb->boundThis);
        auto* na = dynamic_cast<NamespaceObject*>(a.asObject());
        auto* nb = dynamic_cast<NamespaceObject*>(b.asObject());
        // Two namespace objects are equal when their URIs match; their kind plays no part.
        if (na && nb) return na->ns->uri->text() == nb->ns->uri->text();
        return false;
    }
    default: return false;
    }
}

// Loose equality. Mixed kinds are converted one step at a time and compared again, until both
// sides are numbers or of the same kind.
bool Vm::equals(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return strictEquals(a, b);
    if (a.kind() == b.kind()) {
        if (a.isObject()) {
            // QName objects match here by namespace URI and local name, whereas strictEquals
            // compares them by identity. A null namespace or local name matches only another null.
            auto* qa = dynamic_cast<QNameObject*>(a.asObject());
            auto* qb = dynamic_cast<QNameObject*>(b.asObject());
            if (qa && qb)
                return (qa->ns == qb->ns ||
                        (qa->ns && qb->ns && qa->ns->uri->text() == qb->ns->uri->text())) &&
                       ((qa->local == nullptr && qb->local == nullptr) ||
                        (qa->local && qb->local && qa->local->text() == qb->local->text()));
        }
        return strictEquals(a, b);
    }
    // Null and undefined equal each other and nothing else, so null == 0 and null == false are
    // both false even though toNumber(null) is 0.
    if (a.isNullish() && b.isNullish()) return true;
    if (a.isNullish() || b.isNullish()) return false;
    if (a.isNumber() && b.isString()) return a.asNumber() == toNumber(b);
    if (a.isString() && b.isNumber()) return toNumber(a) == b.asNumber();
    // A boolean turns into 1 or 0 and the comparison starts over: true == "1" becomes 1 == "1",
    // then 1 == 1.
    if (a.isBool()) return equals(Value(a.asBool() ? 1 : 0), b);
    if (b.isBool()) return equals(a, Value(b.asBool() ? 1 : 0));
    // The object is reduced to a primitive first, which may be a boolean or string and so pass
    // through the conversions above once more.
    if ((a.isString() || a.isNumber()) && b.isObject()) return equals(a, toPrimitive(b));
    if (a.isObject() && (b.isString() || b.isNumber())) return equals(toPrimitive(a), b);
    return false;
}

// Returns 1 for true, 0 for false and -1 when either side is NaN. Because -1 is non-zero, the
// result must not be used directly as a bool.
int Vm::lessThan(const Value& a, const Value& b) {
    if (a.isInt() && b.isInt()) return a.asInt() < b.asInt();
    Value pa = toPrimitive(a, Hint::Number), pb = toPrimitive(b, Hint::Number);
    // Text order applies only when both sides are strings, and goes by code unit: "10" < "9" is
    // true, while "10" < 9 compares 10 with 9 and is false.
    if (pa.isString() && pb.isString()) return pa.asString()->text() < pb.asString()->text();
    double x = toNumber(pa), y = toNumber(pb);
    if (std::isnan(x) || std::isnan(y)) return -1;
    return x < y;
}

Value Vm::add(const Value& a, const Value& b) {
    // The sum is taken in double because int32_t could overflow: 2147483647 + 1 gives 2147483648.
    if (a.isInt() && b.isInt()) return Value::number(static_cast<double>(a.asInt()) + b.asInt());
    if (a.isNumber() && b.isNumber()) return Value(a.asNumber() + b.asNumber());
    if (a.isString() && b.isString()) {
        // Joining with an empty string hands back the other operand and allocates nothing.
        if (a.asString()->length() == 0) return b;
        if (b.asString()->length() == 0) return a;
        return Value(heap_.string(a.asString()->text() + b.asString()->text()));
    }
    // XML and XMLList concatenate as lists (E4X 11.4.1).
    if (a.isObject() && b.isObject() && core.xmlList &&
        (a.asObject()->cls == core.xml || a.asObject()->cls == core.xmlList) &&
        (b.asObject()->cls == core.xml || b.asObject()->cls == core.xmlList)) {
        Value concat = getProperty(Value(core.xmlList), publicName(intern(u"concatenate")));
        Value args[2] = {a, b};
        // If concatenate is not an object, control falls through to the ordinary conversion below.
        if (concat.isObject()) return call(concat, Value(core.xmlList), args, 2);
    }
    // Both operands are converted, left first, before choosing between joining and adding, so an
    // object whose primitive value is a string is joined: 1 + "2" gives "12".
    Value pa = toPrimitive(a), pb = toPrimitive(b);
    if (pa.isString() || pb.isString()) {
        String* sa = toString(pa);
        String* sb = toString(pb);
        return Value(heap_.string(sa->text() + sb->text()));
    }
    return Value(toNumber(pa) + toNumber(pb));
}

// Builds the default text without calling script methods, so it cannot recurse through an
// overridden toString. Int 3 gives "[object int]"; null and undefined have no class and give
// "[object Object]".
String* Vm::objectToString(const Value& v) {
    if (v.isObject()) {
        Object* o = v.asObject();
        // Class objects are tested first because they print their own name, not the name of the
        // class they are an instance of.
        if (auto* c = dynamic_cast<ClassObject*>(o)) return str(u"[class " + c->name->text() + u"]");
        std::u16string n = o->cls && o->cls->name ? o->cls->name->text() : u"Object";
        if (dynamic_cast<FunctionObject*>(o)) n = u"Function";
        return str(u"[object " + n + u"]");
    }
    ClassObject* c = classOf(v);
    return str(u"[object " + (c ? c->name->text() : std::u16string(u"Object")) + u"]");
}

// ---------------------------------------------------------------- classes and types

ClassObject* Vm::classOf(const Value& v) {
    // Undefined and null have no class, so callers must be ready for nullptr.
    switch (v.kind()) {
    case Kind::Undefined:
    case Kind::Null: return nullptr;
    case Kind::Boolean: return core.boolean;
    case Kind::Int: return core.intClass;
    case Kind::Number: {
        double d = v.asNumber();
        // A whole Number from 0 to 4294967295 reports uint, so 3000000000 is a uint while 0.5 and
        // -1.0 are Number. Negative zero passes d >= 0, so signbit is what excludes it.
        if (d == std::trunc(d) && d >= 0 && d <= 4294967295.0 && !std::signbit(d)) return core.uintClass;
        return core.number;
    }
    case Kind::String: return core.string;
    case Kind::Object: return v.asObject()->cls;
    }
    return nullptr;
}

bool Vm::isInstanceOf(const Value& v, const ClassObject* c) {
    // A null class stands for no type restriction and accepts everything, even null and undefined;
    // with a real class those two fail on the next line.
    if (c == nullptr) return true;
    if (v.isNullish()) return false;
    if (c == core.object) return true;
    // Numbers are judged by value, not by how they are stored: 5 is an int, a uint and a Number at
    // once, -1 is not a uint, and 3000000000 is not an int.
    if (v.isNumber()) {
        double d = v.asNumber();
        if (c == core.number) return true;
        if (c == core.intClass)
            return d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0 &&
                   !(d == 0 && std::signbit(d));
        if (c == core.uintClass)
            return d == std::trunc(d) && d >= 0 && d <= 4294967295.0 && !(d == 0 && std::signbit(d));
        return false;
    }
    ClassObject* k = classOf(v);
    return k && k->isSubclassOf(c);
}

// Fits a value to a declared type. Numeric, Boolean and String types convert; other classes accept
// an instance or null and otherwise throw error 1034. With no type the value passes unchanged, so
// undefined survives.
Value Vm::coerce(const Value& v, ClassObject* type) {
    if (type == nullptr) return v;
    if (type == core.intClass) return Value(toInt(v));
    if (type == core.uintClass) return Value(toUint(v));
    if (type == core.number) return v.isNumber() ? v : Value::number(toNumber(v));
    if (type == core.boolean) return Value(toBoolean(v));
    // Null and undefined become null here, not the texts "null" and "undefined" that toString
    // would produce.
    if (type == core.string) return v.isNullish() ? Value::null() : Value(toString(v));
    // This has to precede the Object test, so that undefined stored in an Object-typed place
    // becomes null.
    if (v.isNullish()) return Value::null();
    if (type == core.object) return v;
    if (isInstanceOf(v, type)) return v;
    throwError(ErrorClass::TypeError, 1034, {qualifiedName(classOf(v)), qualifiedName(type)});
}

// Produces "package::Name", or the bare name for an empty or private namespace. defineNative uses
// this text as the key of classesByName, so the format must agree with what findClass looks up.
std::string Vm::qualifiedName(const ClassObject* c) const {
    if (c == nullptr) return "*";
    std::string local = toUtf8(c->name->text());
    if (c->ns && c->ns->uri->length() && c->ns->kind != NsKind::Private)
        return toUtf8(c->ns->uri->text()) + "::" + local;
    return local;
}

// Accepts "pkg::Name", "pkg:Name" and "pkg.Name", and brings them to the first form. Returns
// nullptr when no class is found.
ClassObject* Vm::findClass(const std::string& qualified) {
    std::string q = qualified;
    size_t colon = q.find("::");
    if (colon == std::string::npos) {
        size_t c1 = q.find(':');
        if (c1 != std::string::npos) {
            q = q.substr(0, c1) + "::" + q.substr(c1 + 1);
        } else {
            // The last dot separates package from class: "flash.errors.ScriptTimeoutError" becomes
            // "flash.errors::ScriptTimeoutError".
            size_t dot = q.rfind('.');
            if (dot != std::string::npos) q = q.substr(0, dot) + "::" + q.substr(dot + 1);
        }
    }
    auto it = impl_->classesByName.find(q);
    if (it != impl_->classesByName.end()) return it->second;
    // Script classes: look the definition up (runs its script when still lazy).
    size_t sep = q.find("::");
    std::string pkg = sep == std::string::npos ? "" : q.substr(0, sep);
    std::string local = sep == std::string::npos ? q : q.substr(sep + 2);
    Name n = qname(ns(NsKind::Public, intern(fromUtf8(pkg))), intern(fromUtf8(local)));
    Binding b;
    if (Object* holder = impl_->findDefinition(n, &b)) {
        // A class is stored as a slot or constant value. A definition of another sort, or a slot
        // holding something else, yields nullptr.
        if (b.kind == Binding::Slot || b.kind == Binding::Const) {
            Value v = holder->slots[b.index];
            if (v.isObject()) return dynamic_cast<ClassObject*>(v.asObject());
        }
    }
    return nullptr;
}

Object* Vm::newObject() {
    // The prototype may be null because this can run before Object has been defined.
    return heap_.make<Object>(core.object, core.object ? core.object->prototype : nullptr, nullptr);
}

// Needs Array to be defined already, as core.array is dereferenced without a test. The reserve
// sets capacity only; the new array has no dense elements.
ArrayObject* Vm::newArray(size_t reserve) {
    auto* a = heap_.make<ArrayObject>(core.array, core.array->prototype, &core.array->instanceTraits);
    if (reserve) {
        a->dense.reserve(reserve);
        // The vector's buffer lies outside the heap cell, so its size in bytes is handed to the
        // heap separately.
        heap_.resize(a, reserve * sizeof(Value));
    }
    return a;
}

FunctionObject* Vm::newFunction(Method* m, ScopeChain* scope) {
    // Functions can be created before the Function class exists; those get a null class and
    // prototype and skip the traits below.
    auto* f = heap_.make<FunctionObject>(core.function, core.function ? core.function->prototype : nullptr, m,
                                         scope);
    if (core.function) f->traits = &core.function->instanceTraits;
    return f;
}

// The Method is owned by nativeMethods. Growth of that vector moves the unique_ptrs, not the
// Methods, so the returned pointer stays valid while the entry remains.
Method* Vm::nativeMethod(const char* name, NativeFn fn, int arity) {
    auto m = std::make_unique<Method>();
    m->native = fn;
    m->nativeArity = arity;
    m->name = intern(fromUtf8(name));
    Method* p = m.get();
    impl_->nativeMethods.push_back(std::move(m));
    return p;
}

FunctionObject* Vm::newNativeFunction(const char* name, NativeFn fn, int arity) {
    return newFunction(nativeMethod(name, fn, arity), nullptr);
}

// Used as the initializer of classes that supply no construct function, so iinit has a native to
// call.
static Value noConstructor(Vm&, Value, const Value*, int) { return Value(); }

// Builds a class in an order that later steps rely on: base, class object, core pointer,
// prototype, members, members inherited from Class, slots, global definition, and finally the
// setup hook.
ClassObject* Vm::defineNative(const NativeClass& nc) {
    ClassObject* base = nullptr;
    if (nc.base) {
        // An unknown base name falls back to Object, so a base listed after its subclass would be
        // replaced by Object without an error.
        base = findClass(nc.base);
        if (!base) base = core.object;
    }
    auto* c = heap_.make<ClassObject>(core.klass, core.klass ? core.klass->prototype : nullptr);
    c->name = intern(fromUtf8(nc.name));
    c->ns = ns(NsKind::Public, intern(fromUtf8(nc.package)));
    c->base = base;
    // The class keeps a pointer to nc, which must therefore outlive it.
    c->native = &nc;
    c->isSealed = (nc.flags & kSealed) != 0;
    c->isFinal = (nc.flags & kFinal) != 0;
    c->isInterface = (nc.flags & kInterface) != 0;
    c->traits = &c->classTraits;
    c->classTraits.dynamic = true;  // class objects take new properties (Class is dynamic)
    if (base) {
        // The base's traits are copied, so inherited indexes stay valid and new members are added
        // after them. Members bound to the base later do not reach this class.
        c->instanceTraits = base->instanceTraits;
        c->interfaces = base->interfaces;
    }
    // Set after the copy, which would otherwise leave the base's dynamic flag in place.
    c->instanceTraits.dynamic = !c->isSealed;
    c->iinit = nativeMethod(nc.name, nc.construct ? nc.construct : noConstructor, 0);
    c->iinit->declarer = c;
    std::string q = qualifiedName(c);
    impl_->classesByName[q] = c;
    // The first classes define each other: Object, then Class and Function.
    if (q == "Object") core.object = c;
    if (q == "Class") core.klass = c;
    if (q == "Function") core.function = c;
    // Pairs a qualified name with the Core field to fill, using a pointer to member.
    struct CoreName {
        const char* name;
        ClassObject* Core::*slot;
    };
    static const CoreName kCore[] = {{"Array", &Core::array},    {"Boolean", &Core::boolean},
                                     {"Number", &Core::number},  {"int", &Core::intClass},
                                     {"uint", &Core::uintClass}, {"String", &Core::string},
                                     {"Namespace", &Core::ns},   {"QName", &Core::qname},
                                     {"Error", &Core::error},    {"__AS3__.vec::Vector", &Core::vector},
                                     {"XML", &Core::xml},        {"XMLList", &Core::xmlList}};
    for (const CoreName& k : kCore)
        if (q == k.name) core.*k.slot = c;
    // Class itself was allocated while core.klass was still null, so it receives its own class
    // here.
    if (core.klass && c->cls == nullptr) c->cls = core.klass;
    Object* protoOfProto = base ? base->prototype : nullptr;
    c->prototype = heap_.make<Object>(core.object ? core.object : c, protoOfProto, nullptr);
    if (q == "Object") c->prototype->cls = c;
    // Object and Class made before Class existed get their class now.
    if (q == "Class" && core.object) {
        // Only Object is repaired, so a class defined between Object and Class would keep a null
        // cls. The prototype made above is needed for the next line.
        core.object->cls = c;
        core.object->proto = c->prototype;
        c->cls = c;
        c->proto = c->prototype;
    }
    if (q == "Function" && core.object) {
        // Function.prototype is itself a function (that returns undefined) in ECMAScript.
    }
    for (size_t i = 0; i < nc.memberCount; ++i) {
        const NativeMember& m = nc.members[i];
        String* name = intern(fromUtf8(m.name));
        switch (m.kind) {
        case Member::Method:
        case Member::Getter:
        case Member::Setter:
        case Member::Static:
        case Member::StaticGetter:
        case Member::StaticSetter: {
            bool isStatic =
                m.kind == Member::Static || m.kind == Member::StaticGetter || m.kind == Member::StaticSetter;
            // Static members live in the class object's own traits, the rest in the traits shared
            // by instances.
            Traits& t = isStatic ? c->classTraits : c->instanceTraits;
            Method* meth = nativeMethod(m.name, m.fn, m.arity);
            meth->declarer = c;
            MethodEntry e{meth,
                          nullptr,
                          name,
                          publicNs_,
                          m.kind == Member::Getter || m.kind == Member::StaticGetter,
                          m.kind == Member::Setter || m.kind == Member::StaticSetter};
            uint32_t idx = t.addMethod(e);
            // ~0u marks an absent index. A getter and a setter arrive as separate members, and
            // each binds only the half it supplies.
            Binding b;
            if (e.isGetter)
                b = {Binding::Accessor, idx, ~0u};
            else if (e.isSetter)
                b = {Binding::Accessor, ~0u, idx};
            else
                b = {Binding::Method, idx, ~0u};
            t.bind(publicNs_, name, b);
            break;
        }
        case Member::Proto: {
            // On the prototype for ECMAScript code, and a method of the AS3 namespace for code
            // compiled to call it directly.
            Method* meth = nativeMethod(m.name, m.fn, m.arity);
            meth->declarer = c;
            c->prototype->dyn.set(name, Value(newFunction(meth, nullptr)), false);
            // (The conversions stay prototype functions alone, so a script may replace them.)
            if (name->text() != u"toString" && name->text() != u"toLocaleString" &&
                name->text() != u"valueOf") {
                // The prototype function and the AS3 method share one Method, so both routes run
                // the same native code.
                uint32_t idx = c->instanceTraits.addMethod({meth, nullptr, name, as3Ns_, false, false});
                c->instanceTraits.bind(as3Ns_, name, {Binding::Method, idx, ~0u});
            }
            break;
        }
        case Member::Constant: {
            SlotInfo s;
            s.name = name;
            s.ns = publicNs_;
            // Native constants are numeric. The value waits in the slot's initial field until the
            // class's slots are filled further down.
            s.initial = Value::number(m.number);
            s.isConst = true;
            uint32_t slot = c->classTraits.addSlot(s, 0);
            c->classTraits.bind(publicNs_, name, {Binding::Const, slot, ~0u});
            break;
        }
        }
    }
    // A class is an instance of Class: its statics come after Class's own members (prototype).
    auto inheritClassMembers = [&](ClassObject* k) {
        for (auto& [name, e] : core.klass->instanceTraits.all()) {
            // A static already defined by the class wins over the member of the same name from
            // Class.
            if (k->classTraits.find(e.ns, name).kind != Binding::None) continue;
            Binding b = e.binding;
            if (b.kind == Binding::Method || b.kind == Binding::Accessor) {
                // Method indexes are positions within one Traits table, so each method is added to
                // k's table and the binding rewritten to the new index. ~0u is passed through as
                // still absent.
                auto copy = [&](uint32_t i) {
                    return i == ~0u ? ~0u : k->classTraits.addMethod(core.klass->instanceTraits.methods[i]);
                };
                b.index = copy(b.index);
                b.setter = b.kind == Binding::Accessor ? copy(b.setter) : ~0u;
            }
            k->classTraits.bind(e.ns, name, b);
        }
    };
    if (core.klass && c != core.klass) inheritClassMembers(c);
    // Object was defined before Class and could not inherit these members then, so it catches up
    // now.
    if (c == core.klass) {
        inheritClassMembers(c);
        if (core.object) inheritClassMembers(core.object);
    }
    // Slots are rebuilt in the order of classTraits.slots, so the index in each binding matches
    // its value.
    c->slots.clear();
    for (const SlotInfo& s : c->classTraits.slots) c->slots.push_back(s.initial);
    // prototype.constructor
    c->prototype->dyn.set(intern(u"constructor"), Value(c), false);
    // The class becomes a definition of the built-in global object.
    Traits& g = *impl_->builtinTraits;
    SlotInfo s;
    s.name = c->name;
    s.ns = c->ns;
    s.initial = Value(c);
    s.isConst = true;
    uint32_t slot = g.addSlot(s, 0);
    g.bind(c->ns, c->name, {Binding::Const, slot, ~0u});
    // The global object is created once Object exists and points at builtinTraits itself, so that
    // Traits must not be replaced afterwards.
    if (!impl_->builtins && core.object) {
        impl_->builtins = heap_.make<Object>(core.object, core.object->prototype, &g);
    }
    if (impl_->builtins) {
        impl_->builtins->slots.resize(g.slots.size());
        // Resizing leaves the new slots undefined. Filling only those preserves values that are
        // already set.
        for (size_t i = 0; i < g.slots.size(); ++i)
            if (impl_->builtins->slots[i].isUndefined()) impl_->builtins->slots[i] = g.slots[i].initial;
    }
    // Runs last, so the hook sees a finished class that can be found by name and in the global
    // object.
    if (nc.setup) nc.setup(*this, c);
    return c;
}

// Adds a constant to the built-in global object. That object must already exist, so this can be
// used only after Object has been defined.
void Vm::defineGlobal(const char* package, const char* name, Value v) {
    Traits& g = *impl_->builtinTraits;
    SlotInfo s;
    s.name = intern(fromUtf8(name));
    s.ns = ns(NsKind::Public, intern(fromUtf8(package)));
    s.initial = v;
    s.isConst = true;
    uint32_t slot = g.addSlot(s, 0);
    g.bind(s.ns, s.name, {Binding::Const, slot, ~0u});
    // The object's slots must grow along with the traits before the new index is written.
    impl_->builtins->slots.resize(g.slots.size());
    impl_->builtins->slots[slot] = v;
}

void Vm::defineGlobalFunction(const char* package, const char* name, NativeFn fn, int arity) {
    defineGlobal(package, name, Value(newNativeFunction(name, fn, arity)));
}

// ---------------------------------------------------------------- errors

ClassObject* Vm::errorClass(ErrorClass c) {
    // Indexed by the integer value of ErrorClass, so the order here must follow the enum.
    static const char* const names[] = {"Error",         "ArgumentError", "DefinitionError",
                                        "EvalError",     "RangeError",    "ReferenceError",
                                        "SecurityError", "SyntaxError",   "TypeError",
                                        "URIError",      "VerifyError",   "flash.errors:ScriptTimeoutError"};
    ClassObject* k = findClass(names[static_cast<int>(c)]);
    // Falls back to Error, which is itself null before that class has been defined.
    return k ? k : core.error;
}

Value Vm::makeError(ErrorClass c, int id, const std::vector<std::string>& args) {
    std::string msg = errorMessage(id);
    for (size_t i = 0; i < args.size(); ++i) {
        // Placeholders count from 1, so args[0] replaces "%1". Only the first occurrence is
        // replaced, and an argument without a placeholder is dropped.
        std::string key = "%" + std::to_string(i + 1);
        size_t p = msg.find(key);
        if (p != std::string::npos) msg.replace(p, key.size(), args[i]);
    }
    std::string text = "Error #" + std::to_string(id) + ": " + msg;
    Value a[2] = {Value(str(text.c_str())), Value(id)};
    ClassObject* k = errorClass(c);
    // With no error class available yet, the message string itself serves as the thrown value.
    if (!k) return Value(str(text.c_str()));
    // Counts the error under construction. The destructor lowers the count even when construct
    // throws, so it cannot stay raised.
    struct Making {
        int& n;
        ~Making() { --n; }
    } making{++impl_->makingError};
    return construct(Value(k), a, 2);
}

// Raises the script error as a C++ exception and does not return, which is why callers such as
// coerce end with this call and no return statement.
void Vm::throwError(ErrorClass c, int id, const std::vector<std::string>& args) {
    throw Thrown{makeError(c, id, args)};
}

void Vm::trace(const std::string& line) {
    // Without a sink, the line is dropped.
    if (traceSink_) traceSink_(line);
}

}  // namespace avm2
