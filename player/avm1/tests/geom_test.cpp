// flash.geom through the interpreter: the classes as scripts construct them, and MovieClip.transform
// over a fake clip.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

using namespace avm1;
using namespace avm1test;

namespace {

// A clip that keeps the colour transform scripts give it.
class ColourClip : public FakeClip {
  public:
    using FakeClip::FakeClip;
    ColorXform colorTransform() const override { return cx; }
    // Stores the value unchanged, so whatever limits a test sees in cx were applied before the
    // call reached the clip.
    void setColorTransform(const ColorXform& x) override { cx = x; }
    ColorXform cx;
};

// One interpreter over a host and a root clip. The members are built in the order host, root, vm,
// and the Vm is given the host by the constructor, so vm must stay last.
struct Geom {
    // The comma expression sets host.root before the Vm constructor receives the host, so level 0
    // already resolves during construction. The version goes to both the clip and the Vm.
    explicit Geom(uint8_t version = 8) : root(nullptr, "", version), vm((host.root = &root, host), version) {
        // Scales are percentages and FakeClip reads unset ones as 0, which would collapse every
        // matrix taken from the root.
        root.setProp(DisplayProp::XScale, 100);
        root.setProp(DisplayProp::YScale, 100);
    }
    std::string run(const Asm& a) {
        // Dropping earlier lines makes the result cover this run only.
        host.lines.clear();
        vm.beginTick();
        vm.runActions(&root, a.code());
        return host.joined();
    }
    // new flash.geom.<cls>(args...), run as a script would.
    Value make(const std::string& cls, const std::vector<Value>& args = {}) {
        // The variable name goes on the stack first because SetVariable, the last action, needs it
        // below the new object. For two arguments the stack before the construction is "made",
        // arg1, arg0, 2, flash.geom, class name.
        Asm a;
        a.str("made");
        // Counts down because the first argument must end up on top. The values travel through
        // script variables, since Asm can push only literals and an argument may be an object.
        // With no arguments the loop does not run.
        for (size_t i = args.size(); i-- > 0;) {
            vm.setVariable(Str("arg" + std::to_string(i)), args[i]);
            a.getVar("arg" + std::to_string(i));
        }
        // After the count, GetMember (0x4E) turns flash and "geom" into the package object,
        // NewMethod (0x53) constructs the class found there, and SetVariable (0x1D) stores the
        // result under "made".
        a.num(static_cast<double>(args.size()))
            .getVar("flash")
            .str("geom")
            .op(0x4E)
            .str(cls)
            .op(0x53)
            .op(0x1D);
        run(a);
        return vm.getVariable("made");
    }
    // Looks the method up on obj and calls it with obj as this, without assembling any bytecode.
    // For a static method, obj is the class itself.
    Value call(const Value& obj, const char* method, const std::vector<Value>& args = {}) {
        return vm.call(vm.getMember(obj, method), obj, args);
    }
    std::string text(const Value& v) { return vm.toString(v).str(); }
    std::string text(const Value& obj, const char* member) { return text(vm.getMember(obj, member)); }
    // Goes through the interpreter's own set, so properties such as "left" or "rgb" run their
    // setters. The value must hold an object.
    void set(const Value& obj, const char* member, const Value& v) { vm.set(obj.asObject(), member, v); }

    FakeHost host;
    ColourClip root;
    Vm vm;
};

// Makes a plain script object with the given fields. Tests use it where a method should accept
// anything with x and y, or should refuse what is not an instance of the class.
Value obj(Geom& g, std::initializer_list<std::pair<const char*, Value>> fields) {
    Object* o = g.vm.newObject();
    for (auto& [k, v] : fields) g.vm.set(o, k, v);
    return Value(o);
}

TEST(GeomRectangle, EdgeSettersKeepTheOppositeEdge) {
    struct Row {
        const char* prop;
        Value v;
        const char* after;
    };
    Geom g;
    // Each row starts from x=1, y=3, w=5, h=7, so the right edge is 6 and the bottom 10. Setting
    // left to 0 gives w = 6 - 0 = 6, and top to 100 gives h = 10 - 100 = -90, as negative sizes
    // are allowed. The number 100 has no x or y, so as a topLeft it yields undefined positions and
    // NaN sizes.
    const Row rows[] = {
        {"left", Value(0), "(x=0, y=3, w=6, h=7)"},
        {"top", Value(100), "(x=1, y=100, w=5, h=-90)"},
        {"right", Value(0), "(x=1, y=3, w=-1, h=7)"},
        {"bottom", Value(), "(x=1, y=3, w=5, h=NaN)"},
        {"left", Value(), "(x=undefined, y=3, w=NaN, h=7)"},  // the raw value is kept
        {"topLeft", obj(g, {{"x", Value(-100)}, {"y", Value(-200)}}), "(x=-100, y=-200, w=106, h=210)"},
        {"topLeft", Value(100), "(x=undefined, y=undefined, w=NaN, h=NaN)"},
        {"bottomRight", obj(g, {{"x", Value(100)}, {"y", Value(200)}}), "(x=1, y=3, w=99, h=197)"},
        {"size", obj(g, {{"x", Value("a")}, {"y", Value(2)}}), "(x=1, y=3, w=a, h=2)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.prop) + " = " + g.text(r.v));
        // The setters change the rectangle in place, so every row needs a new one.
        Value rect = g.make("Rectangle", {Value(1), Value(3), Value(5), Value(7)});
        g.set(rect, r.prop, r.v);
        EXPECT_EQ(g.text(rect), r.after);
    }
    // The getters derive their values: right is 1 + 5 = 6 and bottom is 3 + 7 = 10. Further down,
    // one argument leaves the other fields undefined, while no arguments at all give zeros.
    Value rect = g.make("Rectangle", {Value(1), Value(3), Value(5), Value(7)});
    EXPECT_EQ(g.text(rect, "right"), "6");
    EXPECT_EQ(g.text(rect, "bottomRight"), "(x=6, y=10)");
    EXPECT_EQ(g.text(rect, "size"), "(x=5, y=7)");
    EXPECT_EQ(g.text(g.make("Rectangle", {Value(1)})), "(x=1, y=undefined, w=undefined, h=undefined)");
    EXPECT_EQ(g.text(g.make("Rectangle")), "(x=0, y=0, w=0, h=0)");
}

TEST(GeomRectangle, TestsWithNaNAreUndefined) {
    Geom g;
    Value rect = g.make("Rectangle", {Value(1), Value(3), Value(5), Value(7)});
    struct Row {
        std::vector<Value> args;
        const char* result;
    };
    // The rectangle spans 1 to 6 across and 3 to 10 down. In the row with x = 4 the horizontal
    // tests pass, so the NaN y decides and the answer is undefined rather than false.
    const Row contains[] = {
        {{Value(1), Value(3)}, "true"},    // left and top edges are inside
        {{Value(6), Value(10)}, "false"},  // right and bottom are not
        {{Value(1), Value(2)}, "false"},
        {{Value(4), Value(NAN)}, "undefined"},
        {{Value(5), Value(INFINITY)}, "false"},  // a false test before the NaN one decides
        {{}, "undefined"},
    };
    for (const Row& r : contains) EXPECT_EQ(g.text(g.call(rect, "contains", r.args)), r.result);
    auto inner = [&](double x, double y, double w, double h) {
        return g.text(g.call(rect, "containsRectangle",
                             {g.make("Rectangle", {Value(x), Value(y), Value(w), Value(h)})}));
    };
    // A rectangle contains itself: touching right and bottom edges count here, unlike in contains
    // for a point.
    EXPECT_EQ(inner(1, 3, 5, 7), "true");
    EXPECT_EQ(inner(1, 3, 5.1, 7.1), "false");
    // The right edge is 5 + NaN, so the comparison has no answer and the result is undefined.
    EXPECT_EQ(inner(5, 5, NAN, 1), "undefined");
    EXPECT_EQ(g.text(g.call(rect, "containsPoint", {obj(g, {{"x", Value(5)}, {"y", Value(5)}})})), "true");

    struct Empty {
        double w, h;
        bool empty;
    };
    // A zero, negative or NaN size on either axis makes a rectangle empty, whatever the other axis
    // holds. Infinite sizes do not.
    for (const Empty& e :
         {Empty{3, 0, true}, Empty{-1, 2, true}, Empty{NAN, 1, true}, Empty{INFINITY, INFINITY, false}})
        EXPECT_EQ(g.vm.toBoolean(
                      g.call(g.make("Rectangle", {Value(1), Value(2), Value(e.w), Value(e.h)}), "isEmpty")),
                  e.empty);
}

TEST(GeomRectangle, IntersectionUnionAndEquality) {
    Geom g;
    Value rect = g.make("Rectangle", {Value(1), Value(3), Value(5), Value(7)});
    auto with = [&](const char* m, double x, double y, double w, double h) {
        return g.text(g.call(rect, m, {g.make("Rectangle", {Value(x), Value(y), Value(w), Value(h)})}));
    };
    // The other rectangle spans -1 to 4 and -3 to 4, so the overlap runs from 1 to 4 and from 3 to
    // 4, giving w=3 and h=1.
    EXPECT_EQ(with("intersection", -1, -3, 5, 7), "(x=1, y=3, w=3, h=1)");
    EXPECT_EQ(with("intersection", 30, 50, 1, 1), "(x=0, y=0, w=0, h=0)");  // disjoint: empty
    EXPECT_EQ(with("intersects", 30, 50, 1, 1), "false");
    // The right edges are 6 and 10 and the bottoms 10 and 14, so the union reaches from (1, 3) to
    // (10, 14).
    EXPECT_EQ(with("union", 3, 5, 7, 9), "(x=1, y=3, w=9, h=11)");
    EXPECT_EQ(g.text(g.call(rect, "union")), "(x=NaN, y=NaN, w=NaN, h=NaN)");  // NaN wins over min/max
    EXPECT_EQ(g.text(g.call(rect, "intersection")), "(x=0, y=0, w=0, h=0)");
    // inflate, then offset by a point; both change the rectangle in place
    g.call(rect, "inflate", {Value(1), Value(2)});
    // Inflating by 1 and 2 moves the corner to (0, 1) and grows the size by twice that, to 7 by
    // 11. The offset then moves the corner to (10, 21).
    g.call(rect, "offsetPoint", {obj(g, {{"x", Value(10)}, {"y", Value(20)}})});
    EXPECT_EQ(g.text(rect), "(x=10, y=21, w=7, h=11)");

    Value copy = g.call(rect, "clone");
    // The copy must be a separate object, or the equality check after it would prove nothing.
    EXPECT_NE(copy.asObject(), rect.asObject());
    EXPECT_EQ(g.text(g.call(rect, "equals", {copy})), "true");
    // same fields, but not a Rectangle
    Value plain = obj(g, {{"x", Value(10)}, {"y", Value(21)}, {"width", Value(7)}, {"height", Value(11)}});
    EXPECT_EQ(g.text(g.call(rect, "equals", {plain})), "false");
    g.call(rect, "setEmpty");
    EXPECT_EQ(g.text(rect), "(x=0, y=0, w=0, h=0)");
}

TEST(GeomPoint, ArithmeticAndStatics) {
    Geom g;
    Value p = g.make("Point", {Value(3), Value(4)});
    EXPECT_EQ(g.text(p, "length"), "5");
    EXPECT_EQ(g.text(g.call(p, "add", {g.make("Point", {Value(1), Value(1)})})), "(x=4, y=5)");
    EXPECT_EQ(g.text(g.call(p, "subtract", {g.make("Point", {Value(1), Value(1)})})), "(x=2, y=3)");
    // The length is 5, so normalizing to 10 doubles both fields in place. It starts from (3, 4)
    // because add and subtract returned new points and left p alone.
    g.call(p, "normalize", {Value(10)});
    EXPECT_EQ(g.text(p), "(x=6, y=8)");
    g.call(p, "offset", {Value(-6), Value(1)});
    EXPECT_EQ(g.text(p), "(x=0, y=9)");
    EXPECT_EQ(g.text(g.call(p, "equals", {g.make("Point", {Value(0), Value(9)})})), "true");
    EXPECT_EQ(g.text(g.call(p, "equals", {obj(g, {{"x", Value(0)}, {"y", Value(9)}})})), "false");
    EXPECT_EQ(g.text(g.make("Point")), "(x=0, y=0)");
    EXPECT_EQ(g.text(g.make("Point", {Value(1)})), "(x=1, y=undefined)");

    // Static methods live on the class object, which is reached through the flash.geom package
    // just as a script would reach it.
    Value cls = g.vm.getMember(g.vm.getMember(g.vm.getVariable("flash"), "geom"), "Point");
    Value a = g.make("Point", {Value(0), Value(0)}), b = g.make("Point", {Value(10), Value(20)});
    EXPECT_EQ(g.text(g.call(cls, "distance",
                            {g.make("Point", {Value(3), Value(0)}), g.make("Point", {Value(0), Value(4)})})),
              "5");
    // interpolate(p1, p2, f) goes from p2 (f = 0) to p1 (f = 1)
    EXPECT_EQ(g.text(g.call(cls, "interpolate", {a, b, Value(0.25)})), "(x=7.5, y=15)");
    // The arguments are length and angle. At angle 0 the sine is exactly 0, so the text can be
    // compared without rounding trouble.
    Value polar = g.call(cls, "polar", {Value(2), Value(0)});
    EXPECT_EQ(g.text(polar), "(x=2, y=0)");
}

TEST(GeomMatrix, OperationsComposeInFlashOrder) {
    Geom g;
    auto m = [&](double a, double b, double c, double d, double tx, double ty) {
        return g.make("Matrix", {Value(a), Value(b), Value(c), Value(d), Value(tx), Value(ty)});
    };
    Value x = m(11, 13, 17, 19, 23, 29);
    Value scale = g.make("Matrix");
    g.call(scale, "scale", {Value(3), Value(5)});
    // Applying the scale last multiplies the translation too: tx = 23 * 3 = 69 and ty = 29 * 5 =
    // 145. In the opposite order tx and ty would stay 23 and 29.
    g.call(x, "concat", {scale});  // x, then the scale
    EXPECT_EQ(g.text(x), "(a=33, b=65, c=51, d=95, tx=69, ty=145)");
    // A translation is also added after what is already there, so it is not scaled: 69 + 7 = 76.
    g.call(x, "translate", {Value(7), Value(9)});
    EXPECT_EQ(g.text(x), "(a=33, b=65, c=51, d=95, tx=76, ty=154)");

    Value full = m(1, 2, 3, 4, 5, 6);
    // Here every term contributes: a = 1*7 + 2*9 = 25 and tx = 5*7 + 6*9 + 11 = 100.
    g.call(full, "concat", {m(7, 8, 9, 10, 11, 12)});
    EXPECT_EQ(g.text(full), "(a=25, b=28, c=57, d=64, tx=100, ty=112)");

    // The determinant is 2*7 - 3*5 = -1, so the inverse has whole numbers only and can be compared
    // as text.
    Value inv = m(2, 3, 5, 7, 9, 11);
    g.call(inv, "invert");
    EXPECT_EQ(g.text(inv), "(a=-7, b=3, c=5, d=-2, tx=8, ty=-5)");
    // The original matrix takes (1, 2) to (21, 28), and the inverse must bring that back: x =
    // -7*21 + 5*28 + 8 = 1.
    Value back =
        g.call(inv, "transformPoint",
               {g.call(m(2, 3, 5, 7, 9, 11), "transformPoint", {g.make("Point", {Value(1), Value(2)})})});
    EXPECT_EQ(g.text(back), "(x=1, y=2)");
    // The delta form leaves out the translation: (2 + 5, 3 + 7), not (18, 23).
    EXPECT_EQ(
        g.text(g.call(m(2, 3, 5, 7, 11, 13), "deltaTransformPoint", {g.make("Point", {Value(1), Value(1)})})),
        "(x=7, y=10)");

    Value r = g.make("Matrix");
    // acos(0) is a quarter turn in radians. Its cosine is not exactly 0 in floating point, hence
    // the tolerance in the checks below.
    g.call(r, "rotate", {Value(std::acos(0.0))});
    Value p = g.call(r, "transformPoint", {g.make("Point", {Value(1), Value(0)})});
    EXPECT_NEAR(g.vm.toNumber(g.vm.getMember(p, "x")), 0, 1e-12);
    EXPECT_NEAR(g.vm.toNumber(g.vm.getMember(p, "y")), 1, 1e-12);

    Value box = g.make("Matrix");
    g.call(box, "createBox", {Value(2), Value(3)});  // a missing rotation is NaN, translation 0
    EXPECT_EQ(g.text(box), "(a=NaN, b=NaN, c=NaN, d=NaN, tx=0, ty=0)");
    // Overwrites the NaN fields left by createBox. The scale is the size divided by 1638.4, the
    // width of Flash's gradient square, so 200 gives 0.1220703125. The translation is the box
    // centre: 10 + 200/2 = 110 and 20 + 300/2 = 170.
    g.call(box, "createGradientBox", {Value(200), Value(300), Value(0), Value(10), Value(20)});
    EXPECT_EQ(g.text(box), "(a=0.1220703125, b=0, c=0, d=0.18310546875, tx=110, ty=170)");

    // fields keep what the script gave, clones copy them as they are
    Value odd = g.make("Matrix", {Value(1), Value(2)});
    EXPECT_EQ(g.text(g.call(odd, "clone")),
              "(a=1, b=2, c=undefined, d=undefined, tx=undefined, ty=undefined)");
    // Replaces all six fields, including the undefined ones and the b of 2.
    g.call(odd, "identity");
    EXPECT_EQ(g.text(odd), "(a=1, b=0, c=0, d=1, tx=0, ty=0)");
}

TEST(GeomColorTransform, RgbConcatAndCoercion) {
    Geom g;
    Value ct = g.make("ColorTransform",
                      {Value(1), Value(1), Value(1), Value(0.5), Value(255), Value(25), Value(0), Value(7)});
    // Packs the three colour offsets as 255 * 65536 + 25 * 256 + 0 = 16718080. The multipliers and
    // the alpha offset play no part.
    EXPECT_EQ(g.text(ct, "rgb"), "16718080");
    // The setter splits the number into bytes, 0x20 = 32, 0x30 = 48 and 0x40 = 64, and zeroes the
    // three colour multipliers so that only the given colour remains.
    g.set(ct, "rgb", Value(0x203040));
    EXPECT_EQ(g.text(ct),
              "(redMultiplier=0, greenMultiplier=0, blueMultiplier=0, alphaMultiplier=0.5, redOffset=32, "
              "greenOffset=48, "
              "blueOffset=64, alphaOffset=7)");    // alpha is left alone
    g.set(ct, "rgb", Value(std::ldexp(1.0, 65)));  // wraps like an int
    // 2^65 is a multiple of 2^32, so its low 32 bits are 0. The two offsets are joined as text,
    // hence "00".
    EXPECT_EQ(g.text(ct, "redOffset") + g.text(ct, "blueOffset"), "00");
    // These fields are converted to numbers when set, unlike those of Rectangle and Matrix, which
    // keep the raw value.
    g.set(ct, "redMultiplier", Value("Test"));
    EXPECT_EQ(g.text(ct, "redMultiplier"), "NaN");
    g.set(ct, "greenMultiplier", Value(8589934592.0));  // no clamping
    EXPECT_EQ(g.text(ct, "greenMultiplier"), "8589934592");

    Value first = g.make("ColorTransform", {Value(0.5), Value(0.5), Value(0.5), Value(0.5), Value(10),
                                            Value(20), Value(30), Value(40)});
    Value second = g.make("ColorTransform", {Value(0.5), Value(0.5), Value(0.5), Value(0.5), Value(50),
                                             Value(60), Value(70), Value(80)});
    // The offsets show the order: red is 50 * 0.5 + 10 = 35, while the other way round it would be
    // 10 * 0.5 + 50 = 55.
    g.call(first, "concat", {second});  // second applies first
    EXPECT_EQ(
        g.text(first),
        "(redMultiplier=0.25, greenMultiplier=0.25, blueMultiplier=0.25, alphaMultiplier=0.25, redOffset=35, "
        "greenOffset=50, blueOffset=65, alphaOffset=80)");
    g.call(first, "concat", {obj(g, {{"redOffset", Value(1)}})});  // not a ColorTransform: ignored
    EXPECT_EQ(g.text(first, "redOffset"), "35");
    EXPECT_EQ(g.text(g.make("ColorTransform"), "alphaMultiplier"), "1");
}

TEST(GeomColorTransform, SubclassesGetTheNativeFields) {
    Geom g;
    // function Sub() { super(); }  Sub extends flash.geom.ColorTransform
    Asm body;
    // Pushes an argument count of 0, super from register 2 and an undefined method name.
    // CallMethod with an undefined name calls the object itself, which here is the superclass
    // constructor. The final Pop drops its result.
    body.num(0).reg(2).undef().op(0x52).op(0x17);
    Asm a;
    // Three registers are needed because the body reads register 2. The function has no name, so
    // it is left on the stack as the value that SetVariable stores in Sub.
    a.str("Sub").function2("", {}, 3, 0x0011 /* this in r1, super in r2 */, body).op(0x1D);
    // Extends (0x69) takes the superclass from the top of the stack and the subclass below it. It
    // has to run before the new Sub() that follows, since it gives Sub a new prototype.
    a.getVar("Sub").getVar("flash").str("geom").op(0x4E).str("ColorTransform").op(0x4E).op(0x69);
    a.str("s").num(0).str("Sub").op(0x40).op(0x1D);
    a.getVar("s").str("redOffset").num(100).op(0x4F);
    a.getVar("s").str("redOffset").op(0x4E).trace();
    // The script never writes alphaMultiplier, so the traced 1 can only be the default that
    // super() set up.
    a.getVar("s").str("alphaMultiplier").op(0x4E).trace();
    EXPECT_EQ(g.run(a), "100\n1\n");
}

TEST(GeomTransform, ReadsAndWritesTheClip) {
    Geom g;
    // The script object that stands for the clip; reading transform from it is what a script does
    // with MovieClip.transform.
    Value self(g.vm.objectFor(&g.root));
    g.root.setProp(DisplayProp::X, 10);
    g.root.setProp(DisplayProp::Y, 20);
    g.root.setProp(DisplayProp::XScale, 200);
    g.root.setProp(DisplayProp::Rotation, 90);
    Value t = g.vm.getMember(self, "transform");
    // With scales of 2 and 1 and a quarter turn, a = 2 * cos 90 = 0, b = 2 * sin 90 = 2 and c = -1
    // * sin 90 = -1.
    EXPECT_EQ(g.text(t, "matrix"), "(a=0, b=2, c=-1, d=0, tx=10, ty=20)");  // quarter turns are exact

    // Declared after g, so it is destroyed first and can still unlink itself from the root.
    ColourClip child(&g.root, "kid");
    child.setProp(DisplayProp::XScale, 100);
    child.setProp(DisplayProp::YScale, 100);
    child.setProp(DisplayProp::X, 1);
    Value kid(g.vm.objectFor(&child));
    // The child's origin (1, 0) goes through the root matrix: x = 0*1 + 10 = 10 and y = 2*1 + 20 =
    // 22.
    EXPECT_EQ(g.text(g.vm.getMember(kid, "transform"), "concatenatedMatrix"),
              "(a=0, b=2, c=-1, d=0, tx=10, ty=22)");

    Value m = g.make("Matrix", {Value(1), Value(0), Value(0), Value(-3), Value(5), Value(6)});
    // The setter splits the matrix back into clip properties. The negative d becomes a y scale of
    // -300 with no rotation, and the earlier 90 degrees are gone.
    g.set(t, "matrix", m);
    EXPECT_DOUBLE_EQ(g.root.getProp(DisplayProp::XScale), 100);
    EXPECT_DOUBLE_EQ(g.root.getProp(DisplayProp::YScale), -300);
    EXPECT_DOUBLE_EQ(g.root.getProp(DisplayProp::Rotation), 0);
    EXPECT_DOUBLE_EQ(g.root.getProp(DisplayProp::X), 5);
    g.set(t, "matrix", obj(g, {{"a", Value(9)}}));  // only a Matrix is taken
    // Had the plain object been accepted, its a of 9 would have made the scale 900.
    EXPECT_DOUBLE_EQ(g.root.getProp(DisplayProp::XScale), 100);

    Value ct = g.make("ColorTransform",
                      {Value(0.5), Value(1), Value(1), Value(1), Value(100), Value(0), Value(0), Value(0)});
    g.set(t, "colorTransform", ct);
    EXPECT_DOUBLE_EQ(g.root.cx.rm, 0.5);
    EXPECT_DOUBLE_EQ(g.root.cx.ra, 100);
    // NaN and huge values do not reach the clip as they are
    Value wild = g.make("ColorTransform", {Value(NAN), Value(1e9), Value(1), Value(1), Value(-1e9), Value(0),
                                           Value(0), Value(0)});
    g.set(kid, "transform", Value());  // ignored: not a Transform
    g.set(g.vm.getMember(kid, "transform"), "colorTransform", wild);
    // NaN becomes 0. Multipliers are limited to the largest 16-bit value in steps of 1/256, 32767
    // / 256, and offsets to the 16-bit range, so -1e9 ends at -32768.
    EXPECT_EQ(child.cx.rm, 0);
    EXPECT_DOUBLE_EQ(child.cx.gm, 32767 / 256.0);
    EXPECT_EQ(child.cx.ra, -32768);
    // Clears the extreme values, then sets a red offset of 10. The root halves red and adds 100,
    // so the combined offset is 10 * 0.5 + 100 = 105.
    child.cx = ColorXform();
    child.cx.ra = 10;
    // the child's colours, then the parent's
    EXPECT_EQ(g.text(g.vm.getMember(kid, "transform"), "concatenatedColorTransform"),
              "(redMultiplier=0.5, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=105, "
              "greenOffset=0, "
              "blueOffset=0, alphaOffset=0)");
    EXPECT_EQ(g.text(t, "pixelBounds"), "(x=0, y=0, w=0, h=0)");  // nothing drawn

    // assigning a Transform copies its clip's matrix and colours
    g.set(kid, "transform", t);
    // These are the root's values from the matrix and colours assigned above; the child had a y
    // scale of 100 and a red offset of 10 before.
    EXPECT_DOUBLE_EQ(child.getProp(DisplayProp::YScale), -300);
    EXPECT_DOUBLE_EQ(child.cx.ra, 100);
}

TEST(GeomTransform, OlderMoviesKeepTheirOwnTransformVariable) {
    // In a version 7 movie transform is an ordinary name, so the 5 is stored and read back as it
    // is.
    Geom g(7);
    Value self(g.vm.objectFor(&g.root));
    g.set(self, "transform", Value(5));
    EXPECT_EQ(g.text(self, "transform"), "5");
    Geom g8;
    Value self8(g8.vm.objectFor(&g8.root));
    // In version 8 the name belongs to the built-in property. A number is not a Transform, so the
    // assignment changes nothing and reading still gives an object.
    g8.set(self8, "transform", Value(5));
    EXPECT_TRUE(g8.vm.getMember(self8, "transform").isObject());
}

}  // namespace
