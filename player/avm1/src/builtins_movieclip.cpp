// The display-facing classes over the host interface: MovieClip, Button, TextField, Color, and
// the input and stage objects Key, Mouse, Stage.
#include <cmath>

#include "builtins.h"
#include "interpreter.h"

namespace avm1 {

namespace {

// The receiver of a native as a clip, or null when the value stands for none. A script can call
// these natives on any object, so those that use the clip test the result first and answer with a
// neutral value such as undefined, false, -1 or NaN.
Clip* self(Vm& vm, const Value& v) { return vm.clipOf(v); }

// Whether `o` itself (not its prototypes) has `name`: what the geometry and colour natives read.
bool hasOwn(Vm& vm, Object* o, const char* name) {
    // The lookup follows the movie's case rule, so in a movie that ignores case an own "X" also
    // counts as "x".
    return o->props().find(name, vm.caseSensitive()) != nullptr;
}

// A target path as Color and setMask read it: from the running script's timeline; an empty path
// names no clip.
Clip* pathFromScript(Vm& vm, const Str& path) {
    if (path.empty()) return nullptr;
    // Outside a running script, or in a frame without a base clip, the path is read from level 0
    // instead.
    Frame* f = vm.interpreter().current;
    Clip* base = f && f->baseClip ? f->baseClip : vm.host().level(0);
    return base ? vm.resolveTarget(base, path) : nullptr;
}

// A string that reads as a number is a frame number, and any other string is a label. A label that
// isn't found leaves the clip where it is. Because numbers win, a label spelled "12" can't be
// reached by name here: the call goes to frame 12.
void gotoValue(Vm& vm, Clip* c, const Value& v, bool play) {
    double n = v.isString() ? vm.toNumberStrict(v.asString()) : vm.toNumber(v);
    if (v.isString() && std::isnan(n)) {
        int fr = c->frameOfLabel(v.asString());
        if (fr >= 0) c->gotoFrame(fr, play);
        return;
    }
    // frame numbers wrap as 32-bit values; frame 0, negative frames and NaN go nowhere
    if (!(n >= 1)) return;
    // Scripts count frames from 1 and gotoFrame from 0. 2.9 is cut to 2 and goes to index 1;
    // 4294967298 wraps to 2 and also goes to index 1; 4294967296 wraps to 0 and goes nowhere. The
    // subtraction is done in double and clamped, since a wrapped value can still be larger than an
    // int holds.
    uint32_t frame = toUint32(n);
    if (frame == 0) return;
    c->gotoFrame(clampToInt(static_cast<double>(frame) - 1), play);
}

Value mcPlay(Vm& vm, const Value& s, const Args&) {
    if (Clip* c = self(vm, s)) c->play();
    return Value();
}
Value mcStop(Vm& vm, const Value& s, const Args&) {
    if (Clip* c = self(vm, s)) c->stop();
    return Value();
}
Value mcGotoAndPlay(Vm& vm, const Value& s, const Args& a) {
    if (Clip* c = self(vm, s)) gotoValue(vm, c, a[0], true);
    return Value();
}
Value mcGotoAndStop(Vm& vm, const Value& s, const Args& a) {
    if (Clip* c = self(vm, s)) gotoValue(vm, c, a[0], false);
    return Value();
}
// No upper bound is tested here: on the last frame, gotoFrame receives the index after it.
// mcPrevFrame does test its bound, so index -1 is not passed on.
Value mcNextFrame(Vm& vm, const Value& s, const Args&) {
    if (Clip* c = self(vm, s)) c->gotoFrame(c->currentFrame() + 1, false);
    return Value();
}
Value mcPrevFrame(Vm& vm, const Value& s, const Args&) {
    if (Clip* c = self(vm, s))
        if (c->currentFrame() > 0) c->gotoFrame(c->currentFrame() - 1, false);
    return Value();
}

// A depth given to the methods that make clips is taken whole: NaN, undefined and null are 0.
int depthOf(Vm& vm, const Value& v) { return toInt32(vm.toNumber(v)); }

// The common end of attachMovie, duplicateMovieClip and createEmptyMovieClip. A clip that could
// not be made gives undefined. Otherwise construction comes first, with the init object if one was
// given (anything but an object counts as none), and the script receives the clip's object
// afterwards.
Value constructed(Vm& vm, Clip* made, const Str& symbol, const Value& init) {
    if (!made) return Value();
    vm.constructClip(made, symbol, init.asObject());
    return Value(vm.objectFor(made));
}

Value mcAttachMovie(Vm& vm, const Value& s, const Args& a) {
    Clip* c = self(vm, s);
    if (!c || a.size() < 3) return Value();
    Str id = vm.toString(a[0]);
    // The id is converted once, beforehand, because it is needed twice: to find the symbol and to
    // construct the clip. The fourth argument, the init object, may be left out.
    return constructed(vm, c->attachMovie(id, vm.toString(a[1]), depthOf(vm, a[2])), id, a[3]);
}

Value mcDuplicate(Vm& vm, const Value& s, const Args& a) {
    Clip* c = self(vm, s);
    if (!c || a.size() < 1) return Value();  // a missing depth is 0
    Str name = vm.toString(a[0]);            // the method converts the name first, CloneSprite the depth
    // The name has its own statement above because C++ leaves the order of a call's arguments
    // open. Either conversion can run script code such as a toString method, so with both inside
    // the call the movie could see them in the wrong order.
    Clip* made = c->duplicate(name, depthOf(vm, a[1]));
    // The copy is constructed under its own symbol name. When nothing was made there is no name to
    // ask for, and constructed() turns the null clip into undefined.
    return constructed(vm, made, made ? made->symbolName() : Str(), a[2]);
}

Value mcRemove(Vm& vm, const Value& s, const Args&) {
    if (Clip* c = self(vm, s)) c->removeByScript();
    return Value();
}

Value mcCreateEmpty(Vm& vm, const Value& s, const Args& a) {
    Clip* c = self(vm, s);
    if (!c || a.size() < 2) return Value();
    Clip* made = c->createEmptyMovieClip(vm.toString(a[0]), depthOf(vm, a[1]));
    Value r = constructed(vm, made, Str(), Value());
    // A clip made empty is constructed as a new MovieClip: its onConstruct (usually from
    // MovieClip.prototype) runs at once; what it throws is reported, not passed to the caller.
    if (made) vm.clipEvent(made, "onConstruct");
    // The object was fetched before onConstruct ran, so the caller gets it whatever the handler
    // did to the clip.
    return r;
}

Value mcCreateTextField(Vm& vm, const Value& s, const Args& a) {
    Clip* c = self(vm, s);
    if (!c) return Value();
    // Every argument is taken whole (missing, NaN, undefined and null are 0); the size is that
    // of the width and height given, whatever their sign.
    auto whole = [&](size_t i) { return static_cast<double>(toInt32(vm.toNumber(a[i]))); };
    // The corner is the x and y given, and the far edges come from the absolute size: x 10.7 with
    // width -50.2 gives xMin 10 and xMax 60. The geometry is converted before the name and depth,
    // which matters if an argument's conversion runs script code.
    Rect r{whole(2), whole(3), 0, 0};
    r.xMax = r.xMin + std::fabs(whole(4));
    r.yMax = r.yMin + std::fabs(whole(5));
    Clip* made = c->createTextField(vm.toString(a[0]), toInt32(vm.toNumber(a[1])), r);
    // the method returns the new field from SWF 8 on; before it returns nothing
    return made && vm.swfVersion() >= 8 ? Value(vm.objectFor(made)) : Value();
}

Value mcGetDepth(Vm& vm, const Value& s, const Args&) {
    Clip* c = self(vm, s);
    return c ? Value(static_cast<double>(c->depth())) : Value();
}

// The argument is tried as a clip, then as a path from this clip, and last as a depth. The string
// "5" therefore means a clip of that name if there is one, and depth 5 otherwise.
Value mcSwapDepths(Vm& vm, const Value& s, const Args& a) {
    Clip* c = self(vm, s);
    if (!c) return Value();
    Clip* other = vm.clipOf(a[0]);
    if (!other && a[0].isString()) other = vm.resolveTarget(c, a[0].asString());
    if (other) {
        // Depths are places within one parent, so only two different clips with the same parent
        // trade places. A clip found elsewhere ends the call without effect and is not retried as
        // a number.
        if (other->parent() == c->parent() && other != c) c->swapDepths(other->depth());
    } else if (!a[0].isNullish()) {
        c->swapDepths(toInt32(vm.toNumber(a[0])));  // anything else is a number (NaN is 0)
    }
    return Value();
}

Value mcNextHighestDepth(Vm& vm, const Value& s, const Args&) {
    Clip* c = self(vm, s);
    return c ? Value(static_cast<double>(c->nextHighestDepth())) : Value();
}

// The argument is wrapped to a whole 32-bit depth, and an empty depth reads as undefined.
Value mcInstanceAtDepth(Vm& vm, const Value& s, const Args& a) {
    Clip* c = self(vm, s);
    if (!c) return Value();
    Clip* k = c->childAtDepth(toInt32(vm.toNumber(a[0])));
    if (!k) return Value();
    // A shape, static text or bitmap is not scriptable: it reads as the clip holding it.
    return Value(vm.objectFor(k->kind() == ClipKind::Other ? c : k));
}

// There are two forms, told apart by the argument count: two or more arguments test a point, with
// the third as a flag that is false when left out, and a single one tests against another clip. A
// NaN coordinate is a miss.
Value mcHitTest(Vm& vm, const Value& s, const Args& a) {
    Clip* c = self(vm, s);
    if (!c) return Value(false);
    if (a.size() >= 2) {
        double x = vm.toNumber(a[0]), y = vm.toNumber(a[1]);
        if (std::isnan(x) || std::isnan(y)) return Value(false);
        return Value(c->hitTestPoint(x, y, vm.toBoolean(a[2])));
    }
    // An empty path names no clip here (elsewhere it is the clip itself).
    Clip* other = vm.clipOf(a[0]);
    if (!other && a[0].isString() && !a[0].asString().empty()) other = vm.resolveTarget(c, a[0].asString());
    return Value(other ? c->hitTestClip(other) : false);
}

Value boundsObject(Vm& vm, const Rect& r) {
    Object* o = vm.newObject();
    vm.set(o, "xMin", Value(r.xMin));
    vm.set(o, "xMax", Value(r.xMax));
    vm.set(o, "yMin", Value(r.yMin));
    vm.set(o, "yMax", Value(r.yMax));
    return Value(o);
}

// Also installed as getRect. Without an argument the bounds are in the clip's own space; a[0] is
// converted to a path only if it was given and is no clip.
Value mcGetBounds(Vm& vm, const Value& s, const Args& a) {
    Clip* c = self(vm, s);
    if (!c) return Value();
    // Anything but a clip is a path from this clip, also undefined (the child named "undefined").
    Clip* space = a.size() ? vm.clipOf(a[0]) : c;
    if (!space) {
        Str path = vm.toString(a[0]);
        // An empty path is refused before it is resolved, since resolveTarget would take it as the
        // clip itself. Undefined then tells the script that no space was found.
        if (path.empty() || !(space = vm.resolveTarget(c, path))) return Value();
    }
    return boundsObject(vm, c->bounds(space));
}

// Converts the script's point object in place and returns undefined. Both x and y must be the
// object's own and already numbers: {x: "10", y: 5} is left untouched, with no conversion tried.
// Both are copied into a Point before either is written back, so the new x cannot influence y.
Value pointConvert(Vm& vm, const Value& s, const Args& a, bool toGlobal) {
    Clip* c = self(vm, s);
    Object* pt = a[0].asObject();
    if (!c || !pt) return Value();
    if (!hasOwn(vm, pt, "x") || !hasOwn(vm, pt, "y")) return Value();
    Value xv = vm.get(pt, "x"), yv = vm.get(pt, "y");
    if (!xv.isNumber() || !yv.isNumber()) return Value();
    Point p{xv.asNumber(), yv.asNumber()};
    Point r = toGlobal ? c->localToGlobal(p) : c->globalToLocal(p);
    vm.set(pt, "x", Value(r.x));
    vm.set(pt, "y", Value(r.y));
    return Value();
}
Value mcLocalToGlobal(Vm& vm, const Value& s, const Args& a) { return pointConvert(vm, s, a, true); }
Value mcGlobalToLocal(Vm& vm, const Value& s, const Args& a) { return pointConvert(vm, s, a, false); }

// Wraps to 32 bits and keeps the low 24, so 0x1FF0000 becomes 0xFF0000 and -1 becomes 0xFFFFFF.
uint32_t rgbOf(Vm& vm, const Value& v) { return toUint32(vm.toNumber(v)) & 0xFFFFFF; }
// Alpha in percent, held within 0 to 100: 150 gives 100 and -5 gives 0. Undefined has to be tested
// before the conversion, because as a number it would end up as 0 and a fill or line without an
// alpha argument would be invisible instead of opaque.
double alphaOf(Vm& vm, const Value& v) {
    if (v.isUndefined()) return 100;
    double a = vm.toNumber(v);
    return std::isnan(a) ? 0 : std::clamp(a, 0.0, 100.0);
}

Value mcBeginFill(Vm& vm, const Value& s, const Args& a) {
    Clip* c = self(vm, s);
    if (!c) return Value();
    // A call without a colour closes the current fill. Null is not undefined, so it goes on to be
    // converted as a colour.
    if (a[0].isUndefined()) {
        c->endFill();
        return Value();
    }
    c->beginFill(rgbOf(vm, a[0]), alphaOf(vm, a[1]));
    return Value();
}

// Copies an array-like object into a vector. Anything but an object gives an empty one, as does a
// NaN length, for which the loop test is false at once.
std::vector<Value> list(Vm& vm, const Value& v) {
    std::vector<Value> out;
    Object* o = v.asObject();
    if (!o) return out;
    double n = vm.toNumber(vm.get(o, "length"));
    // Length is an ordinary number that a script can set to anything, so the cap keeps a huge
    // value from turning into an endless loop.
    for (int i = 0; i < n && i < 1024; ++i) out.push_back(vm.get(o, Str(std::to_string(i))));
    return out;
}

// Collects the whole gradient into g first. Each early return comes before beginGradientFill, so a
// call with a wrong type, empty lists or no matrix object leaves the drawing as it was.
Value mcBeginGradientFill(Vm& vm, const Value& s, const Args& a) {
    Clip* c = self(vm, s);
    if (!c || a.size() < 5) return Value();
    GradientSpec g;
    Str type = vm.toString(a[0]);
    if (type != std::string_view("linear") && type != std::string_view("radial")) return Value();
    g.radial = type == std::string_view("radial");
    auto colors = list(vm, a[1]), alphas = list(vm, a[2]), ratios = list(vm, a[3]);
    // The three lists run in parallel, so the shortest decides: 4 colours, 4 alphas and 3 ratios
    // make 3 stops. More than 15 are cut off.
    size_t n = std::min({colors.size(), alphas.size(), ratios.size(), size_t(15)});
    if (n == 0) return Value();
    for (size_t i = 0; i < n; ++i) {
        g.colors.push_back(rgbOf(vm, colors[i]));
        g.alphas.push_back(alphaOf(vm, alphas[i]));
        g.ratios.push_back(std::clamp(clampToInt(vm.toNumber(ratios[i])), 0, 255));
    }
    Object* m = a[4].asObject();
    if (!m) return Value();
    if (vm.toString(vm.get(m, "matrixType")) == std::string_view("box")) {
        double x = vm.toNumber(vm.get(m, "x")), y = vm.toNumber(vm.get(m, "y"));
        double w = vm.toNumber(vm.get(m, "w")), h = vm.toNumber(vm.get(m, "h")),
               r = vm.toNumber(vm.get(m, "r"));
        // Rotation r is in radians. Slots 0 and 2 share sx and slots 1 and 3 share sy, so the
        // gradient is turned first and stretched to the box afterwards; the last two slots hold
        // the box's centre. With x 10, y 20, w 163.84, h 327.68 and r 0, the matrix is 0.1, 0, 0,
        // 0.2, 91.92, 183.84.
        double sx = w / 1638.4, sy = h / 1638.4;
        double cs = std::cos(r), sn = std::sin(r);
        double mm[6] = {cs * sx, sn * sy, -sn * sx, cs * sy, x + w / 2, y + h / 2};
        std::copy(mm, mm + 6, g.matrix);
    } else {
        // a 3x3 object {a, b, d, e, g, h}, or a flash.geom.Matrix
        const char *flat[6] = {"a", "b", "d", "e", "g", "h"}, *geom[6] = {"a", "b", "c", "d", "tx", "ty"};
        // Both forms fill the same six slots in order, but "d" is the third in one and the fourth
        // in the other. The names a, b and d occur in both, so the test looks for "tx", which the
        // flat form lacks.
        const char* const* keys = vm.hasProperty(m, "tx") ? geom : flat;
        for (int i = 0; i < 6; ++i) g.matrix[i] = vm.toNumber(vm.get(m, keys[i]));
    }
    Str spread = vm.toString(a[5]);
    // Any other text, including that of a missing argument, selects 0.
    g.spread = spread == std::string_view("reflect") ? 1 : spread == std::string_view("repeat") ? 2 : 0;
    g.linearRgb = vm.toString(a[6]) == std::string_view("linearRGB");
    // Set only when given, so that GradientSpec's own default stands otherwise.
    if (a.size() > 7) g.focal = vm.toNumber(a[7]);
    c->beginGradientFill(g);
    return Value();
}

Value mcLineStyle(Vm& vm, const Value& s, const Args& a) {
    Clip* c = self(vm, s);
    if (!c) return Value();
    if (a[0].isUndefined()) {
        // 0 is a valid thickness, so a call without one passes -1, which the clamp below cannot
        // produce. That keeps "no line" apart from a line of width 0.
        c->lineStyle(-1, 0, 0);
        return Value();
    }
    double t = vm.toNumber(a[0]);
    c->lineStyle(std::isnan(t) ? 0 : std::clamp(t, 0.0, 255.0), rgbOf(vm, a[1]), alphaOf(vm, a[2]));
    return Value();
}

Value mcMoveTo(Vm& vm, const Value& s, const Args& a) {
    // With fewer than two arguments nothing happens; the missing coordinate is not taken as 0.
    // lineTo does the same, and curveTo needs all four.
    if (Clip* c = self(vm, s); c && a.size() >= 2) c->moveTo(vm.toNumber(a[0]), vm.toNumber(a[1]));
    return Value();
}
Value mcLineTo(Vm& vm, const Value& s, const Args& a) {
    if (Clip* c = self(vm, s); c && a.size() >= 2) c->lineTo(vm.toNumber(a[0]), vm.toNumber(a[1]));
    return Value();
}
Value mcCurveTo(Vm& vm, const Value& s, const Args& a) {
    if (Clip* c = self(vm, s); c && a.size() >= 4)
        c->curveTo(vm.toNumber(a[0]), vm.toNumber(a[1]), vm.toNumber(a[2]), vm.toNumber(a[3]));
    return Value();
}
Value mcEndFill(Vm& vm, const Value& s, const Args&) {
    if (Clip* c = self(vm, s)) c->endFill();
    return Value();
}
Value mcClear(Vm& vm, const Value& s, const Args&) {
    if (Clip* c = self(vm, s)) c->clearDrawing();
    return Value();
}

Value mcStartDrag(Vm& vm, const Value& s, const Args& a) {
    Clip* c = self(vm, s);
    if (!c) return Value();
    bool lock = vm.toBoolean(a[0]);
    // The limits count only as a full set of four after the lock flag. With fewer arguments the
    // drag has none, and those that were given are ignored.
    if (a.size() >= 5) {
        // This rectangle lives on the stack, so the pointer passed to the host is valid only
        // during the call.
        Rect r{vm.toNumber(a[1]), vm.toNumber(a[2]), vm.toNumber(a[3]), vm.toNumber(a[4])};
        vm.host().startDrag(c, lock, &r);
    } else {
        vm.host().startDrag(c, lock, nullptr);
    }
    return Value();
}
// The receiver plays no part: calling it on one clip also ends the drag of another.
Value mcStopDrag(Vm& vm, const Value&, const Args&) {
    vm.host().stopDrag();
    return Value();
}

// setMask(null or undefined) takes the mask off; a clip, or a path from the running script's
// timeline, sets it. Nothing is changed when the argument names no clip.
Value mcSetMask(Vm& vm, const Value& s, const Args& a) {
    Clip* c = self(vm, s);
    if (!c || a.size() == 0) return Value();
    Clip* m = nullptr;
    if (!a[0].isNullish()) {
        m = vm.clipOf(a[0]);
        // An object that is no clip is not turned into a path; it gives false like a path that
        // finds nothing. Undefined is the answer only without a receiver or an argument.
        if (!m && !a[0].isObject()) m = pathFromScript(vm, vm.toString(a[0]));
        if (!m) return Value(false);
    }
    c->setMask(m);
    return Value(true);
}

Value mcGetURL(Vm& vm, const Value& s, const Args& a) {
    Str url = vm.toString(a[0]);
    std::string_view u = url.view();
    // "fscommand:" is ten characters long and is compared without regard to case, so
    // "FSCommand:quit" sends the command "quit" to the host, with the window argument as its
    // parameter. The cast to unsigned char is needed because tolower is undefined for negative
    // char values.
    if (u.size() >= 10) {
        std::string head(u.substr(0, 10));
        for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (head == "fscommand:") {
            vm.host().fscommand(Str(u.substr(10)), vm.toString(a[1]));
            return Value();
        }
    }
    UrlMethod method = UrlMethod::None;
    // A missing or unknown method matches neither word and stays None, in which case no variables
    // are gathered.
    std::string m = vm.toString(a[2]).str();
    for (char& ch : m) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (m == "GET") method = UrlMethod::Get;
    if (m == "POST") method = UrlMethod::Post;
    std::vector<std::pair<Str, Str>> vars;
    if (method != UrlMethod::None) {
        if (Object* o = s.asObject())
            for (const Str& k : vm.enumerableKeys(o)) {
                Value v = vm.get(o, k);
                // Members holding objects are left out, so the request carries plain values only.
                if (!v.isObject()) vars.emplace_back(k, vm.toString(v));
            }
    }
    // A missing window has to become an empty string here, or its conversion could yield the text
    // "undefined" as a window name.
    vm.host().getURL(url, normalizeWindow(a[1].isUndefined() ? Str() : vm.toString(a[1])), method, vars);
    return Value();
}

Value mcSwfVersion(Vm& vm, const Value& s, const Args&) {
    Clip* c = self(vm, s);
    return c ? Value(static_cast<double>(c->swfVersion())) : Value(-1);
}

// Serves both getBytesLoaded and getBytesTotal, so the two agree and a movie that waits for them
// to match goes on at once. A clip without a byte count reads 0, and a receiver that is no clip
// reads NaN.
Value mcBytes(Vm& vm, const Value& s, const Args&) {
    Clip* c = self(vm, s);
    Value out;
    if (c && c->getNative("_bytes", out)) return out;
    return Value(c ? 0.0 : NAN);
}

// Color

// The clip of a Color: its target, a clip or a path from the running script's timeline.
Clip* colorTarget(Vm& vm, const Value& s) {
    Object* o = s.asObject();
    if (!o) return nullptr;
    // The target is looked up again on each call, not fixed by the constructor. A Color made from
    // a path therefore acts on whatever clip the path names at that moment.
    Value t = vm.get(o, "target");
    if (Clip* c = vm.clipOf(t)) return c;
    return t.isString() ? pathFromScript(vm, t.asString()) : nullptr;
}

Value colorCtor(Vm& vm, const Value& s, const Args& a) {
    if (Object* o = s.asObject()) vm.define(o, "target", a[0], DontEnum);
    return Value();
}

Value colorSetRGB(Vm& vm, const Value& s, const Args& a) {
    Clip* c = colorTarget(vm, s);
    if (!c) return Value();
    uint32_t rgb = toUint32(vm.toNumber(a[0]));
    // Zero multipliers remove the clip's own colours and the offsets put in the new one: 0x3366CC
    // gives offsets 51, 102 and 204. Starting from the current transform keeps its alpha part.
    ColorXform x = c->colorTransform();
    x.rm = x.gm = x.bm = 0;
    x.ra = (rgb >> 16) & 0xFF;
    x.ga = (rgb >> 8) & 0xFF;
    x.ba = rgb & 0xFF;
    c->setColorTransform(x);
    return Value();
}

Value colorGetRGB(Vm& vm, const Value& s, const Args&) {
    Clip* c = colorTarget(vm, s);
    if (!c) return Value();
    ColorXform x = c->colorTransform();
    // the offsets combined as signed 32-bit numbers, as the player does
    uint32_t r = static_cast<uint32_t>(clampToInt(x.ra)), g = static_cast<uint32_t>(clampToInt(x.ga));
    // Only the offsets are read, so colour multipliers don't show in the result. Offsets 51, 102
    // and 204 give 0x3366CC, or 3368652. A negative blue offset sets the high bits too: with -1
    // the result is -1 whatever red and green are. The shifts are done unsigned because shifting a
    // negative signed value left was undefined before C++20.
    int32_t rg = static_cast<int32_t>((r << 16) | (g << 8));
    return Value(static_cast<double>(rg | clampToInt(x.ba)));
}

// Changes just the components that the object itself has; the rest keep their current values, so
// {rb: 50} moves only the red offset.
Value colorSetTransform(Vm& vm, const Value& s, const Args& a) {
    Clip* c = colorTarget(vm, s);
    Object* t = a[0].asObject();
    if (!c || !t) return Value();
    ColorXform x = c->colorTransform();
    // the player keeps multipliers as 8.8 fixed point and offsets as 16-bit integers
    auto mult = [&](const char* name, double& dst) {
        // The script gives percent. 50 becomes 128 and is stored as 0.5; 33 becomes 84.48, is cut
        // to 84 and is stored as 0.328125, so getTransform later answers 32.8125.
        if (hasOwn(vm, t, name))
            dst = static_cast<int16_t>(toInt32(vm.toNumber(vm.get(t, name)) * 2.56)) / 256.0;
    };
    auto offset = [&](const char* name, double& dst) {
        // The cast to 16 bits wraps and does not clamp: an offset of 40000 becomes -25536.
        if (hasOwn(vm, t, name)) dst = static_cast<int16_t>(toInt32(vm.toNumber(vm.get(t, name))));
    };
    // The names cross over: the script's "ra" is the red multiplier and goes to rm, while its "rb"
    // is the red offset and goes to the field called ra. The same holds for the other three
    // channels and, in reverse, in colorGetTransform.
    mult("ra", x.rm);
    mult("ga", x.gm);
    mult("ba", x.bm);
    mult("aa", x.am);
    offset("rb", x.ra);
    offset("gb", x.ga);
    offset("bb", x.ba);
    offset("ab", x.aa);
    c->setColorTransform(x);
    return Value();
}

Value colorGetTransform(Vm& vm, const Value& s, const Args&) {
    Clip* c = colorTarget(vm, s);
    if (!c) return Value();
    ColorXform x = c->colorTransform();
    Object* o = vm.newObject();
    vm.set(o, "ra", Value(x.rm * 100));
    vm.set(o, "rb", Value(x.ra));
    vm.set(o, "ga", Value(x.gm * 100));
    vm.set(o, "gb", Value(x.ga));
    vm.set(o, "ba", Value(x.bm * 100));
    vm.set(o, "bb", Value(x.ba));
    vm.set(o, "aa", Value(x.am * 100));
    vm.set(o, "ab", Value(x.aa));
    return Value(o);
}

// Key, Mouse, Stage

Value keyIsDown(Vm& vm, const Value&, const Args& a) {
    return Value(vm.host().isKeyDown(toInt32(vm.toNumber(a[0]))));
}
Value keyIsToggled(Vm& vm, const Value&, const Args& a) {
    return Value(vm.host().isKeyToggled(toInt32(vm.toNumber(a[0]))));
}
Value keyGetCode(Vm& vm, const Value&, const Args&) { return Value(vm.host().lastKeyCode()); }
Value keyGetAscii(Vm& vm, const Value&, const Args&) { return Value(vm.host().lastKeyAscii()); }
Value mouseShow(Vm& vm, const Value&, const Args&) {
    vm.host().setMouseVisible(true);
    return Value(1);
}
Value mouseHide(Vm& vm, const Value&, const Args&) {
    vm.host().setMouseVisible(false);
    return Value(1);
}
// Without focus the answer is null, not undefined; with it, the path of the clip as text.
Value selectionGetFocus(Vm& vm, const Value&, const Args&) {
    Clip* c = vm.host().focus();
    return c ? Value(vm.targetPath(c)) : Value::null();
}

Value selectionSetFocus(Vm& vm, const Value&, const Args& a) {
    Clip* c = vm.clipOf(a[0]);
    if (!c && a[0].isString()) {
        // a path is read from the timeline of the running code
        const Frame* f = vm.interpreter().current;
        // The frame's target comes before its base clip here, whereas pathFromScript looks at the
        // base clip alone. The two can therefore read the same path differently.
        Clip* base = f ? (f->target ? f->target : f->baseClip) : vm.host().level(0);
        c = vm.resolveTarget(base, a[0].asString());
    }
    // Null and undefined go through with a null clip, which asks the host to take the focus away.
    // Anything else that names no clip gives false and leaves the focus alone.
    if (!c && !a[0].isNullish()) return Value(false);
    return Value(vm.host().setFocus(c));
}

Value stageWidth(Vm& vm, const Value&, const Args&) { return Value(vm.host().stageWidth()); }
Value stageHeight(Vm& vm, const Value&, const Args&) { return Value(vm.host().stageHeight()); }
Value stageScaleMode(Vm& vm, const Value&, const Args&) { return Value(vm.host().stageScaleMode()); }
Value stageSetScaleMode(Vm& vm, const Value&, const Args& a) {
    vm.host().setStageScaleMode(vm.toString(a[0]));
    return Value();
}
Value stageAlign(Vm& vm, const Value&, const Args&) { return Value(vm.host().stageAlign()); }
Value stageSetAlign(Vm& vm, const Value&, const Args& a) {
    vm.host().setStageAlign(vm.toString(a[0]));
    return Value();
}
// showMenu is kept here as the movie set it; the host is told.
Value stageShowMenu(Vm& vm, const Value&, const Args&) { return Value(vm.builtins().showMenu); }
Value stageSetShowMenu(Vm& vm, const Value&, const Args& a) {
    vm.builtins().showMenu = vm.toBoolean(a[0]);
    vm.host().setStageShowMenu(vm.builtins().showMenu);
    return Value();
}
// Full screen needs the user's click, so a movie only ever reads "normal".
Value stageDisplayState(Vm&, const Value&, const Args&) { return Value("normal"); }
// Swallows an assignment to a property that a movie may only read. It also serves as a do-nothing
// method for Selection.setSelection.
Value readOnlySetter(Vm&, const Value&, const Args&) { return Value(); }

// The Stage's properties are enumerable (for-in lists them), not deletable.
void accessor(Vm& vm, Object* o, const Str& name, NativeFn get, NativeFn set) {
    // An existing property is turned into an accessor in place; a new one is inserted only when
    // the name is not there yet.
    Property* p = o->props().find(name, vm.caseSensitive());
    if (!p) p = &o->props().insert(name);
    p->getter = vm.newNative(get);
    p->setter = vm.newNative(set);
    p->flags = DontDelete;
}

// The selection of the focused text field: -1 for all three without focus. The player keeps
// no caret of its own, so a focused field reads as selected from its start.
Value selectionIndex(Vm& vm, const Value&, const Args&) { return Value(vm.host().focus() ? 0 : -1); }

}  // namespace

void Builtins::installMovieClip() {
    movieClipProto = vm.newObject();
    ctor("MovieClip", nullptr, movieClipProto, false);
    // The SWF version from which a movie sees each method (the player hides newer ones from
    // older movies): depths, masks, empty clips and drawing came with 6, the depth queries with
    // 7, getRect with 8.
    struct {
        const char* name;
        NativeFn fn;
        uint8_t since;
    } methods[] = {
        {"play", mcPlay, 0},
        {"stop", mcStop, 0},
        {"gotoAndPlay", mcGotoAndPlay, 0},
        {"gotoAndStop", mcGotoAndStop, 0},
        {"nextFrame", mcNextFrame, 0},
        {"prevFrame", mcPrevFrame, 0},
        {"attachMovie", mcAttachMovie, 0},
        {"duplicateMovieClip", mcDuplicate, 0},
        {"removeMovieClip", mcRemove, 0},
        {"createEmptyMovieClip", mcCreateEmpty, 6},
        {"createTextField", mcCreateTextField, 0},
        {"getDepth", mcGetDepth, 6},
        {"swapDepths", mcSwapDepths, 0},
        {"getNextHighestDepth", mcNextHighestDepth, 7},
        {"getInstanceAtDepth", mcInstanceAtDepth, 7},
        {"hitTest", mcHitTest, 0},
        {"getBounds", mcGetBounds, 0},
        {"getRect", mcGetBounds, 8},
        {"localToGlobal", mcLocalToGlobal, 0},
        {"globalToLocal", mcGlobalToLocal, 0},
        {"beginFill", mcBeginFill, 6},
        {"beginGradientFill", mcBeginGradientFill, 6},
        {"lineStyle", mcLineStyle, 6},
        {"moveTo", mcMoveTo, 6},
        {"lineTo", mcLineTo, 6},
        {"curveTo", mcCurveTo, 6},
        {"endFill", mcEndFill, 6},
        {"clear", mcClear, 6},
        {"startDrag", mcStartDrag, 0},
        {"stopDrag", mcStopDrag, 0},
        {"setMask", mcSetMask, 6},
        {"getURL", mcGetURL, 0},
        {"getSWFVersion", mcSwfVersion, 0},
        {"getBytesLoaded", mcBytes, 0},
        {"getBytesTotal", mcBytes, 0},
    };
    // The version is compared once, at installation. A method that is too new is not put on the
    // prototype at all, so an older movie finds nothing under that name and can use it for its
    // own.
    for (auto& m : methods)
        if (vm.swfVersion() >= m.since) vm.method(movieClipProto, m.name, m.fn);
    vm.define(movieClipProto, "enabled", Value(true), DontEnum);
    vm.define(movieClipProto, "useHandCursor", Value(true), DontEnum);

    buttonProto = vm.newObject();
    ctor("Button", nullptr, buttonProto, false);
    vm.method(buttonProto, "getDepth", mcGetDepth);
    vm.set(buttonProto, "enabled", Value(true));  // for-in lists it
    vm.define(buttonProto, "useHandCursor", Value(true), DontEnum);
    textFieldProto = vm.newObject();
    ctor("TextField", nullptr, textFieldProto, false);
    // The MovieClip natives work here unchanged, because they find their clip through self() and
    // don't ask what kind it is.
    vm.method(textFieldProto, "getDepth", mcGetDepth);
    vm.method(textFieldProto, "removeTextField", mcRemove);
    vm.method(textFieldProto, "swapDepths", mcSwapDepths);

    Object* colorProto = vm.newObject();
    ctor("Color", colorCtor, colorProto, false);
    vm.method(colorProto, "setRGB", colorSetRGB);
    vm.method(colorProto, "getRGB", colorGetRGB);
    vm.method(colorProto, "setTransform", colorSetTransform);
    vm.method(colorProto, "getTransform", colorGetTransform);
}

void Builtins::installInput() {
    Object* g = vm.global();
    Object* key = vm.newObject();
    vm.define(g, "Key", Value(key), DontEnum);
    makeBroadcaster(key);
    vm.method(key, "isDown", keyIsDown);
    vm.method(key, "isToggled", keyIsToggled);
    vm.method(key, "getCode", keyGetCode);
    vm.method(key, "getAscii", keyGetAscii);
    struct {
        const char* name;
        int code;
    } keys[] = {
        {"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40},
        {"END", 35},      {"ENTER", 13},    {"ESCAPE", 27},  {"HOME", 36},      {"INSERT", 45},
        {"LEFT", 37},     {"PGDN", 34},     {"PGUP", 33},    {"RIGHT", 39},     {"SHIFT", 16},
        {"SPACE", 32},    {"TAB", 9},       {"UP", 38},      {"ALT", 18},
    };
    // These are the numbers that isDown takes, so isDown(Key.LEFT) asks the host about 37. The
    // flags keep a movie from overwriting or deleting a constant that its other scripts rely on.
    for (auto& k : keys) vm.define(key, k.name, Value(k.code), DontEnum | DontDelete | ReadOnly);

    Object* mouse = vm.newObject();
    vm.define(g, "Mouse", Value(mouse), DontEnum);
    makeBroadcaster(mouse);
    vm.method(mouse, "show", mouseShow);
    vm.method(mouse, "hide", mouseHide);

    Object* selection = vm.newObject();
    vm.define(g, "Selection", Value(selection), DontEnum);
    makeBroadcaster(selection);
    vm.method(selection, "getFocus", selectionGetFocus);
    vm.method(selection, "setFocus", selectionSetFocus);
    vm.method(selection, "getBeginIndex", selectionIndex);
    vm.method(selection, "getEndIndex", selectionIndex);
    vm.method(selection, "getCaretIndex", selectionIndex);
    vm.method(selection, "setSelection", readOnlySetter);

    Object* stage = vm.newObject();
    vm.define(g, "Stage", Value(stage), DontEnum);
    makeBroadcaster(stage);
    // The setter does nothing, so assigning to Stage.width is ignored without an error, and the
    // next read asks the host again.
    accessor(vm, stage, "width", stageWidth, readOnlySetter);
    accessor(vm, stage, "height", stageHeight, readOnlySetter);
    accessor(vm, stage, "scaleMode", stageScaleMode, stageSetScaleMode);
    accessor(vm, stage, "align", stageAlign, stageSetAlign);
    accessor(vm, stage, "showMenu", stageShowMenu, stageSetShowMenu);
    accessor(vm, stage, "displayState", stageDisplayState, readOnlySetter);
}

}  // namespace avm1
