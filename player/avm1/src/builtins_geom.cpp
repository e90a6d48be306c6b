// The flash.geom package: Point, Rectangle, Matrix, ColorTransform and Transform, and
// MovieClip.transform.
//
// Point, Rectangle and Matrix keep their fields as ordinary properties, so a script may store any
// value in them and read it back unchanged; methods coerce to numbers only where they compute.
// Comparisons in Rectangle's tests follow ActionScript: one with NaN gives undefined, and a chain
// of tests gives the first that is not true. ColorTransform keeps numbers behind accessors, and a
// Transform reads and writes the clip it was made for.
#include <algorithm>
#include <cmath>

#include "builtins.h"

namespace avm1 {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Tests whether proto is on the prototype chain of o. The walk starts at o's own prototype, so a
// null object and, unless its chain loops, the prototype object itself give false.
bool isA(Object* o, Object* proto) {
    // Scripts can change prototypes, and the chain might form a loop. The count ends the walk
    // after 256 steps.
    int guard = 0;
    for (Object* p = o ? o->proto() : nullptr; p && guard < 256; p = p->proto(), ++guard)
        if (p == proto) return true;
    return false;
}

// The single place where a field becomes a number. Methods that copy or print fields use getMember
// directly, to keep what the script stored.
double num(Vm& vm, const Value& base, const char* name) { return vm.toNumber(vm.getMember(base, name)); }

// Defines a property computed by natives, reusing an existing one of that name, if there is one,
// rather than inserting a second. A null `set` leaves the property without a setter.
void accessor(Vm& vm, Object* o, const char* name, NativeFn get, NativeFn set, uint16_t flags = DontEnum) {
    Property* p = o->props().find(name, vm.caseSensitive());
    if (!p) p = &o->props().insert(name);
    p->getter = vm.newNative(get);
    p->setter = set ? vm.newNative(set) : nullptr;
    p->flags = flags;
}

// Builds an instance straight from a prototype, without running the class's constructor. Natives
// can thus return points, rectangles and matrices even if a script has replaced the constructors.
Object* make(Vm& vm, Object* proto, std::initializer_list<std::pair<const char*, Value>> fields) {
    Object* o = vm.newObject();
    o->setProto(proto);
    for (auto& [name, v] : fields) vm.set(o, name, v);
    return o;
}

// Takes script values and not doubles, so that pointClone and the Rectangle getters can pass a
// field through unconverted.
Value newPoint(Vm& vm, const Value& x, const Value& y) {
    return Value(make(vm, vm.builtins().pointProto, {{"x", x}, {"y", y}}));
}

Value newRectangle(Vm& vm, const Value& x, const Value& y, const Value& w, const Value& h) {
    return Value(make(vm, vm.builtins().rectangleProto, {{"x", x}, {"y", y}, {"width", w}, {"height", h}}));
}

// ---- Point ------------------------------------------------------------------------------------

Value pointCtor(Vm& vm, const Value& s, const Args& a) {
    Object* o = s.asObject();
    if (!o) return Value();
    // The zeros apply only when there are no arguments at all. With one argument, y is set from
    // the missing a[1] and does not become 0.
    bool none = a.size() == 0;
    vm.set(o, "x", none ? Value(0) : a[0]);
    vm.set(o, "y", none ? Value(0) : a[1]);
    return Value();
}

Value pointToString(Vm& vm, const Value& s, const Args&) {
    return Value("(x=" + vm.toString(vm.getMember(s, "x")).str() +
                 ", y=" + vm.toString(vm.getMember(s, "y")).str() + ")");
}

Value pointLength(Vm& vm, const Value& s, const Args&) {
    return Value(std::hypot(num(vm, s, "x"), num(vm, s, "y")));
}

// Both operands become numbers before the addition, so coordinates held as strings are summed and
// not joined: "1" and 2 give 3.
Value pointAdd(Vm& vm, const Value& s, const Args& a) {
    return newPoint(vm, Value(num(vm, s, "x") + num(vm, a[0], "x")),
                    Value(num(vm, s, "y") + num(vm, a[0], "y")));
}

Value pointSubtract(Vm& vm, const Value& s, const Args& a) {
    return newPoint(vm, Value(num(vm, s, "x") - num(vm, a[0], "x")),
                    Value(num(vm, s, "y") - num(vm, a[0], "y")));
}

Value pointClone(Vm& vm, const Value& s, const Args&) {
    return newPoint(vm, vm.getMember(s, "x"), vm.getMember(s, "y"));
}

// The argument must have Point's prototype on its chain; an ordinary object with equal x and y is
// not equal. The fields are compared as stored, with loose equality and no conversion first.
Value pointEquals(Vm& vm, const Value& s, const Args& a) {
    Object* other = a[0].asObject();
    if (!isA(other, vm.builtins().pointProto)) return Value(false);
    return Value(vm.looseEquals(vm.getMember(s, "x"), vm.get(other, "x")) &&
                 vm.looseEquals(vm.getMember(s, "y"), vm.get(other, "y")));
}

Value pointNormalize(Vm& vm, const Value& s, const Args& a) {
    Object* o = s.asObject();
    if (!o) return Value();
    double x = num(vm, s, "x"), y = num(vm, s, "y"), len = std::hypot(x, y);
    // A point at the origin has no direction to scale, and a NaN length fails this test too; both
    // leave the point as it was. Normalizing (3, 4) to 10 has len 5 and f 2, which gives (6, 8).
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

// A static function that ignores `this` and takes two points: (1, 2) and (4, 6) differ by 3 and 4,
// so the result is 5.
Value pointDistance(Vm& vm, const Value&, const Args& a) {
    return Value(
        std::hypot(num(vm, a[0], "x") - num(vm, a[1], "x"), num(vm, a[0], "y") - num(vm, a[1], "y")));
}

// The point a fraction f of the way from p2 to p1.
Value pointInterpolate(Vm& vm, const Value&, const Args& a) {
    // With f at 1 the result is the first point and with 0 the second. For (10, 0), (0, 0) and
    // 0.25 it is (2.5, 0); f is not limited to 0..1, so values outside that range extrapolate.
    double f = vm.toNumber(a[2]);
    double x1 = num(vm, a[0], "x"), y1 = num(vm, a[0], "y"), x2 = num(vm, a[1], "x"), y2 = num(vm, a[1], "y");
    return newPoint(vm, Value(x2 + f * (x1 - x2)), Value(y2 + f * (y1 - y2)));
}

Value pointPolar(Vm& vm, const Value&, const Args& a) {
    // The angle is in radians, as std::cos and std::sin take it; length 2 at angle 0 gives (2, 0).
    double len = vm.toNumber(a[0]), angle = vm.toNumber(a[1]);
    return newPoint(vm, Value(len * std::cos(angle)), Value(len * std::sin(angle)));
}

// ---- Rectangle --------------------------------------------------------------------------------

// ActionScript's relational operators on numbers: undefined when either side is NaN.
Value less(double a, double b) { return std::isnan(a) || std::isnan(b) ? Value() : Value(a < b); }
Value lessOrEqual(double a, double b) { return std::isnan(a) || std::isnan(b) ? Value() : Value(a <= b); }
// less is called only to learn whether a side is NaN, which makes its result undefined. The answer
// itself comes from a >= b.
Value greaterOrEqual(double a, double b) { return less(b, a).isUndefined() ? Value() : Value(a >= b); }

// a && b && ...: the first test that is not true, or the last.
Value all(std::initializer_list<Value> tests) {
    Value last;
    for (const Value& t : tests) {
        last = t;
        // Returns the failing value itself, so the caller sees whether it was false or undefined.
        // The order of the tests matters: if the first is undefined and the third false, the
        // result is undefined.
        if (!(t.isBool() && t.asBool())) return t;
    }
    return last;
}

// Math.min / Math.max: NaN wins.
double lowest(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : std::min(a, b); }
// The test for NaN comes first because std::max on its own keeps or drops a NaN depending on which
// argument holds it.
double highest(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : std::max(a, b); }

// A rectangle's four fields as numbers, taken once. The right and bottom edges are computed from
// the size, as in the script objects, and a negative width puts right() to the left of x.
struct Box {
    double x, y, w, h;
    double right() const { return x + w; }
    double bottom() const { return y + h; }
};
Box box(Vm& vm, const Value& r) {
    return {num(vm, r, "x"), num(vm, r, "y"), num(vm, r, "width"), num(vm, r, "height")};
}

Value rectCtor(Vm& vm, const Value& s, const Args& a) {
    Object* o = s.asObject();
    if (!o) return Value();
    // As with Point, only a call without arguments gives zeros. Otherwise all four fields are
    // taken from the arguments unconverted, even where some are missing.
    bool none = a.size() == 0;
    const char* names[4] = {"x", "y", "width", "height"};
    for (size_t i = 0; i < 4; ++i) vm.set(o, names[i], none ? Value(0) : a[i]);
    return Value();
}

Value rectToString(Vm& vm, const Value& s, const Args&) {
    auto f = [&](const char* n) { return vm.toString(vm.getMember(s, n)).str(); };
    return Value("(x=" + f("x") + ", y=" + f("y") + ", w=" + f("width") + ", h=" + f("height") + ")");
}

// left and top are other names for x and y and return the stored value as it is. right and bottom
// have to be added up, so they are numbers.
Value rectLeft(Vm& vm, const Value& s, const Args&) { return vm.getMember(s, "x"); }
Value rectTop(Vm& vm, const Value& s, const Args&) { return vm.getMember(s, "y"); }
Value rectRight(Vm& vm, const Value& s, const Args&) { return Value(box(vm, s).right()); }
Value rectBottom(Vm& vm, const Value& s, const Args&) { return Value(box(vm, s).bottom()); }
Value rectTopLeft(Vm& vm, const Value& s, const Args&) {
    return newPoint(vm, vm.getMember(s, "x"), vm.getMember(s, "y"));
}
Value rectBottomRight(Vm& vm, const Value& s, const Args&) {
    Box b = box(vm, s);
    return newPoint(vm, Value(b.right()), Value(b.bottom()));
}
Value rectSize(Vm& vm, const Value& s, const Args&) {
    return newPoint(vm, vm.getMember(s, "width"), vm.getMember(s, "height"));
}

// Moving one edge keeps the opposite one where it was.
Value rectSetLeft(Vm& vm, const Value& s, const Args& a) {
    if (Object* o = s.asObject()) {
        // The width is set first because it needs the old right edge, which is lost once x
        // changes. With x 10 and width 20, setting left to 15 gives width 30 - 15 = 15 and then x
        // 15.
        vm.set(o, "width", Value(box(vm, s).right() - vm.toNumber(a[0])));
        vm.set(o, "x", a[0]);
    }
    return Value();
}
Value rectSetTop(Vm& vm, const Value& s, const Args& a) {
    if (Object* o = s.asObject()) {
        // The same order as in rectSetLeft: the height is worked out from the old bottom edge
        // before y moves.
        vm.set(o, "height", Value(box(vm, s).bottom() - vm.toNumber(a[0])));
        vm.set(o, "y", a[0]);
    }
    return Value();
}
Value rectSetRight(Vm& vm, const Value& s, const Args& a) {
    // Only the width changes: with x 10, setting right to 50 gives width 40. An edge left of x
    // gives a negative width, which is stored as it is.
    if (Object* o = s.asObject()) vm.set(o, "width", Value(vm.toNumber(a[0]) - num(vm, s, "x")));
    return Value();
}
Value rectSetBottom(Vm& vm, const Value& s, const Args& a) {
    if (Object* o = s.asObject()) vm.set(o, "height", Value(vm.toNumber(a[0]) - num(vm, s, "y")));
    return Value();
}
Value rectSetTopLeft(Vm& vm, const Value& s, const Args& a) {
    if (Object* o = s.asObject()) {
        // The new corner and the old edges are all read before the first write, so none of the
        // four assignments sees a half-changed rectangle.
        Value x = vm.getMember(a[0], "x"), y = vm.getMember(a[0], "y");
        Box b = box(vm, s);
        vm.set(o, "width", Value(b.right() - vm.toNumber(x)));
        vm.set(o, "height", Value(b.bottom() - vm.toNumber(y)));
        vm.set(o, "x", x);
        vm.set(o, "y", y);
    }
    return Value();
}
Value rectSetBottomRight(Vm& vm, const Value& s, const Args& a) {
    if (Object* o = s.asObject()) {
        // x and y stay where they are and only the size is written, so reading them between the
        // two writes is harmless.
        vm.set(o, "width", Value(num(vm, a[0], "x") - num(vm, s, "x")));
        vm.set(o, "height", Value(num(vm, a[0], "y") - num(vm, s, "y")));
    }
    return Value();
}
Value rectSetSize(Vm& vm, const Value& s, const Args& a) {
    if (Object* o = s.asObject()) {
        // A size travels as a Point, x for the width and y for the height, just as rectSize
        // returns it. The values are stored without conversion.
        vm.set(o, "width", vm.getMember(a[0], "x"));
        vm.set(o, "height", vm.getMember(a[0], "y"));
    }
    return Value();
}

Value rectClone(Vm& vm, const Value& s, const Args&) {
    return newRectangle(vm, vm.getMember(s, "x"), vm.getMember(s, "y"), vm.getMember(s, "width"),
                        vm.getMember(s, "height"));
}

// Requires Rectangle's prototype on the argument's chain, then compares the stored fields one by
// one and stops at the first that differs.
Value rectEquals(Vm& vm, const Value& s, const Args& a) {
    Object* other = a[0].asObject();
    if (!isA(other, vm.builtins().rectangleProto)) return Value(false);
    for (const char* n : {"x", "y", "width", "height"})
        if (!vm.looseEquals(vm.getMember(s, n), vm.get(other, n))) return Value(false);
    return Value(true);
}

Value rectIsEmpty(Vm& vm, const Value& s, const Args&) {
    Box b = box(vm, s);
    // Written as a negated test so that a NaN width or height counts as empty. Testing w <= 0 || h
    // <= 0 would call such a rectangle not empty.
    return Value(!(b.w > 0 && b.h > 0));
}

Value rectSetEmpty(Vm& vm, const Value& s, const Args&) {
    if (Object* o = s.asObject())
        for (const char* n : {"x", "y", "width", "height"}) vm.set(o, n, Value(0));
    return Value();
}

// The left and top edges belong to the rectangle, the right and bottom ones do not. For 0, 0, 10,
// 10 the point (0, 0) is inside and (10, 5) is not, so adjoining rectangles never share a point.
Value containsAt(const Box& b, double x, double y) {
    return all({greaterOrEqual(x, b.x), less(x, b.right()), greaterOrEqual(y, b.y), less(y, b.bottom())});
}
Value rectContains(Vm& vm, const Value& s, const Args& a) {
    return containsAt(box(vm, s), vm.toNumber(a[0]), vm.toNumber(a[1]));
}
Value rectContainsPoint(Vm& vm, const Value& s, const Args& a) {
    return containsAt(box(vm, s), num(vm, a[0], "x"), num(vm, a[0], "y"));
}
Value rectContainsRectangle(Vm& vm, const Value& s, const Args& a) {
    Box b = box(vm, s), r = box(vm, a[0]);
    // Unlike in containsAt the far edges may coincide, so a rectangle contains itself.
    return all({greaterOrEqual(r.x, b.x), greaterOrEqual(r.y, b.y), lessOrEqual(r.right(), b.right()),
                lessOrEqual(r.bottom(), b.bottom())});
}

// Moves each edge outwards by dx or dy and keeps the centre: x 10 and width 20 with dx 5 become x
// 5 and width 30. Negative amounts shrink it, with no stop at zero size.
void grow(Vm& vm, const Value& s, double dx, double dy) {
    Object* o = s.asObject();
    if (!o) return;
    Box b = box(vm, s);
    vm.set(o, "x", Value(b.x - dx));
    vm.set(o, "width", Value(b.w + 2 * dx));
    vm.set(o, "y", Value(b.y - dy));
    vm.set(o, "height", Value(b.h + 2 * dy));
}
Value rectInflate(Vm& vm, const Value& s, const Args& a) {
    grow(vm, s, vm.toNumber(a[0]), vm.toNumber(a[1]));
    return Value();
}
Value rectInflatePoint(Vm& vm, const Value& s, const Args& a) {
    grow(vm, s, num(vm, a[0], "x"), num(vm, a[0], "y"));
    return Value();
}

// Moves the corner only. The width and height are not touched, so they keep the type the script
// gave them.
void shift(Vm& vm, const Value& s, double dx, double dy) {
    Object* o = s.asObject();
    if (!o) return;
    vm.set(o, "x", Value(num(vm, s, "x") + dx));
    vm.set(o, "y", Value(num(vm, s, "y") + dy));
}
Value rectOffset(Vm& vm, const Value& s, const Args& a) {
    shift(vm, s, vm.toNumber(a[0]), vm.toNumber(a[1]));
    return Value();
}
Value rectOffsetPoint(Vm& vm, const Value& s, const Args& a) {
    shift(vm, s, num(vm, a[0], "x"), num(vm, a[0], "y"));
    return Value();
}

// The overlap; false when there is none (NaN edges overlap nothing).
bool overlap(const Box& b, const Box& r, Box& out) {
    // The overlap runs from the larger of the near edges to the smaller of the far ones. Spans
    // 0..10 and 5..20 give l 5, rr 10 and a width of 5.
    double l = highest(b.x, r.x), t = highest(b.y, r.y);
    double rr = lowest(b.right(), r.right()), bb = lowest(b.bottom(), r.bottom());
    // `out` is filled in even when the result is false, possibly with negative or NaN sizes, so
    // callers may use it only after a true result.
    out = {l, t, rr - l, bb - t};
    // Strict comparisons: rectangles that merely touch along an edge do not overlap, and neither
    // does one without area.
    return rr > l && bb > t;
}
Value rectIntersection(Vm& vm, const Value& s, const Args& a) {
    Box o;
    // Without an overlap the script gets a rectangle of four zeros and not the meaningless numbers
    // left in `o`.
    if (!overlap(box(vm, s), box(vm, a[0]), o))
        return newRectangle(vm, Value(0), Value(0), Value(0), Value(0));
    return newRectangle(vm, Value(o.x), Value(o.y), Value(o.w), Value(o.h));
}
Value rectIntersects(Vm& vm, const Value& s, const Args& a) {
    Box o;
    return Value(overlap(box(vm, s), box(vm, a[0]), o));
}
Value rectUnion(Vm& vm, const Value& s, const Args& a) {
    // Empty rectangles are not passed over: 0, 0, 0, 0 joined with 10, 10, 5, 5 gives 0, 0, 15,
    // 15. A NaN edge on either side makes that edge of the result NaN.
    Box b = box(vm, s), r = box(vm, a[0]);
    double l = lowest(b.x, r.x), t = lowest(b.y, r.y);
    double rr = highest(b.right(), r.right()), bb = highest(b.bottom(), r.bottom());
    return newRectangle(vm, Value(l), Value(t), Value(rr - l), Value(bb - t));
}

// ---- Matrix -----------------------------------------------------------------------------------

const char* const kMatrixFields[6] = {"a", "b", "c", "d", "tx", "ty"};

// Maps (x, y) to (a x + c y + tx, b x + d y + ty).
struct Mat {
    // The defaults are the identity, which matrixIdentity and a Matrix made without arguments rely
    // on.
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    // This transform followed by m.
    Mat then(const Mat& m) const {
        // Follows from putting this transform's output into m. The order matters: a scale by 2
        // followed by a move of 5 has tx 5, while the move followed by the scale has tx 10.
        return {a * m.a + b * m.c, a * m.b + b * m.d,          c * m.a + d * m.c,
                c * m.b + d * m.d, tx * m.a + ty * m.c + m.tx, tx * m.b + ty * m.d + m.ty};
    }
};

Mat readMatrix(Vm& vm, const Value& v) {
    return {num(vm, v, "a"), num(vm, v, "b"),  num(vm, v, "c"),
            num(vm, v, "d"), num(vm, v, "tx"), num(vm, v, "ty")};
}

void writeMatrix(Vm& vm, Object* o, const Mat& m) {
    // The order here must match kMatrixFields, since values and names are paired by index.
    const double f[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    for (int i = 0; i < 6; ++i) vm.set(o, kMatrixFields[i], Value(f[i]));
}

Object* newMatrix(Vm& vm, const Mat& m) {
    Object* o = make(vm, vm.builtins().matrixProto, {});
    writeMatrix(vm, o, m);
    return o;
}

Value matrixCtor(Vm& vm, const Value& s, const Args& a) {
    Object* o = s.asObject();
    if (!o) return Value();
    // Only a call without arguments gives the identity. With any argument, all six fields are
    // stored from the argument list, unconverted and without the identity's values for missing
    // ones.
    if (a.size() == 0)
        writeMatrix(vm, o, Mat());
    else
        for (size_t i = 0; i < 6; ++i) vm.set(o, kMatrixFields[i], a[i]);
    return Value();
}

Value matrixToString(Vm& vm, const Value& s, const Args&) {
    std::string out = "(";
    for (int i = 0; i < 6; ++i) {
        if (i) out += ", ";
        out += std::string(kMatrixFields[i]) + "=" + vm.toString(vm.getMember(s, kMatrixFields[i])).str();
    }
    return Value(out + ")");
}

Value matrixClone(Vm& vm, const Value& s, const Args&) {
    Object* o = make(vm, vm.builtins().matrixProto, {});
    // Copies the stored values and not numbers, so a field holding a string is a string in the
    // clone too. newMatrix would convert it.
    for (const char* f : kMatrixFields) vm.set(o, f, vm.getMember(s, f));
    return Value(o);
}

// Replaces the matrix of `self` with f(its numbers).
template <class F>
Value update(Vm& vm, const Value& s, F f) {
    // The six fields are read as numbers before any is written, so f works on a consistent matrix.
    // Afterwards all six are numbers, even those f did not change.
    if (Object* o = s.asObject()) writeMatrix(vm, o, f(readMatrix(vm, s)));
    return Value();
}

Value matrixIdentity(Vm& vm, const Value& s, const Args&) {
    return update(vm, s, [](const Mat&) { return Mat(); });
}
Value matrixConcat(Vm& vm, const Value& s, const Args& a) {
    // The argument is read into a copy before update writes anything, so m.concat(m) gives m
    // applied twice. The receiver is applied first and the argument after it.
    Mat m = readMatrix(vm, a[0]);
    return update(vm, s, [&](const Mat& t) { return t.then(m); });
}
Value matrixInvert(Vm& vm, const Value& s, const Args&) {
    return update(vm, s, [](const Mat& m) {
        double det = m.a * m.d - m.b * m.c;
        Mat r{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
        // The inverse must send the old translation back to the origin, which fixes tx and ty once
        // the other four are known. A scale by 2 with tx 10 inverts to a scale by 0.5 with tx -5.
        r.tx = -(r.a * m.tx + r.c * m.ty);
        r.ty = -(r.b * m.tx + r.d * m.ty);
        return r;
    });
}
Value matrixRotate(Vm& vm, const Value& s, const Args& a) {
    double q = vm.toNumber(a[0]), cs = std::cos(q), sn = std::sin(q);
    // The angle is in radians and a quarter turn takes (1, 0) to (0, 1). The rotation comes after
    // the existing transform, so tx and ty are turned about the origin as well.
    return update(vm, s, [&](const Mat& t) { return t.then(Mat{cs, sn, -sn, cs, 0, 0}); });
}
Value matrixScale(Vm& vm, const Value& s, const Args& a) {
    double sx = vm.toNumber(a[0]), sy = vm.toNumber(a[1]);
    // Scaling follows the existing transform and therefore scales the translation too: tx 10 with
    // sx 2 becomes 20.
    return update(vm, s, [&](const Mat& t) { return t.then(Mat{sx, 0, 0, sy, 0, 0}); });
}
Value matrixTranslate(Vm& vm, const Value& s, const Args& a) {
    // Writes tx and ty directly instead of going through update, so the other four fields are not
    // converted to numbers.
    if (Object* o = s.asObject()) {
        vm.set(o, "tx", Value(num(vm, s, "tx") + vm.toNumber(a[0])));
        vm.set(o, "ty", Value(num(vm, s, "ty") + vm.toNumber(a[1])));
    }
    return Value();
}

// Rotation and translation default to 0 when left out; createBox alone takes a missing rotation
// as NaN, as the desktop player does.
double optional(Vm& vm, const Args& a, size_t i) { return i < a.size() ? vm.toNumber(a[i]) : 0; }

// The result of rotating first, then scaling, then translating. That is why sx multiplies a and c,
// which make up the output x, and sy multiplies b and d.
Mat boxMatrix(double sx, double sy, double r, double tx, double ty) {
    double cs = std::cos(r), sn = std::sin(r);
    return {cs * sx, sn * sy, -sn * sx, cs * sy, tx, ty};
}
Value matrixCreateBox(Vm& vm, const Value& s, const Args& a) {
    // The old matrix is not used; update serves here only to write the six fields. The rotation is
    // read without optional, so that a missing one is not replaced by 0.
    Mat m = boxMatrix(vm.toNumber(a[0]), vm.toNumber(a[1]), vm.toNumber(a[2]), optional(vm, a, 3),
                      optional(vm, a, 4));
    return update(vm, s, [&](const Mat&) { return m; });
}
// The gradient square spans -819.2..819.2 twentieths of a pixel.
Value matrixCreateGradientBox(Vm& vm, const Value& s, const Args& a) {
    double w = vm.toNumber(a[0]), h = vm.toNumber(a[1]);
    // Dividing by the full span of 1638.4 fits the square to the box: with w 200 its edge at 819.2
    // lands 100 from the centre. Adding w / 2 to the translation then puts the left edge at tx
    // when there is no rotation.
    Mat m = boxMatrix(w / 1638.4, h / 1638.4, optional(vm, a, 2), optional(vm, a, 3) + w / 2,
                      optional(vm, a, 4) + h / 2);
    return update(vm, s, [&](const Mat&) { return m; });
}
Value matrixTransformPoint(Vm& vm, const Value& s, const Args& a) {
    Mat m = readMatrix(vm, s);
    double x = num(vm, a[0], "x"), y = num(vm, a[0], "y");
    return newPoint(vm, Value(m.a * x + m.c * y + m.tx), Value(m.b * x + m.d * y + m.ty));
}
// Leaves out the translation, since a difference between two points is not changed by moving both.
Value matrixDeltaTransformPoint(Vm& vm, const Value& s, const Args& a) {
    Mat m = readMatrix(vm, s);
    double x = num(vm, a[0], "x"), y = num(vm, a[0], "y");
    return newPoint(vm, Value(m.a * x + m.c * y), Value(m.b * x + m.d * y));
}

// ---- ColorTransform ---------------------------------------------------------------------------

class ColorTransformObject : public Object {
  public:
    explicit ColorTransformObject(Object* proto) : Object(proto, ObjectKind::Other) {}
    ColorXform cx;
};

// Gives null for anything that is not a native ColorTransform, including an ordinary object whose
// prototype was set to this class's. The natives below then do nothing or return undefined.
ColorTransformObject* asColorTransform(const Value& v) {
    return dynamic_cast<ColorTransformObject*>(v.asObject());
}

// Registered in `allocators` under the class's prototype. ctCtor can fill only an object of this
// native type and ignores any other, so the object must be made here first.
Object* newColorTransformFor(Vm& vm, Object* proto) { return vm.heap().make<ColorTransformObject>(proto); }

// For results handed out by natives: it sets the values directly, with no constructor call and no
// conversion.
Object* newColorTransform(Vm& vm, const ColorXform& cx) {
    auto* o = vm.heap().make<ColorTransformObject>(vm.builtins().colorTransformProto);
    o->cx = cx;
    return o;
}

// The fields in the order of the constructor's parameters and of toString.
struct CtField {
    const char* name;
    double ColorXform::*field;
};
// Other code depends on the positions: forClip takes index 4 and up as offsets, and installGeom
// names fields by index in ctGet and ctSet. Reordering the rows changes all of these.
const CtField kCtFields[8] = {
    {"redMultiplier", &ColorXform::rm},  {"greenMultiplier", &ColorXform::gm},
    {"blueMultiplier", &ColorXform::bm}, {"alphaMultiplier", &ColorXform::am},
    {"redOffset", &ColorXform::ra},      {"greenOffset", &ColorXform::ga},
    {"blueOffset", &ColorXform::ba},     {"alphaOffset", &ColorXform::aa},
};

Value ctCtor(Vm& vm, const Value& s, const Args& a) {
    ColorTransformObject* o = asColorTransform(s);
    if (!o) return Value();
    // Arguments that are left out keep the value the field already has. Nothing is limited to a
    // range here; that happens in forClip, when the values are given to a clip.
    for (size_t i = 0; i < 8 && i < a.size(); ++i) o->cx.*kCtFields[i].field = vm.toNumber(a[i]);
    return Value();
}

// NativeFn carries no extra data, so the field's index is a template parameter and each field gets
// a function of its own.
template <int I>
Value ctGet(Vm&, const Value& s, const Args&) {
    ColorTransformObject* o = asColorTransform(s);
    return o ? Value(o->cx.*kCtFields[I].field) : Value();
}
template <int I>
Value ctSet(Vm& vm, const Value& s, const Args& a) {
    if (ColorTransformObject* o = asColorTransform(s)) o->cx.*kCtFields[I].field = vm.toNumber(a[0]);
    return Value();
}

Value ctGetRgb(Vm&, const Value& s, const Args&) {
    ColorTransformObject* o = asColorTransform(s);
    if (!o) return Value();
    // Keeps the low eight bits of each offset, so values outside 0..255 wrap and do not saturate:
    // 256 reads as 0 and -1 as 255.
    auto ch = [](double v) { return static_cast<uint32_t>(toInt32(v)) & 0xFF; };
    // Offsets 255, 128 and 0 give 0xFF8000, which the script sees as 16744448.
    return Value(static_cast<double>((ch(o->cx.ra) << 16) | (ch(o->cx.ga) << 8) | ch(o->cx.ba)));
}

// Setting the colour replaces red, green and blue; alpha stays.
Value ctSetRgb(Vm& vm, const Value& s, const Args& a) {
    ColorTransformObject* o = asColorTransform(s);
    if (!o) return Value();
    uint32_t rgb = static_cast<uint32_t>(toInt32(vm.toNumber(a[0])));
    // With the multipliers at 0 nothing of the original colour is left, and the offsets alone
    // decide the result. 0x3366CC sets them to 51, 102 and 204; bits above the lowest 24 are
    // ignored.
    o->cx.rm = o->cx.gm = o->cx.bm = 0;
    o->cx.ra = (rgb >> 16) & 0xFF;
    o->cx.ga = (rgb >> 8) & 0xFF;
    o->cx.ba = rgb & 0xFF;
    return Value();
}

Value ctToString(Vm& vm, const Value& s, const Args&) {
    std::string out = "(";
    for (int i = 0; i < 8; ++i) {
        if (i) out += ", ";
        // Reads through the script property and not from the native field, so a property of the
        // same name on the object itself is what gets printed.
        out += std::string(kCtFields[i].name) + "=" + vm.toString(vm.getMember(s, kCtFields[i].name)).str();
    }
    return Value(out + ")");
}

// The transform that applies s first and then t (t.concat(s)).
ColorXform combine(const ColorXform& t, const ColorXform& s) {
    // From t(s(v)) = t.m * (s.m * v + s.a) + t.a for each channel. If s is v * 0.5 + 10 and t is v
    // * 2 + 1, the result is v * 1 + 21.
    ColorXform r;
    r.rm = t.rm * s.rm;
    r.gm = t.gm * s.gm;
    r.bm = t.bm * s.bm;
    r.am = t.am * s.am;
    r.ra = t.ra + t.rm * s.ra;
    r.ga = t.ga + t.gm * s.ga;
    r.ba = t.ba + t.bm * s.ba;
    r.aa = t.aa + t.am * s.aa;
    return r;
}

Value ctConcat(Vm&, const Value& s, const Args& a) {
    ColorTransformObject* o = asColorTransform(s);
    ColorTransformObject* second = asColorTransform(a[0]);
    // The argument's transform is applied first and the receiver's second, the reverse of
    // Matrix.concat. combine returns a new value, so passing the object to its own concat works.
    if (o && second) o->cx = combine(o->cx, second->cx);
    return Value();
}

// ---- Transform and MovieClip.transform ----------------------------------------------------------

class TransformObject : public Object {
  public:
    explicit TransformObject(Object* proto) : Object(proto, ObjectKind::Other) {}
    Object* target = nullptr;  // script object of the clip
    // `target` is a native field that the base class knows nothing of. Unless it is marked here,
    // the collector could free the clip's object while this one still points to it.
    void trace(Heap& heap) override {
        Object::trace(heap);
        heap.mark(target);
    }
};

Object* newTransformFor(Vm& vm, Object* proto) { return vm.heap().make<TransformObject>(proto); }

// Finds the clip anew on each use. The result is null for a receiver of another type, for a
// Transform that was never given a clip, and whenever clipOf finds none, so callers must check it.
Clip* transformClip(Vm& vm, const Value& s) {
    auto* t = dynamic_cast<TransformObject*>(s.asObject());
    return t && t->target ? vm.clipOf(Value(t->target)) : nullptr;
}

// Sine and cosine of a rotation in degrees, exact at quarter turns.
void turn(double deg, double& cs, double& sn) {
    double q = deg / 90;
    // Floating-point cosine of 90 degrees is about 6e-17 and not 0, which would leave a trace of
    // skew in the matrix. The isfinite test is needed because infinity equals its own floor.
    if (q == std::floor(q) && std::isfinite(q)) {
        static const double table[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        // fmod keeps the sign of its first argument, so 4 is added and the remainder taken again.
        // For -90 degrees q is -1, which becomes 3 and picks cosine 0 and sine -1.
        int i = static_cast<int>(std::fmod(std::fmod(q, 4) + 4, 4));
        cs = table[i][0];
        sn = table[i][1];
        return;
    }
    cs = std::cos(deg * kPi / 180);
    sn = std::sin(deg * kPi / 180);
}

// The clip's matrix as its position, scales and rotation give it (the host offers no skew).
Mat clipMatrix(const Clip* c) {
    // The display properties hold scales in percent, so 100 stands for a factor of 1.
    double xs = c->getProp(DisplayProp::XScale) / 100, ys = c->getProp(DisplayProp::YScale) / 100, cs, sn;
    turn(c->getProp(DisplayProp::Rotation), cs, sn);
    return {xs * cs, xs * sn, -ys * sn, ys * cs, c->getProp(DisplayProp::X), c->getProp(DisplayProp::Y)};
}

// Splits a matrix into the rotation and scales that clipMatrix puts together again. Skew cannot be
// expressed this way, so a skewed matrix reads back changed.
void setClipMatrix(Clip* c, const Mat& m) {
    double xs = std::hypot(m.a, m.b), ys = std::hypot(m.c, m.d);
    // hypot loses the sign, and a negative determinant means a mirrored matrix; the flip is put on
    // the y scale. For a -1 and d 1 this gives rotation 180 and y scale -1, which clipMatrix turns
    // back into the same matrix.
    if (m.a * m.d - m.b * m.c < 0) ys = -ys;
    c->setProp(DisplayProp::Rotation, std::atan2(m.b, m.a) * 180 / kPi);
    c->setProp(DisplayProp::XScale, xs * 100);
    c->setProp(DisplayProp::YScale, ys * 100);
    c->setProp(DisplayProp::X, m.tx);
    c->setProp(DisplayProp::Y, m.ty);
}

Value tfCtor(Vm& vm, const Value& s, const Args& a) {
    auto* t = dynamic_cast<TransformObject*>(s.asObject());
    Clip* c = vm.clipOf(a[0]);
    // If the argument is no clip, the target stays null and the properties read as undefined.
    if (t && c) t->target = vm.objectFor(c);
    return Value();
}

Value tfMatrix(Vm& vm, const Value& s, const Args&) {
    Clip* c = transformClip(vm, s);
    // Each read makes a new Matrix. Changing it does not move the clip until it is assigned back
    // to the property.
    return c ? Value(newMatrix(vm, clipMatrix(c))) : Value();
}
Value tfSetMatrix(Vm& vm, const Value& s, const Args& a) {
    Clip* c = transformClip(vm, s);
    // Only an object with Matrix's prototype on its chain is accepted; any other value is ignored
    // without an error.
    if (c && isA(a[0].asObject(), vm.builtins().matrixProto)) setClipMatrix(c, readMatrix(vm, a[0]));
    return Value();
}
Value tfConcatenatedMatrix(Vm& vm, const Value& s, const Args&) {
    Clip* c = transformClip(vm, s);
    if (!c) return Value();
    Mat m = clipMatrix(c);
    int guard = 0;
    // The clip's own matrix applies first and then each parent's, from the inside out, up to and
    // including the topmost clip. The count ends the climb after 1024 levels.
    for (Clip* p = c->parent(); p && guard < 1024; p = p->parent(), ++guard) m = m.then(clipMatrix(p));
    return Value(newMatrix(vm, m));
}
Value tfColorTransform(Vm& vm, const Value& s, const Args&) {
    Clip* c = transformClip(vm, s);
    return c ? Value(newColorTransform(vm, c->colorTransform())) : Value();
}
// A clip holds its colours as the file format does, 8.8 fixed multipliers and 16-bit offsets:
// values beyond those saturate and NaN reads as 0, so nothing the renderer cannot mix gets there.
ColorXform forClip(const ColorXform& x) {
    ColorXform r;
    for (int i = 0; i < 8; ++i) {
        bool offset = i >= 4;
        double v = x.*kCtFields[i].field;
        // 32767 / 256 is 127.99609375, the largest multiplier an 8.8 number holds, so 200 becomes
        // that. NaN is tested first because std::clamp would pass it on.
        r.*kCtFields[i].field = std::isnan(v) ? 0
                                : offset      ? std::clamp(v, -32768.0, 32767.0)
                                              : std::clamp(v, -128.0, 32767 / 256.0);
    }
    return r;
}

Value tfSetColorTransform(Vm& vm, const Value& s, const Args& a) {
    Clip* c = transformClip(vm, s);
    ColorTransformObject* ct = asColorTransform(a[0]);
    // The limits apply to the copy given to the clip. The script's ColorTransform object keeps its
    // own values.
    if (c && ct) c->setColorTransform(forClip(ct->cx));
    return Value();
}
Value tfConcatenatedColorTransform(Vm& vm, const Value& s, const Args&) {
    Clip* c = transformClip(vm, s);
    if (!c) return Value();
    ColorXform cx = c->colorTransform();
    int guard = 0;
    for (Clip* p = c->parent(); p && guard < 1024; p = p->parent(), ++guard)
        cx = combine(p->colorTransform(), cx);
    return Value(newColorTransform(vm, cx));
}
// Stage pixels covered by the clip, whole pixels; an empty clip covers none.
Value tfPixelBounds(Vm& vm, const Value& s, const Args&) {
    Clip* c = transformClip(vm, s);
    if (!c) return Value();
    Clip* root = c;
    int guard = 0;
    while (root->parent() && guard++ < 1024) root = root->parent();
    Rect r = c->bounds(root);
    // An empty clip has to be caught before rounding: a degenerate rectangle at 1.5, 1.5 would
    // otherwise round out to one pixel.
    if (r.xMin == r.xMax && r.yMin == r.yMax) return newRectangle(vm, Value(0), Value(0), Value(0), Value(0));
    // Rounds outwards so that partly covered pixels count: 1.2 to 3.5 gives x 1 and width 4 - 1 =
    // 3. The size is taken from the rounded corner, not from the exact one.
    double x = std::floor(r.xMin), y = std::floor(r.yMin);
    return newRectangle(vm, Value(x), Value(y), Value(std::ceil(r.xMax) - x), Value(std::ceil(r.yMax) - y));
}

// Makes a new Transform on each read, so two reads give different objects that act on the same
// clip.
Value mcTransform(Vm& vm, const Value& s, const Args&) {
    Clip* c = vm.clipOf(s);
    if (!c) return Value();
    auto* t = static_cast<TransformObject*>(newTransformFor(vm, vm.builtins().transformProto));
    t->target = vm.objectFor(c);
    return Value(static_cast<Object*>(t));
}
// Assigning a Transform copies the matrix and colours of its clip.
Value mcSetTransform(Vm& vm, const Value& s, const Args& a) {
    Clip* c = vm.clipOf(s);
    Clip* from = transformClip(vm, a[0]);
    if (!c || !from) return Value();
    // Both parts are read from the source before the target is written, so a clip can be assigned
    // its own transform. The colours need no forClip, as they come from a clip and not from script
    // values.
    Mat m = clipMatrix(from);
    ColorXform cx = from->colorTransform();
    setClipMatrix(c, m);
    c->setColorTransform(cx);
    return Value();
}

}  // namespace

void Builtins::installGeom() {
    // The result of find is used without a check, so installExternal has to run before this.
    Object* flash = vm.global()->props().find("flash", true)->value.asObject();  // installExternal's
    Object* geom = vm.newObject();
    vm.define(flash, "geom", Value(geom), DontEnum);
    // Makes a class and stores its prototype in the Builtins member passed by reference. That
    // member is what isA checks against and what natives build instances from.
    auto klass = [&](const char* name, NativeFn fn, Object*& proto) {
        proto = vm.newObject();
        vm.pin(proto);  // natives make instances of these classes whatever scripts do to flash.geom
        Function* f = ctor(Str(), fn, proto, false);
        vm.define(geom, name, Value(static_cast<Object*>(f)), DontEnum);
        return f;
    };

    Function* point = klass("Point", pointCtor, pointProto);
    struct {
        const char* name;
        NativeFn fn;
    } pointMethods[] = {
        {"add", pointAdd},           {"subtract", pointSubtract},   {"clone", pointClone},
        {"equals", pointEquals},     {"normalize", pointNormalize}, {"offset", pointOffset},
        {"toString", pointToString},
    };
    for (auto& m : pointMethods) vm.method(pointProto, m.name, m.fn);
    // length has no setter, since it is computed from x and y on each read.
    accessor(vm, pointProto, "length", pointLength, nullptr);
    // distance, interpolate and polar go on the constructor and not on the prototype: they are
    // called as Point.distance(...) and ignore `this`.
    vm.method(point, "distance", pointDistance);
    vm.method(point, "interpolate", pointInterpolate);
    vm.method(point, "polar", pointPolar);

    klass("Rectangle", rectCtor, rectangleProto);
    struct {
        const char* name;
        NativeFn fn;
    } rectMethods[] = {
        {"clone", rectClone},
        {"contains", rectContains},
        {"containsPoint", rectContainsPoint},
        {"containsRectangle", rectContainsRectangle},
        {"equals", rectEquals},
        {"inflate", rectInflate},
        {"inflatePoint", rectInflatePoint},
        {"intersection", rectIntersection},
        {"intersects", rectIntersects},
        {"isEmpty", rectIsEmpty},
        {"offset", rectOffset},
        {"offsetPoint", rectOffsetPoint},
        {"setEmpty", rectSetEmpty},
        {"toString", rectToString},
        {"union", rectUnion},
    };
    for (auto& m : rectMethods) vm.method(rectangleProto, m.name, m.fn);
    struct {
        const char* name;
        NativeFn get, set;
    } rectAccessors[] = {
        {"left", rectLeft, rectSetLeft},          {"top", rectTop, rectSetTop},
        {"right", rectRight, rectSetRight},       {"bottom", rectBottom, rectSetBottom},
        {"topLeft", rectTopLeft, rectSetTopLeft}, {"bottomRight", rectBottomRight, rectSetBottomRight},
        {"size", rectSize, rectSetSize},
    };
    // These are derived views of x, y, width and height and hold no state of their own, which is
    // why the setters above write those four fields.
    for (auto& p : rectAccessors) accessor(vm, rectangleProto, p.name, p.get, p.set);

    klass("Matrix", matrixCtor, matrixProto);
    struct {
        const char* name;
        NativeFn fn;
    } matrixMethods[] = {
        {"clone", matrixClone},
        {"concat", matrixConcat},
        {"createBox", matrixCreateBox},
        {"createGradientBox", matrixCreateGradientBox},
        {"deltaTransformPoint", matrixDeltaTransformPoint},
        {"identity", matrixIdentity},
        {"invert", matrixInvert},
        {"rotate", matrixRotate},
        {"scale", matrixScale},
        {"toString", matrixToString},
        {"transformPoint", matrixTransformPoint},
        {"translate", matrixTranslate},
    };
    for (auto& m : matrixMethods) vm.method(matrixProto, m.name, m.fn);

    // ColorTransform's members enumerate (in the reverse of this order), unlike other classes'.
    klass("ColorTransform", ctCtor, colorTransformProto);
    // Matched by prototype, so it must be registered after klass has created colorTransformProto.
    allocators.emplace_back(colorTransformProto, newColorTransformFor);
    // The template index is the field's row in kCtFields and must agree with the name given here.
    // It does not follow the order of these lines.
    accessor(vm, colorTransformProto, "alphaMultiplier", ctGet<3>, ctSet<3>, 0);
    accessor(vm, colorTransformProto, "redMultiplier", ctGet<0>, ctSet<0>, 0);
    accessor(vm, colorTransformProto, "greenMultiplier", ctGet<1>, ctSet<1>, 0);
    accessor(vm, colorTransformProto, "blueMultiplier", ctGet<2>, ctSet<2>, 0);
    accessor(vm, colorTransformProto, "alphaOffset", ctGet<7>, ctSet<7>, 0);
    accessor(vm, colorTransformProto, "redOffset", ctGet<4>, ctSet<4>, 0);
    accessor(vm, colorTransformProto, "greenOffset", ctGet<5>, ctSet<5>, 0);
    accessor(vm, colorTransformProto, "blueOffset", ctGet<6>, ctSet<6>, 0);
    accessor(vm, colorTransformProto, "rgb", ctGetRgb, ctSetRgb, 0);
    vm.method(colorTransformProto, "concat", ctConcat, 0);
    vm.method(colorTransformProto, "toString", ctToString, 0);

    klass("Transform", tfCtor, transformProto);
    // Transform needs its native type for the same reason as ColorTransform: tfCtor can record a
    // clip only in a TransformObject.
    allocators.emplace_back(transformProto, newTransformFor);
    accessor(vm, transformProto, "matrix", tfMatrix, tfSetMatrix);
    // The concatenated values and the pixel bounds are computed from the clip and its parents, so
    // these properties get no setter.
    accessor(vm, transformProto, "concatenatedMatrix", tfConcatenatedMatrix, nullptr);
    accessor(vm, transformProto, "colorTransform", tfColorTransform, tfSetColorTransform);
    accessor(vm, transformProto, "concatenatedColorTransform", tfConcatenatedColorTransform, nullptr);
    accessor(vm, transformProto, "pixelBounds", tfPixelBounds, nullptr);

    // Older movies may use the name for their own variables.
    if (vm.swfVersion() >= 8) accessor(vm, movieClipProto, "transform", mcTransform, mcSetTransform);
}

}  // namespace avm1
