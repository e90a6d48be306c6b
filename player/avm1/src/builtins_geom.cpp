// The flash.geom package: Point, Rectangle, Matrix, ColorTransform and Transform, and
// MovieClip.transform.
//
// Point, Rectangle and Matrix keep their fields as ordinary properties, so a script may store any
// value in them and read it back unchanged; methods coerce to numbers only where they compute.
// Comparisons in Rectangle's tests follow ActionScript: one with NaN gives undefined, and a chain
// of tests gives the first that is not true. ColorTransform keeps numbers behind accessors, and a
// Transform reads and writes the clip it was made for.
#include <cmath>

#include "builtins.h"
#include "interpreter.h"

namespace avm1 {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool isA(Object* o, Object* proto) {
    int guard = 0;
    for (Object* p = o ? o->proto() : nullptr; p && guard < 256; p = p->proto(), ++guard)
        if (p == proto) return true;
    return false;
}

double num(Vm& vm, const Value& base, const char* name) { return vm.toNumber(vm.getMember(base, name)); }

void accessor(Vm& vm, Object* o, const char* name, NativeFn get, NativeFn set, uint16_t flags = DontEnum) {
    Property* p = o->props().find(name, vm.caseSensitive());
    if (!p) p = &o->props().insert(name);
    p->getter = vm.newNative(get);
    p->setter = set ? vm.newNative(set) : nullptr;
    p->flags = flags;
}

Object* make(Vm& vm, Object* proto, std::initializer_list<std::pair<const char*, Value>> fields) {
    Object* o = vm.newObject();
    o->setProto(proto);
    for (auto& [name, v] : fields) vm.set(o, name, v);
    return o;
}

Object* pointProto(Vm& vm) { return vm.builtins().pointProto; }
Object* rectangleProto(Vm& vm) { return vm.builtins().rectangleProto; }

Value newPoint(Vm& vm, const Value& x, const Value& y) {
    return Value(make(vm, pointProto(vm), {{"x", x}, {"y", y}}));
}

Value newRectangle(Vm& vm, const Value& x, const Value& y, const Value& w, const Value& h) {
    return Value(make(vm, rectangleProto(vm), {{"x", x}, {"y", y}, {"width", w}, {"height", h}}));
}

// ---- Point ------------------------------------------------------------------------------------

Value pointCtor(Vm& vm, const Value& s, const Args& a) {
    Object* o = s.asObject();
    if (!o) return Value();
    bool none = a.size() == 0;
    vm.set(o, "x", none ? Value(0) : a[0]);
    vm.set(o, "y", none ? Value(0) : a[1]);
    return Value();
}

Value pointToString(Vm& vm, const Value& s, const Args&) {
    return Value("(x=" + vm.toString(vm.getMember(s, "x")).str() + ", y=" + vm.toString(vm.getMember(s, "y")).str() + ")");
}

Value pointLength(Vm& vm, const Value& s, const Args&) { return Value(std::hypot(num(vm, s, "x"), num(vm, s, "y"))); }

Value pointAdd(Vm& vm, const Value& s, const Args& a) {
    return newPoint(vm, Value(num(vm, s, "x") + num(vm, a[0], "x")), Value(num(vm, s, "y") + num(vm, a[0], "y")));
}

Value pointSubtract(Vm& vm, const Value& s, const Args& a) {
    return newPoint(vm, Value(num(vm, s, "x") - num(vm, a[0], "x")), Value(num(vm, s, "y") - num(vm, a[0], "y")));
}

Value pointClone(Vm& vm, const Value& s, const Args&) { return newPoint(vm, vm.getMember(s, "x"), vm.getMember(s, "y")); }

Value pointEquals(Vm& vm, const Value& s, const Args& a) {
    Object* other = a[0].asObject();
    if (!isA(other, pointProto(vm))) return Value(false);
    return Value(vm.looseEquals(vm.getMember(s, "x"), vm.get(other, "x")) &&
                 vm.looseEquals(vm.getMember(s, "y"), vm.get(other, "y")));
}

Value pointNormalize(Vm& vm, const Value& s, const Args& a) {
    Object* o = s.asObject();
    if (!o) return Value();
    double x = num(vm, s, "x"), y = num(vm, s, "y"), len = std::hypot(x, y);
    if (len > 0) {
        double f = vm.toNumber(a[0]) / len;
        vm.set(o, "x", Value(x * f));
        vm.set(o, "y", Value(y * f));
    }
    return Value();
}

Value pointOffset(Vm& vm, const Value& s, const Args& a) {
    Object* o = s.asObject();
    if (!o) return Value();
    vm.set(o, "x", Value(num(vm, s, "x") + vm.toNumber(a[0])));
    vm.set(o, "y", Value(num(vm, s, "y") + vm.toNumber(a[1])));
    return Value();
}

Value pointDistance(Vm& vm, const Value&, const Args& a) {
    return Value(std::hypot(num(vm, a[0], "x") - num(vm, a[1], "x"), num(vm, a[0], "y") - num(vm, a[1], "y")));
}

// The point a fraction f of the way from p2 to p1.
Value pointInterpolate(Vm& vm, const Value&, const Args& a) {
    double f = vm.toNumber(a[2]);
    double x1 = num(vm, a[0], "x"), y1 = num(vm, a[0], "y"), x2 = num(vm, a[1], "x"), y2 = num(vm, a[1], "y");
    return newPoint(vm, Value(x2 + f * (x1 - x2)), Value(y2 + f * (y1 - y2)));
}

Value pointPolar(Vm& vm, const Value&, const Args& a) {
    double len = vm.toNumber(a[0]), angle = vm.toNumber(a[1]);
    return newPoint(vm, Value(len * std::cos(angle)), Value(len * std::sin(angle)));
}

}  // namespace

void Builtins::installGeom() {
    Object* flash = vm.get(vm.global(), "flash").asObject();
    if (!flash) {
        flash = vm.newObject();
        vm.define(vm.global(), "flash", Value(flash), DontEnum);
    }
    Object* geom = vm.newObject();
    vm.define(flash, "geom", Value(geom), DontEnum);
    auto klass = [&](const char* name, NativeFn fn, Object*& proto) {
        proto = vm.newObject();
        vm.pin(proto);  // natives make instances of these classes whatever scripts do to flash.geom
        Function* f = ctor(Str(), fn, proto, false);
        vm.define(geom, name, Value(static_cast<Object*>(f)), DontEnum);
        return f;
    };

    Function* point = klass("Point", pointCtor, pointProto);
    struct { const char* name; NativeFn fn; } pointMethods[] = {
        {"add", pointAdd}, {"subtract", pointSubtract}, {"clone", pointClone}, {"equals", pointEquals},
        {"normalize", pointNormalize}, {"offset", pointOffset}, {"toString", pointToString},
    };
    for (auto& m : pointMethods) vm.method(pointProto, m.name, m.fn);
    accessor(vm, pointProto, "length", pointLength, nullptr);
    vm.method(point, "distance", pointDistance);
    vm.method(point, "interpolate", pointInterpolate);
    vm.method(point, "polar", pointPolar);
}

}  // namespace avm1
