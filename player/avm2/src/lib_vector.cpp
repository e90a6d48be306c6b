// Vector.<T> (__AS3__.vec): dense, typed arrays. Four specialisations are native classes of their
// own, as in Flash Player: Vector.<int>, Vector.<uint>, Vector.<Number> and Vector.<*>; a vector of
// any other class shares Vector.<*>'s storage and methods and coerces its elements to the class.
// Elements are coerced on every write (int, uint and Number convert; a class type throws #1034);
// an index outside the vector is RangeError #1125, and a fixed vector refuses to change length
// (RangeError #1126). The algorithms that are the same as Array's (join, indexOf, every, sort, ...)
// are Array.prototype's generic methods, called on the vector.
#include <cmath>

#include "lib.h"

namespace avm2 {

namespace {

// Decides how a vector treats its elements: the first three convert to a numeric type, while
// Object covers Vector.<*> and the vectors of a class, which differ only in the typeParam of their
// class.
enum class Elem : uint8_t { Int, Uint, Number, Object };

// Holds the elements contiguously in items. Numeric index names are caught in the dyn* overrides
// and other names go on to Object. Whatever adds a value to items from outside must pass it
// through convert first, because readers hand elements out without checking their type again.
class VectorObject final : public Object {
  public:
    VectorObject(ClassObject* c, Object* proto, Elem e)
        : Object(c, proto, c ? &c->instanceTraits : nullptr), elem(e) {}
    Elem elem;
    // Not enforced by resize. Each method that may change the length calls mustGrow itself, and
    // dynSet has its own test for an append.
    bool fixed = false;
    std::vector<Value> items;

    void trace(Tracer& t) override {
        Object::trace(t);
        // The numeric kinds hold nothing but numbers, so there are no references to mark. Skipping
        // them spares a walk over what may be a long array.
        if (elem == Elem::Object) t.markAll(items);
    }

    // The value of slots that growth adds: 0 for int and uint, NaN for Number, null for a class
    // type and undefined for Vector.<*>. The last two share Elem::Object, and a null typeParam is
    // what tells them apart.
    Value fill() const {
        switch (elem) {
        case Elem::Int:
        case Elem::Uint: return Value(0);
        case Elem::Number: return Value(NAN);
        case Elem::Object: return cls && cls->typeParam ? Value::null() : Value();
        }
        return Value();
    }
    // Every write path runs a new value through here. It can throw, for instance when a class type
    // refuses the value, so callers convert before they change the length or store anything.
    Value convert(Vm& vm, const Value& v) const {
        switch (elem) {
        case Elem::Int: return Value(vm.toInt(v));
        case Elem::Uint: return Value(vm.toUint(v));
        case Elem::Number: return Value(vm.toNumber(v));
        case Elem::Object: return cls && cls->typeParam ? vm.coerce(v, cls->typeParam) : v;
        }
        return v;
    }
    void resize(Vm& vm, size_t n) {
        // The heap is told the new size in bytes, since the elements live in a std::vector outside
        // the object itself. Code that inserts into items directly has to make the same call.
        vm.heap().resize(this, n * sizeof(Value));
        items.resize(n, fill());
    }
    // Despite the name this guards shrinking too: pop, shift, removeAt and the length setter call
    // it as well as push and unshift.
    void mustGrow(Vm& vm) const {
        if (fixed) vm.throwError(ErrorClass::RangeError, 1126);
    }

    // An index name: a number, or a string that reads as one (then a bad index is a RangeError
    // rather than a missing property).
    bool index(const Name& n, double& out) const {
        // A name with a numeric key needs no parsing. Fractions, negatives and NaN are passed on
        // as they are, and the caller decides what is in range.
        if (n.key.isNumber()) {
            out = n.key.asNumber();
            return true;
        }
        String* s = n.local;
        if (!s || s->length() == 0) return false;
        const std::u16string& t = s->text();
        // The first character is a cheap filter, so names such as "length" are turned away without
        // a number parse. "1.5" and "-1" count as indices and then fail the range test, while "1x"
        // parses to NaN and stays an ordinary property name.
        char16_t c = t[0];
        if (!(c >= u'0' && c <= u'9') && c != u'-') return false;
        double d = stringToNumber(t);
        if (std::isnan(d)) return false;
        out = d;
        return true;
    }
    [[noreturn]] void outOfRange(Vm& vm, double i) const {
        vm.throwError(ErrorClass::RangeError, 1125,
                      {toUtf8(numberToString(i)), std::to_string(items.size())});
    }

    bool dynGet(Vm& vm, const Name& n, Value& out) override {
        double i;
        if (!n.isPublic() || !index(n, i)) return Object::dynGet(vm, n, out);
        // The test is written as a negated conjunction so that NaN, for which every comparison is
        // false, is also refused. With 3 elements, 0 to 2 pass, and 3, -1 and 1.5 throw.
        if (!(i >= 0 && i < static_cast<double>(items.size()) && i == std::trunc(i))) outOfRange(vm, i);
        out = items[static_cast<size_t>(i)];
        return true;
    }
    bool dynSet(Vm& vm, const Name& n, const Value& v) override {
        double i;
        if (!n.isPublic() || !index(n, i)) return Object::dynSet(vm, n, v);
        // Writing at the length appends, unless fixed.
        if (!(i >= 0 && i <= static_cast<double>(items.size()) && i == std::trunc(i)) ||
            (fixed && i == static_cast<double>(items.size())))
            outOfRange(vm, i);
        // Conversion comes before the append, so a value that is refused leaves the vector at its
        // old length. With 3 elements, writing index 3 grows it to 4, writing index 4 throws
        // #1125, and so does index 3 when the vector is fixed.
        Value c = convert(vm, v);
        if (i == static_cast<double>(items.size())) resize(vm, items.size() + 1);
        items[static_cast<size_t>(i)] = c;
        return true;
    }
    bool dynHas(Vm& vm, const Name& n) override {
        double i;
        if (!n.isPublic() || !index(n, i)) return Object::dynHas(vm, n);
        // Unlike a read, asking about a bad index answers false and does not throw.
        return i >= 0 && i < static_cast<double>(items.size()) && i == std::trunc(i);
    }
    bool dynDelete(Vm& vm, const Name& n) override {
        double i;
        if (!n.isPublic() || !index(n, i)) return Object::dynDelete(vm, n);
        // An index name is refused whether or not it is in range, because a dense vector cannot
        // have holes.
        return false;
    }
    // Enumeration cursors are the index plus one, as 0 means both the start and the end. For 2
    // elements the cursor goes 0, 1, 2, 0, and dynNameAt and dynValueAt subtract the one again.
    uint32_t dynNext(Vm&, uint32_t i) override { return i < items.size() ? i + 1 : 0; }
    Value dynNameAt(Vm&, uint32_t i) override { return Value(i - 1); }
    // The length is tested again here because the loop body may have shortened the vector since
    // dynNext gave out the cursor.
    Value dynValueAt(Vm&, uint32_t i) override { return i - 1 < items.size() ? items[i - 1] : Value(); }
};

// Goes by the name of the native class, not by typeParam. A class made by specialise shares the
// native record of Vector.<*> and so comes out as Object. The strings must match those given to
// VECTOR_CLASS below.
Elem elemOf(const ClassObject* cls) {
    std::string name = cls && cls->native ? cls->native->name : "";
    if (name == "Vector.<int>") return Elem::Int;
    if (name == "Vector.<uint>") return Elem::Uint;
    if (name == "Vector.<Number>") return Elem::Number;
    return Elem::Object;
}

Object* create(Vm& vm, ClassObject* cls, Object* proto) {
    return vm.heap().make<VectorObject>(cls, proto, elemOf(cls));
}

// Null for anything that is not a vector, primitives included, so callers can choose their own
// error.
VectorObject* asVector(const Value& v) {
    return v.isObject() ? dynamic_cast<VectorObject*>(v.asObject()) : nullptr;
}

// Every native method starts here, since a method taken off the prototype can be called on any
// value. It throws #1034 and does not return null.
VectorObject* self(Vm& vm, const Value& thisv) {
    VectorObject* v = asVector(thisv);
    if (!v) vm.throwError(ErrorClass::TypeError, 1034, {"?", "Vector"});
    return v;
}

// A new empty vector of the same class as `like`.
VectorObject* sameKind(Vm& vm, VectorObject* like) {
    // Going through the class's constructor with no arguments gives length 0 and fixed false, so
    // results of slice, splice, concat, filter and map are never fixed, even when the source is.
    return self(vm, vm.construct(Value(like->cls), nullptr, 0));
}

// new Vector.<T>(length = 0, fixed = false)
Value construct(Vm& vm, Value thisv, const Value* args, int argc) {
    VectorObject* v = self(vm, thisv);
    v->resize(vm, argc > 0 ? vm.toUint(args[0]) : 0);
    // Set after the resize so that the initial length is in place before the vector is locked.
    v->fixed = argc > 1 && vm.toBoolean(args[1]);
    return Value();
}

// Vector.<T>(source): a new vector with the elements of an Array or Vector, coerced.
Value callAsFunction(Vm& vm, Value thisv, const Value* args, int argc) {
    Value src = argAt(args, argc, 0);
    // When the class is called as a function, `this` is the class itself, which is where the
    // element type of the result comes from.
    ClassObject* cls = thisv.isObject() ? dynamic_cast<ClassObject*>(thisv.asObject()) : nullptr;
    if (!cls || !src.isObject() ||
        !(dynamic_cast<ArrayObject*>(src.asObject()) || dynamic_cast<VectorObject*>(src.asObject())))
        vm.throwError(ErrorClass::TypeError, 1034, {"?", "Vector"});
    VectorObject* out = self(vm, vm.construct(Value(cls), nullptr, 0));
    // The length and the elements are read as ordinary properties, so one loop serves both Array
    // and Vector sources. A hole or undefined in an Array goes through convert like any other
    // value, for example to 0 for int.
    uint32_t n = vm.toUint(vm.get(src, "length"));
    out->resize(vm, n);
    for (uint32_t i = 0; i < n; ++i) {
        Name idx = vm.publicName(nullptr);
        idx.key = Value(i);
        out->items[i] = out->convert(vm, vm.getProperty(src, idx));
    }
    return Value(out);
}

Value lengthGetter(Vm& vm, Value thisv, const Value*, int) {
    return Value(static_cast<uint32_t>(self(vm, thisv)->items.size()));
}
Value lengthSetter(Vm& vm, Value thisv, const Value* args, int argc) {
    VectorObject* v = self(vm, thisv);
    // Checked before the argument is looked at, so on a fixed vector even assigning the current
    // length throws #1126.
    v->mustGrow(vm);
    v->resize(vm, vm.toUint(argAt(args, argc, 0)));
    return Value();
}
Value fixedGetter(Vm& vm, Value thisv, const Value*, int) { return Value(self(vm, thisv)->fixed); }
Value fixedSetter(Vm& vm, Value thisv, const Value* args, int argc) {
    self(vm, thisv)->fixed = vm.toBoolean(argAt(args, argc, 0));
    return Value();
}

Value push(Vm& vm, Value thisv, const Value* args, int argc) {
    VectorObject* v = self(vm, thisv);
    // Pushing nothing does not change the length, so it is allowed on a fixed vector and just
    // returns the length.
    if (argc) v->mustGrow(vm);
    for (int i = 0; i < argc; ++i) {
        // Arguments are converted and appended one by one. If the third is refused, the first two
        // stay in the vector, unlike unshift, which converts them all first.
        Value c = v->convert(vm, args[i]);
        v->resize(vm, v->items.size() + 1);
        v->items.back() = c;
    }
    return Value(static_cast<uint32_t>(v->items.size()));
}

Value unshift(Vm& vm, Value thisv, const Value* args, int argc) {
    VectorObject* v = self(vm, thisv);
    if (argc) v->mustGrow(vm);
    std::vector<Value> front;
    front.reserve(argc);
    // All conversions finish before items is touched, so a refused argument leaves the vector as
    // it was. The single insert also keeps the argument order: unshift(a, b) puts a at index 0 and
    // b at index 1.
    for (int i = 0; i < argc; ++i) front.push_back(v->convert(vm, args[i]));
    vm.heap().resize(v, (v->items.size() + front.size()) * sizeof(Value));
    v->items.insert(v->items.begin(), front.begin(), front.end());
    return Value(static_cast<uint32_t>(v->items.size()));
}

// pop and shift of an empty vector give the element type's default (undefined for objects).
template <bool Front>
Value takeEnd(Vm& vm, Value thisv, const Value*, int) {
    VectorObject* v = self(vm, thisv);
    // Comes before the empty test, so a fixed vector throws #1126 even when there is nothing to
    // take.
    v->mustGrow(vm);
    if (v->items.empty()) return v->elem == Elem::Object ? Value() : v->fill();
    Value out = Front ? v->items.front() : v->items.back();
    if (Front)
        v->items.erase(v->items.begin());
    else
        v->items.pop_back();
    return out;
}

// The start/end arguments of slice and splice: negative counts from the end.
size_t position(Vm& vm, const Value* args, int argc, int i, double missing, size_t len) {
    double d = i < argc && !args[i].isUndefined() ? vm.toNumber(args[i]) : missing;
    if (std::isnan(d)) d = 0;
    d = std::trunc(d);
    if (d < 0) d = std::max(0.0, static_cast<double>(len) + d);
    return static_cast<size_t>(std::min(d, static_cast<double>(len)));
}

Value slice(Vm& vm, Value thisv, const Value* args, int argc) {
    VectorObject* v = self(vm, thisv);
    size_t from = position(vm, args, argc, 0, 0, v->items.size());
    // The large default for a missing end is cut down to the length by position. An end at or
    // before the start leaves the result empty.
    size_t to = position(vm, args, argc, 1, 0x7fffffff, v->items.size());
    VectorObject* out = sameKind(vm, v);
    if (to > from) {
        out->resize(vm, to - from);
        std::copy(v->items.begin() + static_cast<ptrdiff_t>(from),
                  v->items.begin() + static_cast<ptrdiff_t>(to), out->items.begin());
    }
    return Value(out);
}

// splice(start, deleteCount, ...items): the removed elements as a vector of the same type.
Value splice(Vm& vm, Value thisv, const Value* args, int argc) {
    VectorObject* v = self(vm, thisv);
    size_t len = v->items.size();
    size_t from = position(vm, args, argc, 0, 0, len);
    // Without a delete count everything from the start on is removed. A count that is negative or
    // not a number removes nothing, and a large one is cut to what is left: with 5 elements,
    // splice(-2, 9, x) starts at 3, removes 2 and leaves 4.
    double dc = argc > 1 ? std::trunc(vm.toNumber(args[1])) : static_cast<double>(len - from);
    if (std::isnan(dc) || dc < 0) dc = 0;
    size_t count = static_cast<size_t>(std::min(dc, static_cast<double>(len - from)));
    std::vector<Value> insert;
    for (int i = 2; i < argc; ++i) insert.push_back(v->convert(vm, args[i]));
    // Only a change of length matters to a fixed vector, so replacing two elements by two others
    // is allowed. This and the conversions above come before the first change to items.
    if (insert.size() != count) v->mustGrow(vm);
    VectorObject* out = sameKind(vm, v);
    out->resize(vm, count);
    // The removed elements are copied out before the erase below destroys them. They already have
    // the right type, so they need no conversion.
    std::copy(v->items.begin() + static_cast<ptrdiff_t>(from),
              v->items.begin() + static_cast<ptrdiff_t>(from + count), out->items.begin());
    vm.heap().resize(v, (len - count + insert.size()) * sizeof(Value));
    v->items.erase(v->items.begin() + static_cast<ptrdiff_t>(from),
                   v->items.begin() + static_cast<ptrdiff_t>(from + count));
    v->items.insert(v->items.begin() + static_cast<ptrdiff_t>(from), insert.begin(), insert.end());
    return Value(out);
}

Value insertAt(Vm& vm, Value thisv, const Value* args, int argc) {
    VectorObject* v = self(vm, thisv);
    v->mustGrow(vm);
    // The position is clamped and does not throw: with 3 elements, -1 inserts before the last one
    // and 10 appends.
    size_t at = position(vm, args, argc, 0, 0, v->items.size());
    Value c = v->convert(vm, argAt(args, argc, 1));
    vm.heap().resize(v, (v->items.size() + 1) * sizeof(Value));
    v->items.insert(v->items.begin() + static_cast<ptrdiff_t>(at), c);
    return Value();
}

Value removeAt(Vm& vm, Value thisv, const Value* args, int argc) {
    VectorObject* v = self(vm, thisv);
    v->mustGrow(vm);
    double i = std::trunc(vm.toNumber(argAt(args, argc, 0)));
    // A negative index counts from the end, so with 3 elements -1 removes the last. Unlike
    // insertAt there is no clamping: 3 and -4 throw #1125, and so does NaN, which fails the
    // negated test.
    if (i < 0) i += static_cast<double>(v->items.size());
    if (!(i >= 0 && i < static_cast<double>(v->items.size()))) v->outOfRange(vm, i);
    Value out = v->items[static_cast<size_t>(i)];
    v->items.erase(v->items.begin() + static_cast<ptrdiff_t>(i));
    return out;
}

// concat(...vectors): this vector's elements then each argument's, converted to this type.
Value concat(Vm& vm, Value thisv, const Value* args, int argc) {
    VectorObject* v = self(vm, thisv);
    VectorObject* out = sameKind(vm, v);
    // Elements of this vector already have the result's type and are copied whole. Only those of
    // the arguments, which may be vectors of another type, are converted.
    out->items = v->items;
    for (int i = 0; i < argc; ++i) {
        VectorObject* other = asVector(args[i]);
        if (!other) vm.throwError(ErrorClass::TypeError, 1034, {"?", vm.qualifiedName(v->cls)});
        for (const Value& e : other->items) out->items.push_back(out->convert(vm, e));
    }
    vm.heap().resize(out, out->items.size() * sizeof(Value));
    return Value(out);
}

// The callback of filter, map, every, some and forEach is required (#1063) and a function (#1034).
void checkCallback(Vm& vm, VectorObject* v, const char* method, const Value* args, int argc) {
    if (argc == 0)
        vm.throwError(ErrorClass::ArgumentError, 1063,
                      {vm.qualifiedName(v->cls) + "/" + method + "()", "1", "0"});
    if (!args[0].isObject() || !dynamic_cast<FunctionObject*>(args[0].asObject()))
        vm.throwError(ErrorClass::TypeError, 1034, {toUtf8(vm.toString(args[0])->text()), "Function"});
}

// filter and map: the callback (element, index, vector) with thisObject; a vector of this type.
template <bool Map>
Value filterOrMap(Vm& vm, Value thisv, const Value* args, int argc) {
    VectorObject* v = self(vm, thisv);
    checkCallback(vm, v, Map ? "map" : "filter", args, argc);
    Value fn = args[0], that = argAt(args, argc, 1);
    VectorObject* out = sameKind(vm, v);
    // The callback runs script that can allocate, and until the return the result is held only by
    // this function, so it is rooted for the length of the loop.
    Heap::Root keep(vm.heap(), Value(out));
    // The length is read afresh on each pass, so elements the callback appends are visited and
    // ones it removes are not. The element is copied out first because the callback may change or
    // move the storage.
    for (size_t i = 0; i < v->items.size(); ++i) {
        Value e = v->items[i];
        Value cb[3] = {e, Value(static_cast<uint32_t>(i)), thisv};
        Value r = vm.call(fn, that, cb, 3);
        if (Map || vm.toBoolean(r)) {
            // map stores what the callback returned, converted to this vector's type, so mapping a
            // Vector.<int> to 2.7 stores 2. filter stores the element itself and uses the returned
            // value only as a condition.
            Value c = out->convert(vm, Map ? r : e);
            out->resize(vm, out->items.size() + 1);
            out->items.back() = c;
        }
    }
    return Value(out);
}

// Array.prototype's own method of that name, called on the vector.
template <const char* const* Method, bool Callback = false>
Value viaArray(Vm& vm, Value thisv, const Value* args, int argc) {
    VectorObject* v = self(vm, thisv);
    // Only every, some and forEach ask for this check, which gives them the same argument errors
    // as filter and map.
    if (Callback) checkCallback(vm, v, *Method, args, argc);
    Value fn = vm.getProperty(Value(vm.core.array->prototype), vm.publicName(vm.intern(fromUtf8(*Method))));
    return vm.call(fn, thisv, args, argc);
}
const char* const kJoin = "join";
const char* const kIndexOf = "indexOf";
const char* const kLastIndexOf = "lastIndexOf";
const char* const kEvery = "every";
const char* const kSome = "some";
const char* const kForEach = "forEach";
const char* const kReverse = "reverse";
const char* const kSort = "sort";
const char* const kToString = "toString";
const char* const kToLocaleString = "toLocaleString";

// The generic Vector: Vector.<T> applies it through Vm::specialise.
ClassObject* specialise(Vm& vm, ClassObject*, ClassObject* param) {
    // With no parameter, as for Vector.<*>, the last case applies and the base class is returned
    // as it is. int, uint and Number get their own native classes.
    const char* native = param == vm.core.intClass    ? "__AS3__.vec:Vector.<int>"
                         : param == vm.core.uintClass ? "__AS3__.vec:Vector.<uint>"
                         : param == vm.core.number    ? "__AS3__.vec:Vector.<Number>"
                                                      : "__AS3__.vec:Vector.<*>";
    ClassObject* base = vm.findClass(native);
    if (!param || param == vm.core.intClass || param == vm.core.uintClass || param == vm.core.number || !base)
        return base;
    // Vector.<SomeClass>: Vector.<*>'s storage and members, coercing to the class. Each is made
    // once and kept (for the collector too) on Vector.<*> under its name.
    String* name = vm.str(u"Vector.<" + fromUtf8(vm.qualifiedName(param)) + u">");
    Value* made = base->dyn.find(name->text());
    if (made && made->isObject()) {
        auto* known = static_cast<ClassObject*>(made->asObject());
        // The name alone is not enough, since two different classes can have the same qualified
        // name. On a mismatch a new class is made and takes over the entry.
        if (known->typeParam == param) return known;
    }
    auto* c = vm.heap().make<ClassObject>(base->cls, base->proto);
    // Entered on the base class before the fields are filled in, so the new class is reachable
    // from here on.
    base->dyn.set(name, Value(static_cast<Object*>(c)), false);
    c->name = name;
    c->ns = base->ns;
    c->base = base->base;
    c->interfaces = base->interfaces;
    c->instanceTraits = base->instanceTraits;
    c->classTraits = base->classTraits;
    // Must point at this class's own copy, not at the traits of the base.
    c->traits = &c->classTraits;
    // The prototype object is shared, not copied, so a method added to it shows up on Vector.<*>
    // and on all vectors of a class.
    c->prototype = base->prototype;
    c->iinit = base->iinit;
    c->native = base->native;
    c->isFinal = base->isFinal;
    c->isSealed = base->isSealed;
    // This is what sets the class apart from Vector.<*>: convert coerces to it and fill gives null
    // in place of undefined.
    c->typeParam = param;
    c->isSpecialisation = true;
    return c;
}

void setupGeneric(Vm& vm, ClassObject* cls) {
    vm.core.vector = cls;
    vm.specialise = specialise;
}

void setupSpecial(Vm& vm, ClassObject* cls) {
    cls->isSpecialisation = true;
    Elem e = elemOf(cls);
    // The core classes are read here, so they must be set by the time this runs. Vector.<*> keeps
    // a null typeParam, which fill and convert take to mean that any value is accepted unchanged.
    cls->typeParam = e == Elem::Int      ? vm.core.intClass
                     : e == Elem::Uint   ? vm.core.uintClass
                     : e == Elem::Number ? vm.core.number
                                         : nullptr;
}

const NativeMember kMembers[] = {
    {Member::Getter, "length", lengthGetter},
    {Member::Setter, "length", lengthSetter},
    {Member::Getter, "fixed", fixedGetter},
    {Member::Setter, "fixed", fixedSetter},
    {Member::Proto, "push", push, 1},
    {Member::Proto, "pop", takeEnd<false>},
    {Member::Proto, "shift", takeEnd<true>},
    {Member::Proto, "unshift", unshift, 1},
    {Member::Proto, "slice", slice, 2},
    {Member::Proto, "splice", splice, 2},
    {Member::Proto, "insertAt", insertAt, 2},
    {Member::Proto, "removeAt", removeAt, 1},
    {Member::Proto, "concat", concat, 1},
    {Member::Proto, "filter", filterOrMap<false>, 2},
    {Member::Proto, "map", filterOrMap<true>, 2},
    {Member::Proto, "join", viaArray<&kJoin>, 1},
    {Member::Proto, "toString", viaArray<&kToString>},
    {Member::Proto, "toLocaleString", viaArray<&kToLocaleString>},
    {Member::Proto, "indexOf", viaArray<&kIndexOf>, 2},
    {Member::Proto, "lastIndexOf", viaArray<&kLastIndexOf>, 2},
    {Member::Proto, "every", viaArray<&kEvery, true>, 2},
    {Member::Proto, "some", viaArray<&kSome, true>, 2},
    {Member::Proto, "forEach", viaArray<&kForEach, true>, 2},
    {Member::Proto, "reverse", viaArray<&kReverse>},
    {Member::Proto, "sort", viaArray<&kSort>, 1},
};

// The concrete vectors differ only in name. The name alone selects the element kind in elemOf, and
// specialise finds the class by it, so a rename has to be made in all three places.
#define VECTOR_CLASS(var, name)                                                                  \
    const NativeClass var = {"__AS3__.vec", name,      "Object",       kSealed | kFinal,         \
                             create,        construct, callAsFunction, NATIVE_MEMBERS(kMembers), \
                             setupSpecial}

// The plain Vector has no constructor and no members. It is there for its setup, which installs
// the specialise hook that turns it into a usable class.
const NativeClass kVector = {"__AS3__.vec", "Vector", "Object", kSealed | kFinal, nullptr, nullptr,
                             nullptr,       nullptr,  0,        setupGeneric};
VECTOR_CLASS(kVectorInt, "Vector.<int>");
VECTOR_CLASS(kVectorUint, "Vector.<uint>");
VECTOR_CLASS(kVectorNumber, "Vector.<Number>");
VECTOR_CLASS(kVectorObject, "Vector.<*>");
const NativeClass* const kClasses[] = {&kVector, &kVectorInt, &kVectorUint, &kVectorNumber, &kVectorObject};
}  // namespace

// The count must match the number of entries in kClasses.
const NativeClassList kVectorClasses = {kClasses, 5};

}  // namespace avm2
