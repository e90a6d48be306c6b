// The core of the top level: Object, Class, Function, Namespace, QName, Boolean, Number, int,
// uint, Math and the global functions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "builtins.h"
#include "interp.h"

namespace avm2 {

// An argument past argc reads as a default Value, which the callers test with isUndefined. A
// method that must tell an omitted argument from an explicit undefined has to look at argc itself,
// as numberCall does.
Value arg(const Value* args, int argc, int i) { return i < argc ? args[i] : Value(); }

// The raw value is kept in key next to the string in local. A number leaves local unset, so an
// array index can be looked up from key without first making a string; n.text(vm) supplies the
// text where it is needed.
static Name nameOf(Vm& vm, const Value& v) {
    Name n = vm.publicName(nullptr);
    n.key = v;
    if (!v.isNumber()) n.local = vm.toString(v);
    return n;
}

// ---------------------------------------------------------------- Object

static Value objectCall(Vm& vm, Value, const Value* args, int argc) {
    // Null and undefined, and so a call with no argument, give a fresh object. Other values come
    // back as they are, so an object keeps its identity.
    Value v = arg(args, argc, 0);
    return v.isNullish() ? Value(vm.newObject()) : v;
}

// A primitive has no object to search, so its class's instance traits answer for it. An object is
// checked for declared traits first and then for dynamic properties. The prototype chain is not
// walked here.
static Value hasOwnProperty(Vm& vm, Value thisv, const Value* args, int argc) {
    // The name is converted before the null test, so a user-defined toString on the argument runs
    // even when the answer is false.
    Name n = nameOf(vm, arg(args, argc, 0));
    if (thisv.isNullish()) return Value(false);
    if (!thisv.isObject()) {
        ClassObject* c = vm.classOf(thisv);
        return Value(c && c->instanceTraits.find(n).kind != Binding::None);
    }
    Object* o = thisv.asObject();
    if (o->traits && o->traits->find(n).kind != Binding::None) return Value(true);
    return Value(o->dynHas(vm, n));
}

static Value propertyIsEnumerable(Vm& vm, Value thisv, const Value* args, int argc) {
    if (!thisv.isObject()) return Value(false);
    Object* o = thisv.asObject();
    Name n = nameOf(vm, arg(args, argc, 0));
    // Array elements are answered by presence alone: an index the array holds counts as enumerable
    // and a hole does not. Names that are not indices go on to the flags kept in dyn.
    if (auto* a = dynamic_cast<ArrayObject*>(o)) {
        uint32_t i;
        if (arrayIndex(n.key, n.local, i)) return Value(a->hasIndex(i));
    }
    if (!o->dynHas(vm, n)) return Value(false);
    return Value(o->dyn.isEnumerable(n.text(vm)->text()));
}

static Value setPropertyIsEnumerable(Vm& vm, Value thisv, const Value* args, int argc) {
    if (thisv.isObject()) {
        Name n = nameOf(vm, arg(args, argc, 0));
        thisv.asObject()->dyn.setEnumerable(n.text(vm)->text(), vm.toBoolean(arg(args, argc, 1)));
    }
    return Value();
}

static Value isPrototypeOf(Vm&, Value thisv, const Value* args, int argc) {
    Value v = arg(args, argc, 0);
    if (!thisv.isObject() || !v.isObject()) return Value(false);
    // The walk starts at the argument's proto and not at the argument itself, so an object is not
    // its own prototype. It ends with false when the chain runs out.
    for (Object* p = v.asObject()->proto; p; p = p->proto)
        if (p == thisv.asObject()) return Value(true);
    return Value(false);
}

static Value objectToString(Vm& vm, Value thisv, const Value*, int) {
    return Value(vm.objectToString(thisv));
}
static Value objectValueOf(Vm&, Value thisv, const Value*, int) { return thisv; }

// The global functions belong to no class, so they are defined through Object's setup hook, the
// last entry of kObjectClass.
static void objectSetup(Vm& vm, ClassObject*) { defineGlobalFunctions(vm); }

// Rows with a function give its declared argument count after it. Constant rows have no function
// and carry their value in the fifth place, so the 1 in the last row is the value of length and
// the 0 before it is just a filler.
static const NativeMember kObjectMembers[] = {
    {Member::Proto, "hasOwnProperty", hasOwnProperty, 1},
    {Member::Proto, "propertyIsEnumerable", propertyIsEnumerable, 1},
    {Member::Proto, "setPropertyIsEnumerable", setPropertyIsEnumerable, 2},
    {Member::Proto, "isPrototypeOf", isPrototypeOf, 1},
    {Member::Proto, "toString", objectToString},
    {Member::Proto, "toLocaleString", objectToString},
    {Member::Proto, "valueOf", objectValueOf},
    {Member::Constant, "length", nullptr, 0, 1},
};

// ---------------------------------------------------------------- Class and Function

static Value classPrototype(Vm&, Value thisv, const Value*, int) {
    // A receiver that is not a class, or a class without a prototype, yields null and no error.
    auto* c = thisv.isObject() ? dynamic_cast<ClassObject*>(thisv.asObject()) : nullptr;
    return c && c->prototype ? Value(c->prototype) : Value::null();
}

static const NativeMember kClassMembers[] = {
    {Member::Getter, "prototype", classPrototype},
};

// Returns a usable pointer or throws error 1004 with the given method name, so callers need no
// null test. This relies on throwError not returning.
static FunctionObject* asFunction(Vm& vm, const Value& v, const char* method) {
    auto* f = v.isObject() ? dynamic_cast<FunctionObject*>(v.asObject()) : nullptr;
    if (!f) vm.throwError(ErrorClass::TypeError, 1004, {method});
    return f;
}

static Value functionPrototype(Vm& vm, Value thisv, const Value*, int) {
    auto* f = thisv.isObject() ? dynamic_cast<FunctionObject*>(thisv.asObject()) : nullptr;
    if (!f) return Value();
    // The prototype object is made on first read and then stored, so later reads return the same
    // object and properties added to it persist. Its constructor entry points back at the
    // function. Functions whose prototype is never read cost no extra object.
    if (!f->prototypeObject) {
        f->prototypeObject = vm.newObject();
        f->prototypeObject->dyn.set(vm.intern(u"constructor"), thisv, false);
    }
    return Value(f->prototypeObject);
}

static Value functionSetPrototype(Vm& vm, Value thisv, const Value* args, int argc) {
    auto* f = thisv.isObject() ? dynamic_cast<FunctionObject*>(thisv.asObject()) : nullptr;
    Value v = arg(args, argc, 0);
    // A primitive, null or undefined is replaced by a new plain object, so after an assignment
    // prototypeObject is set and the getter will not build its default one.
    if (f) f->prototypeObject = v.isObject() ? v.asObject() : vm.newObject();
    return Value();
}

static Value functionLength(Vm&, Value thisv, const Value*, int) {
    auto* f = thisv.isObject() ? dynamic_cast<FunctionObject*>(thisv.asObject()) : nullptr;
    if (!f) return Value(0);
    // Native functions have no bytecode signature to count, so their length is the arity they were
    // registered with. The others are looked up by index in their abc block, where the number of
    // declared parameter types is the answer.
    if (f->method->native) return Value(f->method->nativeArity);
    return Value(static_cast<int32_t>(f->method->abc->methods[f->method->index].paramTypes.size()));
}

static Value functionCall(Vm& vm, Value thisv, const Value* args, int argc) {
    // Called for its type check alone; the pointer it returns is not needed, since vm.call takes
    // the Value.
    asFunction(vm, thisv, "Function/call");
    // The first argument becomes the callee's this and the rest move down by one: f.call(o, 1, 2)
    // has argc 3 and passes args + 1 with a count of 2. With no argument or just o, the callee
    // gets a null pointer and a count of 0.
    return vm.call(thisv, arg(args, argc, 0), argc > 1 ? args + 1 : nullptr, argc > 1 ? argc - 1 : 0);
}

static Value functionApply(Vm& vm, Value thisv, const Value* args, int argc) {
    asFunction(vm, thisv, "Function/apply");
    Value list = arg(args, argc, 1);
    std::vector<Value> a;
    // A null or missing list means a call without arguments. Anything else must be a real
    // ArrayObject, or error 1116 is thrown before the function is called.
    if (!list.isNullish()) {
        auto* arr = list.isObject() ? dynamic_cast<ArrayObject*>(list.asObject()) : nullptr;
        if (!arr) vm.throwError(ErrorClass::TypeError, 1116);
        for (uint32_t i = 0; i < arr->length; ++i) {
            // A new v for each index keeps one element's value from leaking into the next, because
            // the result of getIndex is not checked. Holes still take up a place, so the callee's
            // argument count equals the array's length.
            Value v;
            arr->getIndex(i, v);
            a.push_back(v);
        }
    }
    return vm.call(thisv, arg(args, argc, 0), a.data(), static_cast<int>(a.size()));
}

static Value functionToString(Vm& vm, Value, const Value*, int) {
    return Value(vm.str(u"function Function() {}"));
}
// Arguments to new Function would be source text to compile at run time, which is refused with an
// EvalError. Without arguments construction goes through.
static Value functionConstruct(Vm& vm, Value, const Value*, int argc) {
    if (argc > 0) vm.throwError(ErrorClass::EvalError, 1066);
    return Value();
}
// The plain call Function() refuses source text in the same way, but has to produce its own
// result: a native function of arity 0 that returns undefined.
static Value functionCallAsFunction(Vm& vm, Value, const Value*, int argc) {
    if (argc > 0) vm.throwError(ErrorClass::EvalError, 1066);
    return Value(vm.newNativeFunction(
        "", [](Vm&, Value, const Value*, int) { return Value(); }, 0));
}

// The name length occurs twice on purpose. The getter serves function instances, while the
// constant is the length of the Function class itself.
static const NativeMember kFunctionMembers[] = {
    {Member::Getter, "prototype", functionPrototype},    {Member::Setter, "prototype", functionSetPrototype},
    {Member::Getter, "length", functionLength},          {Member::Proto, "call", functionCall, 1},
    {Member::Proto, "apply", functionApply, 2},          {Member::Proto, "toString", functionToString},
    {Member::Proto, "toLocaleString", functionToString}, {Member::Constant, "length", nullptr, 0, 1},
};

// ---------------------------------------------------------------- Namespace and QName

static Object* createNamespace(Vm& vm, ClassObject* c, Object* proto) {
    // The object starts out in the public namespace, so ns is not null even before the constructor
    // has run. namespaceUri reads ns->uri without a test and depends on this.
    return vm.heap().make<NamespaceObject>(c, proto, vm.publicNs(), Value());
}

static NamespaceObject* asNamespace(Vm& vm, const Value& v) {
    auto* n = v.isObject() ? dynamic_cast<NamespaceObject*>(v.asObject()) : nullptr;
    if (!n) vm.throwError(ErrorClass::TypeError, 1004, {"Namespace"});
    return n;
}

// Shared by new Namespace(...) and Namespace(...). The meaning of args[0] depends on the count:
// alone it is the URI, but with two arguments it is the prefix and the URI comes second. An
// undefined prefix means that none is known, which differs from the empty string.
static void namespaceInit(Vm& vm, NamespaceObject* self, const Value* args, int argc) {
    if (argc == 0) {
        self->ns = vm.publicNs();
        self->prefix = Value(vm.intern(u""));
        return;
    }
    Value uriV = argc == 1 ? args[0] : args[1];
    if (uriV.isObject()) {
        // A QName given as the URI contributes its namespace's URI and not its own text.
        if (auto* q = dynamic_cast<QNameObject*>(uriV.asObject()))
            uriV = q->ns ? Value(q->ns->uri) : Value::null();
        else if (auto* o = dynamic_cast<NamespaceObject*>(uriV.asObject())) {
            // With one argument this is a full copy: the same ns, whatever its kind, and the same
            // prefix. With two, the function goes on, and the code below replaces ns with a public
            // namespace and takes the prefix from args[0].
            self->ns = o->ns;
            self->prefix = argc == 1 ? o->prefix : self->prefix;
            if (argc == 1) return;
        }
    }
    String* uri = vm.toString(uriV);
    self->ns = vm.ns(NsKind::Public, uri);
    if (argc == 1) {
        // The empty URI goes with the empty prefix. For any other URI given alone the prefix stays
        // undefined, since the caller named none.
        self->prefix = uri->length() == 0 ? Value(vm.intern(u"")) : Value();
    } else {
        Value p = args[0];
        if (p.isUndefined())
            self->prefix = Value();
        else
            self->prefix = Value(vm.toString(p));
        // Only the empty prefix may go with the empty URI: ("", "") passes, while ("p", "") throws
        // error 1098 naming p.
        if (uri->length() == 0 && !(self->prefix.isString() && self->prefix.asString()->length() == 0))
            vm.throwError(ErrorClass::TypeError, 1098, {toUtf8(vm.toString(p)->text())});
    }
}

static Value namespaceConstruct(Vm& vm, Value thisv, const Value* args, int argc) {
    // The object already exists, made by createNamespace, so construction only fills it in. The
    // cast in asNamespace succeeds because of that earlier step.
    namespaceInit(vm, asNamespace(vm, thisv), args, argc);
    return Value();
}

static Value namespaceCall(Vm& vm, Value, const Value* args, int argc) {
    // Called as a function with one Namespace, the same object is handed back. With new,
    // namespaceInit would fill a separate object with the same contents.
    if (argc == 1 && args[0].isObject() && dynamic_cast<NamespaceObject*>(args[0].asObject())) return args[0];
    auto* n = vm.heap().make<NamespaceObject>(vm.core.ns, vm.core.ns->prototype, vm.publicNs(), Value());
    Value self(n);
    namespaceInit(vm, n, args, argc);
    return self;
}

static Value namespaceUri(Vm& vm, Value thisv, const Value*, int) {
    return Value(asNamespace(vm, thisv)->ns->uri);
}
static Value namespacePrefix(Vm& vm, Value thisv, const Value*, int) {
    return asNamespace(vm, thisv)->prefix;
}

// Both toString and valueOf give the URI, so a Namespace turns into its URI whichever of the two a
// conversion picks.
static const NativeMember kNamespaceMembers[] = {
    {Member::Getter, "uri", namespaceUri},       {Member::Getter, "prefix", namespacePrefix},
    {Member::Proto, "toString", namespaceUri},   {Member::Proto, "valueOf", namespaceUri},
    {Member::Constant, "length", nullptr, 0, 2},
};

static Object* createQName(Vm& vm, ClassObject* c, Object* proto) {
    return vm.heap().make<QNameObject>(c, proto);
}

static QNameObject* asQName(Vm& vm, const Value& v) {
    auto* q = v.isObject() ? dynamic_cast<QNameObject*>(v.asObject()) : nullptr;
    if (!q) vm.throwError(ErrorClass::TypeError, 1004, {"QName"});
    return q;
}

// Fills a QName from (name) or (namespace, name). Two null pointers act as wildcards: a null local
// stands for any name and a null ns for any namespace. The accessors below turn a null local back
// into "*".
static void qnameInit(Vm& vm, QNameObject* q, const Value* args, int argc) {
    Value name = argc >= 2 ? args[1] : arg(args, argc, 0);
    if (name.isObject())
        if (auto* other = dynamic_cast<QNameObject*>(name.asObject())) {
            // A lone QName is copied whole, wildcards included. When a namespace is given as well,
            // only the local name is taken from it; a null local becomes "*" here so that the test
            // further down makes it null again.
            if (argc < 2) {
                q->ns = other->ns;
                q->local = other->local;
                return;
            }
            name = other->local ? Value(other->local) : Value(vm.intern(u"*"));
        }
    q->local = name.isUndefined() ? vm.intern(u"") : vm.toString(name);
    // From here on the name "*" exists only as a null local, so other code has a single form to
    // test for.
    if (q->local->text() == u"*") q->local = nullptr;
    if (argc >= 2) {
        Value nsV = args[0];
        if (nsV.isNull()) {
            q->ns = nullptr;
        } else if (nsV.isObject() && dynamic_cast<NamespaceObject*>(nsV.asObject())) {
            // The namespace record itself is shared, so its kind is kept. In the branch below only
            // a URI text is available, and that makes a public namespace.
            q->ns = static_cast<NamespaceObject*>(nsV.asObject())->ns;
        } else {
            q->ns = vm.ns(NsKind::Public, vm.toString(nsV));
        }
    } else {
        // With no namespace given, an ordinary name falls into the default XML namespace, while
        // the wildcard name must match in any namespace and so gets null. QName("*") therefore
        // prints as "*::*".
        q->ns = q->local ? vm.defaultXmlNamespace() : nullptr;
    }
}

static Value qnameConstruct(Vm& vm, Value thisv, const Value* args, int argc) {
    qnameInit(vm, asQName(vm, thisv), args, argc);
    return Value();
}

static Value qnameCall(Vm& vm, Value, const Value* args, int argc) {
    // As with Namespace, a plain call with a single QName returns that very object, and other
    // calls build a new one.
    if (argc == 1 && args[0].isObject() && dynamic_cast<QNameObject*>(args[0].asObject())) return args[0];
    auto* q = vm.heap().make<QNameObject>(vm.core.qname, vm.core.qname->prototype);
    Value self(q);
    qnameInit(vm, q, args, argc);
    return self;
}

static Value qnameLocal(Vm& vm, Value thisv, const Value*, int) {
    QNameObject* q = asQName(vm, thisv);
    return Value(q->local ? q->local : vm.intern(u"*"));
}

static Value qnameUri(Vm& vm, Value thisv, const Value*, int) {
    QNameObject* q = asQName(vm, thisv);
    // Null is the script's view of "any namespace"; the empty string is a real answer and means a
    // namespace with an empty URI.
    return q->ns ? Value(q->ns->uri) : Value::null();
}

// The local name a prints as "*::a" in any namespace, as plain "a" under an empty URI, and as
// "u::a" under the URI u.
static Value qnameToString(Vm& vm, Value thisv, const Value*, int) {
    QNameObject* q = asQName(vm, thisv);
    std::u16string local = q->local ? q->local->text() : u"*";
    if (!q->ns) return Value(vm.str(u"*::" + local));
    if (q->ns->uri->length() == 0) return Value(vm.str(local));
    return Value(vm.str(q->ns->uri->text() + u"::" + local));
}

static const NativeMember kQNameMembers[] = {
    {Member::Getter, "localName", qnameLocal},
    {Member::Getter, "uri", qnameUri},
    {Member::Proto, "toString", qnameToString},
    {Member::Proto, "valueOf", [](Vm&, Value t, const Value*, int) { return t; }},
    {Member::Constant, "length", nullptr, 0, 2},
};

// ---------------------------------------------------------------- Boolean

static Value booleanCall(Vm& vm, Value, const Value* args, int argc) {
    return Value(vm.toBoolean(arg(args, argc, 0)));
}

static Value booleanToString(Vm& vm, Value thisv, const Value*, int) {
    if (!thisv.isBool()) {
        // Boolean.prototype is an object and not a Boolean value, yet its methods may be called on
        // it directly; it then counts as false. Other receivers get error 1004.
        if (thisv.isObject() && thisv.asObject() == vm.core.boolean->prototype)
            return Value(vm.intern(u"false"));
        vm.throwError(ErrorClass::TypeError, 1004, {"Boolean.prototype.toString"});
    }
    return Value(vm.toString(thisv));
}

static Value booleanValueOf(Vm& vm, Value thisv, const Value*, int) {
    if (!thisv.isBool()) {
        if (thisv.isObject() && thisv.asObject() == vm.core.boolean->prototype) return Value(false);
        vm.throwError(ErrorClass::TypeError, 1004, {"Boolean.prototype.valueOf"});
    }
    return thisv;
}

static const NativeMember kBooleanMembers[] = {
    {Member::Proto, "toString", booleanToString},
    {Member::Proto, "valueOf", booleanValueOf},
    {Member::Constant, "length", nullptr, 0, 1},
};

// ---------------------------------------------------------------- Number, int, uint

static double thisNumber(Vm& vm, const Value& thisv, const char* method) {
    // Shared receiver check for the methods of Number, int and uint. The three prototype objects
    // are not numbers but count as 0; other receivers raise error 1004 with the method's name.
    if (thisv.isNumber()) return thisv.asNumber();
    if (thisv.isObject() &&
        (thisv.asObject() == vm.core.number->prototype || thisv.asObject() == vm.core.intClass->prototype ||
         thisv.asObject() == vm.core.uintClass->prototype))
        return 0;
    vm.throwError(ErrorClass::TypeError, 1004, {method});
}

// The radix must lie in 2 to 36, since each digit indexes the 36 characters of set. Nothing here
// checks it; numberToStringM does so before calling. Radix 10, NaN and the infinities take the
// ordinary number text.
std::u16string numberToRadix(double d, int radix) {
    if (radix == 10 || std::isnan(d) || std::isinf(d)) return numberToString(d);
    bool neg = d < 0;
    d = std::fabs(d);
    double ip = std::floor(d), fp = d - ip;
    std::string digits;
    const char* set = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (ip == 0) digits = "0";
    // Digits come out lowest first and are reversed afterwards. For 26 in radix 16, the first pass
    // gives q = 1 and r = 10, pushing 'a', and the second pushes '1'; "a1" reversed is "1a". Zero
    // would skip the loop, hence the preset "0" above.
    while (ip > 0) {
        double q = std::floor(ip / radix);
        int r = static_cast<int>(ip - q * radix);
        digits.push_back(set[r]);
        ip = q;
    }
    std::reverse(digits.begin(), digits.end());
    if (fp > 0) {
        digits.push_back('.');
        // Each pass moves the next digit in front of the point and takes it off: 0.5 in radix 2
        // becomes 1.0, pushes '1' and leaves 0, giving "0.1". The cap of 52 digits bounds the work
        // for fractions without a short expansion in the radix.
        for (int i = 0; i < 52 && fp > 0; ++i) {
            fp *= radix;
            int dgt = static_cast<int>(fp);
            digits.push_back(set[dgt]);
            fp -= dgt;
        }
    }
    if (neg) digits.insert(digits.begin(), '-');
    return fromUtf8(digits);
}

static Value numberToStringM(Vm& vm, Value thisv, const Value* args, int argc) {
    double d = thisNumber(vm, thisv, "Number.prototype.toString");
    Value r = arg(args, argc, 0);
    int radix = r.isUndefined() ? 10 : vm.toInt(r);
    if (radix < 2 || radix > 36) vm.throwError(ErrorClass::RangeError, 1003, {std::to_string(radix)});
    return Value(vm.str(numberToRadix(d, radix)));
}

static Value numberValueOf(Vm& vm, Value thisv, const Value*, int) {
    return Value::number(thisNumber(vm, thisv, "Number.prototype.valueOf"));
}

// NaN, and so an omitted argument, counts as 0. Truncation comes before the range test, so with a
// range of 0 to 20 the value 20.9 is accepted as 20 and -0.5 as 0. The cast to int is last, when
// the value is known to fit.
static int digitsArg(Vm& vm, const Value& v, int lo, int hi) {
    double d = vm.toNumber(v);
    if (std::isnan(d)) d = 0;
    d = std::trunc(d);
    if (d < lo || d > hi) vm.throwError(ErrorClass::RangeError, 1002);
    return static_cast<int>(d);
}

// printf's exponent ("e+05") in ECMAScript's form ("e+5").
static std::string fixExponent(std::string s) {
    size_t e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mant = s.substr(0, e);
    char sign = s[e + 1];
    // For "1.5e+05" this is "05", which is cut to "5" and joined to "1.5e+5". At least one digit
    // is kept, so "e+00" becomes "e+0".
    std::string exp = s.substr(e + 2);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return mant + "e" + sign + exp;
}

static Value numberToFixed(Vm& vm, Value thisv, const Value* args, int argc) {
    double d = thisNumber(vm, thisv, "Number.prototype.toFixed");
    int f = digitsArg(vm, arg(args, argc, 0), 0, 20);
    // Numbers of 1e21 and up, the infinities and NaN use the ordinary text. The limit also keeps
    // the output within buf: a sign, 21 integer digits, a point, 20 decimals and the terminator
    // come to 44 characters.
    if (std::isnan(d) || std::fabs(d) >= 1e21) return Value(vm.str(numberToString(d)));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", f, d);
    std::string s = buf;
    // Drops the minus sign when rounding has left nothing but zeros: -0.001 with two decimals
    // prints as "-0.00" and is returned as "0.00". "-0.01" contains another digit and keeps its
    // sign.
    if (s[0] == '-' && std::strspn(s.c_str() + 1, "0.") == s.size() - 1) s.erase(0, 1);
    return Value(vm.str(s.c_str()));
}

static Value numberToExponential(Vm& vm, Value thisv, const Value* args, int argc) {
    double d = thisNumber(vm, thisv, "Number.prototype.toExponential");
    Value fv = arg(args, argc, 0);
    // The value -1 marks an omitted argument, which asks for the shortest exact form; an explicit
    // 0 asks for no decimals.
    int f = fv.isUndefined() ? -1 : digitsArg(vm, fv, 0, 20);
    if (std::isnan(d) || std::isinf(d)) return Value(vm.str(numberToString(d)));
    char buf[64];
    if (f < 0) {
        // As many digits as it takes to tell the number apart.
        std::string s = toUtf8(numberToString(std::fabs(d)));
        int digits = 0;
        bool seen = false;
        for (char ch : s) {
            if (ch == 'e') break;
            if (ch >= '1' && ch <= '9') seen = true;
            if (std::isdigit(static_cast<unsigned char>(ch)) && seen) ++digits;
        }
        // Trailing zeros of an integer do not count.
        std::snprintf(buf, sizeof buf, "%.17e", d);
        // Tries ever more decimals until the text reads back as exactly d. For 1234, f = 0, 1 and
        // 2 give 1000, 1200 and 1230, and f = 3 gives "1.234e+03", which matches. The f it stops
        // at is used for the final print below.
        for (f = 0; f < 17; ++f) {
            std::snprintf(buf, sizeof buf, "%.*e", f, d);
            if (std::strtod(buf, nullptr) == d) break;
        }
        (void)digits;
    }
    std::snprintf(buf, sizeof buf, "%.*e", f, d);
    return Value(vm.str(fixExponent(buf).c_str()));
}

static Value numberToPrecision(Vm& vm, Value thisv, const Value* args, int argc) {
    double d = thisNumber(vm, thisv, "Number.prototype.toPrecision");
    Value pv = arg(args, argc, 0);
    if (pv.isUndefined()) return Value(vm.str(numberToString(d)));
    int p = digitsArg(vm, pv, 1, 21);
    if (std::isnan(d) || std::isinf(d)) return Value(vm.str(numberToString(d)));
    char buf[64];
    // Printing in exponent form first yields the exponent after rounding. 99.99 with p = 3 becomes
    // "1.00e+02", so e is 2 and the result is "100"; an exponent taken from the unrounded value
    // would be 1 and give "100.0".
    std::snprintf(buf, sizeof buf, "%.*e", p - 1, d);
    int e = std::atoi(std::strchr(buf, 'e') + 1);
    if (d == 0) e = 0;
    // Very small numbers, and those with more integer digits than p, stay in exponent form: 1234
    // with p = 2 has e = 3 and gives "1.2e+3".
    if (e < -6 || e >= p) return Value(vm.str(fixExponent(buf).c_str()));
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, p - 1 - e), d);
    return Value(vm.str(buf));
}

static Value numberCall(Vm& vm, Value, const Value* args, int argc) {
    // The count is tested because Number() is 0, while Number(undefined) must go through toNumber
    // and give NaN.
    return argc == 0 ? Value(0) : Value::number(vm.toNumber(args[0]));
}
static Value intCall(Vm& vm, Value, const Value* args, int argc) {
    return Value(vm.toInt(arg(args, argc, 0)));
}
static Value uintCall(Vm& vm, Value, const Value* args, int argc) {
    return Value(vm.toUint(arg(args, argc, 0)));
}

// One set of prototype methods for Number, int and uint, which is why thisNumber accepts all three
// prototypes. The limits differ by type and stay in the separate tables.
#define NUMBER_PROTO                                                                                     \
    {Member::Proto, "toString", numberToStringM, 1}, {Member::Proto, "toLocaleString", numberToStringM}, \
        {Member::Proto, "valueOf", numberValueOf}, {Member::Proto, "toFixed", numberToFixed, 1},         \
        {Member::Proto, "toExponential", numberToExponential, 1},                                        \
        {Member::Proto, "toPrecision", numberToPrecision, 1}, {                                          \
        Member::Constant, "length", nullptr, 0, 1                                                        \
    }

// MIN_VALUE here is the smallest positive double, not the most negative number as it is for int.
static const NativeMember kNumberMembers[] = {
    NUMBER_PROTO,
    {Member::Constant, "MAX_VALUE", nullptr, 0, 1.7976931348623157e308},
    {Member::Constant, "MIN_VALUE", nullptr, 0, 5e-324},
    {Member::Constant, "NaN", nullptr, 0, NAN},
    {Member::Constant, "NEGATIVE_INFINITY", nullptr, 0, -INFINITY},
    {Member::Constant, "POSITIVE_INFINITY", nullptr, 0, INFINITY},
};
static const NativeMember kIntMembers[] = {
    NUMBER_PROTO,
    {Member::Constant, "MAX_VALUE", nullptr, 0, 2147483647.0},
    {Member::Constant, "MIN_VALUE", nullptr, 0, -2147483648.0},
};
static const NativeMember kUintMembers[] = {
    NUMBER_PROTO,
    {Member::Constant, "MAX_VALUE", nullptr, 0, 4294967295.0},
    {Member::Constant, "MIN_VALUE", nullptr, 0, 0},
};

// ---------------------------------------------------------------- Math

static double n0(Vm& vm, const Value* args, int argc, int i) { return vm.toNumber(arg(args, argc, i)); }

// Defines math_name, in which expr sees the converted first argument as x. A missing argument is
// undefined, so x is NaN. The macro's name must match the entries in kMathMembers.
#define MATH1(name, expr)                                            \
    static Value math_##name(Vm& vm, Value, const Value* a, int c) { \
        double x = n0(vm, a, c, 0);                                  \
        return Value::number(expr);                                  \
    }
MATH1(abs, std::fabs(x))
MATH1(acos, std::acos(x))
MATH1(asin, std::asin(x))
MATH1(atan, std::atan(x))
MATH1(ceil, std::ceil(x))
MATH1(cos, std::cos(x))
MATH1(exp, std::exp(x))
MATH1(floor, std::floor(x))
MATH1(log, std::log(x))
MATH1(sin, std::sin(x))
MATH1(sqrt, std::sqrt(x))
MATH1(tan, std::tan(x))
// round: the nearest integer, halves up; -0.5 <= x < 0 gives -0.
MATH1(round, (std::isnan(x) || std::isinf(x)) ? x : (x < 0 && x >= -0.5) ? -0.0 : std::floor(x + 0.5))

static Value mathAtan2(Vm& vm, Value, const Value* a, int c) {
    return Value::number(std::atan2(n0(vm, a, c, 0), n0(vm, a, c, 1)));
}

static Value mathPow(Vm& vm, Value, const Value* a, int c) {
    double x = n0(vm, a, c, 0), y = n0(vm, a, c, 1);
    // ECMAScript differs here from C, whose pow returns 1 for pow(1, NaN) and for 1 or -1 raised
    // to an infinity. Both cases have to give NaN, so they are caught before std::pow.
    if (std::isnan(y)) return Value(NAN);
    if ((x == 1 || x == -1) && std::isinf(y)) return Value(NAN);
    return Value::number(std::pow(x, y));
}

static Value minMax(Vm& vm, const Value* a, int c, bool max) {
    // Starting from the opposite infinity makes the first number win, and gives max() = -Infinity
    // and min() = Infinity without arguments.
    double r = max ? -INFINITY : INFINITY;
    bool nan = false;
    for (int i = 0; i < c; ++i) {
        double x = vm.toNumber(a[i]);
        // NaN is only noted and the loop goes on, because converting the remaining arguments may
        // run script code with visible effects.
        if (std::isnan(x)) nan = true;
        // The two zeros compare equal, so the sign bit decides between them: max(-0, 0) is 0 and
        // min(0, -0) is -0.
        if (max ? (x > r || (x == 0 && r == 0 && !std::signbit(x)))
                : (x < r || (x == 0 && r == 0 && std::signbit(x))))
            r = x;
    }
    return nan ? Value(NAN) : Value::number(r);
}
static Value mathMax(Vm& vm, Value, const Value* a, int c) { return minMax(vm, a, c, true); }
static Value mathMin(Vm& vm, Value, const Value* a, int c) { return minMax(vm, a, c, false); }

static Value mathRandom(Vm& vm, Value, const Value*, int) {
    // A small deterministic generator: movies must not depend on the host's randomness.
    static uint64_t state = 0x2545F4914F6CDD1DULL;
    // An xorshift step. The state is static and so shared by all callers in the process, and each
    // call moves the one sequence on. It must not be zero, since zero would map to itself; a
    // nonzero state never reaches it.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    (void)vm;
    // The top 53 bits divided by 2^53 fit a double exactly and give a result from 0 up to, but not
    // including, 1.
    return Value(static_cast<double>(state >> 11) / 9007199254740992.0);
}

static Value mathConstruct(Vm& vm, Value, const Value*, int) {
    vm.throwError(ErrorClass::TypeError, 1076, {"Math"});
}

static const NativeMember kMathMembers[] = {
    {Member::Static, "abs", math_abs, 1},
    {Member::Static, "acos", math_acos, 1},
    {Member::Static, "asin", math_asin, 1},
    {Member::Static, "atan", math_atan, 1},
    {Member::Static, "atan2", mathAtan2, 2},
    {Member::Static, "ceil", math_ceil, 1},
    {Member::Static, "cos", math_cos, 1},
    {Member::Static, "exp", math_exp, 1},
    {Member::Static, "floor", math_floor, 1},
    {Member::Static, "log", math_log, 1},
    {Member::Static, "max", mathMax, 2},
    {Member::Static, "min", mathMin, 2},
    {Member::Static, "pow", mathPow, 2},
    {Member::Static, "random", mathRandom},
    {Member::Static, "round", math_round, 1},
    {Member::Static, "sin", math_sin, 1},
    {Member::Static, "sqrt", math_sqrt, 1},
    {Member::Static, "tan", math_tan, 1},
    {Member::Constant, "E", nullptr, 0, 2.718281828459045},
    {Member::Constant, "LN10", nullptr, 0, 2.302585092994046},
    {Member::Constant, "LN2", nullptr, 0, 0.6931471805599453},
    {Member::Constant, "LOG10E", nullptr, 0, 0.4342944819032518},
    {Member::Constant, "LOG2E", nullptr, 0, 1.4426950408889634},
    {Member::Constant, "PI", nullptr, 0, 3.141592653589793},
    {Member::Constant, "SQRT1_2", nullptr, 0, 0.7071067811865476},
    {Member::Constant, "SQRT2", nullptr, 0, 1.4142135623730951},
};

const NativeClass kObjectClass = {"",         "Object", nullptr,    kDynamic,
                                  nullptr,    nullptr,  objectCall, NATIVE_MEMBERS(kObjectMembers),
                                  objectSetup};
const NativeClass kClassClass = {"",      "Class", "Object", kDynamic,
                                 nullptr, nullptr, nullptr,  NATIVE_MEMBERS(kClassMembers)};
const NativeClass kFunctionClass = {"",
                                    "Function",
                                    "Object",
                                    kDynamic,
                                    nullptr,
                                    functionConstruct,
                                    functionCallAsFunction,
                                    NATIVE_MEMBERS(kFunctionMembers)};
// createNamespace allocates a NamespaceObject and namespaceConstruct then fills it in. QName is
// set up the same way; without the create hook the casts in asNamespace and asQName would have no
// matching object to find.
const NativeClass kNamespaceClass = {"",
                                     "Namespace",
                                     "Object",
                                     kSealed | kFinal,
                                     createNamespace,
                                     namespaceConstruct,
                                     namespaceCall,
                                     NATIVE_MEMBERS(kNamespaceMembers)};
const NativeClass kQNameClass = {"",          "QName",        "Object",  kSealed | kFinal,
                                 createQName, qnameConstruct, qnameCall, NATIVE_MEMBERS(kQNameMembers)};
// The primitive classes have no create or construct hook of their own, only a call hook that
// converts its argument.
const NativeClass kBooleanClass = {"",      "Boolean", "Object",    kSealed | kFinal | kPrimitive,
                                   nullptr, nullptr,   booleanCall, NATIVE_MEMBERS(kBooleanMembers)};
const NativeClass kNumberClass = {"",      "Number", "Object",   kSealed | kFinal | kPrimitive,
                                  nullptr, nullptr,  numberCall, NATIVE_MEMBERS(kNumberMembers)};
const NativeClass kIntClass = {"",      "int",   "Object", kSealed | kFinal | kPrimitive,
                               nullptr, nullptr, intCall,  NATIVE_MEMBERS(kIntMembers)};
const NativeClass kUintClass = {"",      "uint",  "Object", kSealed | kFinal | kPrimitive,
                                nullptr, nullptr, uintCall, NATIVE_MEMBERS(kUintMembers)};
const NativeClass kMathClass = {"",      "Math",        "Object", kSealed | kFinal,
                                nullptr, mathConstruct, nullptr,  NATIVE_MEMBERS(kMathMembers)};

// Object comes first, being the class that the others name as their base.
static const NativeClass* const kCore[] = {&kObjectClass, &kClassClass,   &kFunctionClass, &kNamespaceClass,
                                           &kQNameClass,  &kBooleanClass, &kNumberClass,   &kIntClass,
                                           &kUintClass,   &kMathClass};
// The count is worked out from the array, so a new class only has to be added to kCore.
const NativeClassList kCoreClasses = {kCore, sizeof(kCore) / sizeof(kCore[0])};

}  // namespace avm2
