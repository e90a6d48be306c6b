// String, Number, Boolean and Math.
#include <algorithm>
#include <cmath>

#include "builtins.h"
#include "interpreter.h"

namespace avm1 {

namespace {

std::u16string units(Vm& vm, const Value& self) {
    if (Object* o = self.asObject(); o && o->kind() == ObjectKind::String) return toUtf16(vm.toString(o->primitive).view());
    return toUtf16(vm.toString(self).view());
}
Value str(const std::u16string& s) { return Value(Str(toUtf8(s))); }

// Positions and lengths are 32-bit integers (they wrap); an absent one takes `dflt`.
double intArg(Vm& vm, const Value& v, double dflt) {
    if (v.isUndefined()) return dflt;
    return toInt32(vm.toNumber(v));
}

Value stringCtor(Vm& vm, const Value&, const Args& a) {
    Object* proto = vm.builtins().takeConstruct();
    Str s = a.size() ? vm.toString(a[0]) : Str();
    if (!proto) return Value(s);
    Object* o = vm.toObject(Value(s));
    o->setProto(proto);
    return Value(o);
}

Value sToString(Vm& vm, const Value& self, const Args&) {
    if (Object* o = self.asObject(); o && o->kind() == ObjectKind::String) return o->primitive;
    return Value(vm.toString(self));
}

Value sCharAt(Vm& vm, const Value& self, const Args& a) {
    std::u16string s = units(vm, self);
    double i = toInt32(vm.toNumber(a[0]));
    if (i < 0 || i >= static_cast<double>(s.size())) return Value(Str());
    return str(s.substr(static_cast<size_t>(i), 1));
}

Value sCharCodeAt(Vm& vm, const Value& self, const Args& a) {
    std::u16string s = units(vm, self);
    double i = toInt32(vm.toNumber(a[0]));
    if (i < 0 || i >= static_cast<double>(s.size())) return Value(NAN);
    return Value(static_cast<double>(s[static_cast<size_t>(i)]));
}

Value sConcat(Vm& vm, const Value& self, const Args& a) {
    std::string s = vm.toString(self.isObject() && self.asObject()->kind() == ObjectKind::String ? self.asObject()->primitive : self).str();
    for (size_t i = 0; i < a.size(); ++i) {
        s += vm.toString(a[i]).view();
        vm.interpreter().checkTextSize(s.size());
    }
    return Value(s);
}

Value sIndexOf(Vm& vm, const Value& self, const Args& a) {
    if (a.size() == 0) return Value();
    std::u16string s = units(vm, self), needle = toUtf16(vm.toString(a[0]).view());
    double from = std::max(0.0, static_cast<double>(toInt32(vm.toNumber(a[1]))));
    if (from > static_cast<double>(s.size())) return Value(-1);
    size_t p = s.find(needle, static_cast<size_t>(from));
    return Value(p == std::u16string::npos ? -1.0 : static_cast<double>(p));
}

Value sLastIndexOf(Vm& vm, const Value& self, const Args& a) {
    if (a.size() == 0) return Value();
    std::u16string s = units(vm, self), needle = toUtf16(vm.toString(a[0]).view());
    double from = intArg(vm, a[1], static_cast<double>(s.size()));
    if (from < 0) return Value(-1);
    size_t p = s.rfind(needle, static_cast<size_t>(std::min(from, 1e9)));
    return Value(p == std::u16string::npos ? -1.0 : static_cast<double>(p));
}

Value sSlice(Vm& vm, const Value& self, const Args& a) {
    if (a.size() == 0) return Value();
    std::u16string s = units(vm, self);
    double len = static_cast<double>(s.size());
    double b = intArg(vm, a[0], 0), e = intArg(vm, a[1], len);
    if (b < 0) b = std::max(0.0, len + b);
    if (e < 0) e = std::max(0.0, len + e);
    b = std::min(b, len);
    e = std::min(e, len);
    if (e <= b) return Value(Str());
    return str(s.substr(static_cast<size_t>(b), static_cast<size_t>(e - b)));
}

Value sSubstring(Vm& vm, const Value& self, const Args& a) {
    if (a.size() == 0) return Value();
    std::u16string s = units(vm, self);
    double len = static_cast<double>(s.size());
    double b = std::clamp(intArg(vm, a[0], 0), 0.0, len), e = std::clamp(intArg(vm, a[1], len), 0.0, len);
    if (b > e) std::swap(b, e);
    return str(s.substr(static_cast<size_t>(b), static_cast<size_t>(e - b)));
}

Value sSubstr(Vm& vm, const Value& self, const Args& a) {
    if (a.size() == 0) return Value();
    std::u16string s = units(vm, self);
    double len = static_cast<double>(s.size());
    double b = intArg(vm, a[0], 0);
    if (b < 0) b = std::max(0.0, len + b);
    b = std::min(b, len);
    double n = intArg(vm, a[1], len - b);
    if (n < 0) n = std::max(0.0, len - b + n);
    n = std::min(n, len - b);
    return str(s.substr(static_cast<size_t>(b), static_cast<size_t>(n)));
}

Value sSplit(Vm& vm, const Value& self, const Args& a) {
    std::u16string s = units(vm, self);
    std::vector<Value> parts;
    double limit = a[1].isUndefined() ? 1e18 : vm.toNumber(a[1]);
    if (a[0].isUndefined()) {
        parts.push_back(str(s));
    } else {
        std::u16string sep = toUtf16(vm.toString(a[0]).view());
        if (sep.empty()) {
            for (char16_t c : s) parts.push_back(str(std::u16string(1, c)));
        } else if (!s.empty() || vm.swfVersion() < 6) {
            size_t start = 0;
            while (true) {
                size_t p = s.find(sep, start);
                if (p == std::u16string::npos) { parts.push_back(str(s.substr(start))); break; }
                parts.push_back(str(s.substr(start, p - start)));
                start = p + sep.size();
            }
        }
    }
    if (limit >= 0 && limit < static_cast<double>(parts.size())) parts.resize(static_cast<size_t>(limit));
    return Value(vm.newArray(parts));
}

Value sToLower(Vm& vm, const Value& self, const Args&) {
    std::u16string s = units(vm, self);
    for (auto& c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<char16_t>(c + 32);
        else if (c >= 0x391 && c <= 0x3A9) c = static_cast<char16_t>(c + 32);
        else if (c >= 0x410 && c <= 0x42F) c = static_cast<char16_t>(c + 32);
    }
    return str(s);
}

Value sToUpper(Vm& vm, const Value& self, const Args&) {
    std::u16string s = units(vm, self);
    for (auto& c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = static_cast<char16_t>(c - 32);
        else if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) c = static_cast<char16_t>(c - 32);
        else if (c >= 0x430 && c <= 0x44F) c = static_cast<char16_t>(c - 32);
    }
    return str(s);
}

Value sFromCharCode(Vm& vm, const Value&, const Args& a) {
    std::u16string s;
    for (size_t i = 0; i < a.size(); ++i) {
        uint32_t c = toUint32(vm.toNumber(a[i])) & 0xFFFF;
        if (!c) break;  // a zero code ends the text
        s.push_back(static_cast<char16_t>(c));
    }
    return str(s);
}

// Number and Boolean

Value numberCtor(Vm& vm, const Value&, const Args& a) {
    Object* proto = vm.builtins().takeConstruct();
    double n = a.size() ? vm.toNumber(a[0]) : 0;
    if (!proto) return Value(n);
    Object* o = vm.toObject(Value(n));
    o->setProto(proto);
    return Value(o);
}

double numberOf(Vm& vm, const Value& self) {
    if (Object* o = self.asObject(); o && o->kind() == ObjectKind::Number) return vm.toNumber(o->primitive);
    if (self.isNumber()) return self.asNumber();
    return NAN;
}

Value nToString(Vm& vm, const Value& self, const Args& a) {
    double n = numberOf(vm, self);
    int radix = a[0].isUndefined() ? 10 : toInt32(vm.toNumber(a[0]));
    return Value(numberToRadix(n, radix));
}

Value nValueOf(Vm& vm, const Value& self, const Args&) { return Value(numberOf(vm, self)); }

Value booleanCtor(Vm& vm, const Value&, const Args& a) {
    Object* proto = vm.builtins().takeConstruct();
    bool b = a.size() ? vm.toBoolean(a[0]) : false;
    if (!proto) return a.size() ? Value(b) : Value();  // a bare Boolean() call gives undefined
    Object* o = vm.toObject(Value(b));
    o->setProto(proto);
    return Value(o);
}

Value boolOf(const Value& self) {
    if (Object* o = self.asObject(); o && o->kind() == ObjectKind::Boolean) return o->primitive;
    if (self.isBool()) return self;
    return Value();
}
Value bToString(Vm& vm, const Value& self, const Args&) {
    Value b = boolOf(self);
    return Value(b.isUndefined() ? Str() : vm.toString(b));
}
Value bValueOf(Vm&, const Value& self, const Args&) { return boolOf(self); }

// Math

#define MATH1(name, expr) \
    Value name(Vm& vm, const Value&, const Args& a) { double x = vm.toNumber(a[0]); return Value(expr); }
MATH1(mAbs, std::fabs(x))
MATH1(mAcos, std::acos(x))
MATH1(mAsin, std::asin(x))
MATH1(mAtan, std::atan(x))
MATH1(mCeil, std::ceil(x))
MATH1(mCos, std::cos(x))
MATH1(mExp, std::exp(x))
MATH1(mFloor, std::floor(x))
MATH1(mLog, std::log(x))
MATH1(mRound, std::floor(x + 0.5))
MATH1(mSin, std::sin(x))
MATH1(mSqrt, std::sqrt(x))
MATH1(mTan, std::tan(x))
#undef MATH1

Value mAtan2(Vm& vm, const Value&, const Args& a) { return Value(std::atan2(vm.toNumber(a[0]), vm.toNumber(a[1]))); }
Value mPow(Vm& vm, const Value&, const Args& a) { return Value(std::pow(vm.toNumber(a[0]), vm.toNumber(a[1]))); }
Value mMax(Vm& vm, const Value&, const Args& a) {
    if (a.size() == 0) return Value(-INFINITY);
    double r = -INFINITY;
    for (size_t i = 0; i < a.size(); ++i) {
        double x = vm.toNumber(a[i]);
        if (std::isnan(x)) return Value(NAN);
        r = std::max(r, x);
    }
    return Value(r);
}
Value mMin(Vm& vm, const Value&, const Args& a) {
    if (a.size() == 0) return Value(INFINITY);
    double r = INFINITY;
    for (size_t i = 0; i < a.size(); ++i) {
        double x = vm.toNumber(a[i]);
        if (std::isnan(x)) return Value(NAN);
        r = std::min(r, x);
    }
    return Value(r);
}
Value mRandom(Vm& vm, const Value&, const Args&) { return Value(vm.random()); }

}  // namespace

void Builtins::installString() {
    stringProto = vm.newObject();
    Function* c = ctor("String", stringCtor, stringProto, true);
    struct { const char* name; NativeFn fn; } methods[] = {
        {"toString", sToString}, {"valueOf", sToString}, {"charAt", sCharAt}, {"charCodeAt", sCharCodeAt},
        {"concat", sConcat}, {"indexOf", sIndexOf}, {"lastIndexOf", sLastIndexOf}, {"slice", sSlice},
        {"substring", sSubstring}, {"substr", sSubstr}, {"split", sSplit}, {"toLowerCase", sToLower},
        {"toUpperCase", sToUpper},
    };
    for (auto& m : methods) vm.method(stringProto, m.name, m.fn);
    vm.method(c, "fromCharCode", sFromCharCode);
}

void Builtins::installNumberBoolean() {
    numberProto = vm.newObject();
    Function* n = ctor("Number", numberCtor, numberProto, true);
    vm.method(numberProto, "toString", nToString);
    vm.method(numberProto, "valueOf", nValueOf);
    const uint16_t k = DontEnum | DontDelete | ReadOnly;
    vm.define(n, "MAX_VALUE", Value(1.7976931348623157e308), k);
    vm.define(n, "MIN_VALUE", Value(5e-324), k);
    vm.define(n, "NaN", Value(NAN), k);
    vm.define(n, "POSITIVE_INFINITY", Value(INFINITY), k);
    vm.define(n, "NEGATIVE_INFINITY", Value(-INFINITY), k);
    booleanProto = vm.newObject();
    ctor("Boolean", booleanCtor, booleanProto, true);
    vm.method(booleanProto, "toString", bToString);
    vm.method(booleanProto, "valueOf", bValueOf);
}

void Builtins::installMath() {
    Object* m = vm.newObject();
    vm.define(vm.global(), "Math", Value(m), DontEnum);
    struct { const char* name; NativeFn fn; } methods[] = {
        {"abs", mAbs}, {"acos", mAcos}, {"asin", mAsin}, {"atan", mAtan}, {"atan2", mAtan2},
        {"ceil", mCeil}, {"cos", mCos}, {"exp", mExp}, {"floor", mFloor}, {"log", mLog},
        {"max", mMax}, {"min", mMin}, {"pow", mPow}, {"random", mRandom}, {"round", mRound},
        {"sin", mSin}, {"sqrt", mSqrt}, {"tan", mTan},
    };
    for (auto& f : methods) vm.method(m, f.name, f.fn);
    numbered(200, {mAbs, mMin, mMax, mSin, mCos, mAtan2, mTan, mExp, mLog, mSqrt, mRound, mRandom, mFloor, mCeil,
                   mAtan, mAsin, mAcos, mPow});
    const uint16_t k = DontEnum | DontDelete | ReadOnly;
    vm.define(m, "E", Value(2.718281828459045), k);
    vm.define(m, "LN10", Value(2.302585092994046), k);
    vm.define(m, "LN2", Value(0.6931471805599453), k);
    vm.define(m, "LOG10E", Value(0.4342944819032518), k);
    vm.define(m, "LOG2E", Value(1.4426950408889634), k);
    vm.define(m, "PI", Value(3.141592653589793), k);
    vm.define(m, "SQRT1_2", Value(0.7071067811865476), k);
    vm.define(m, "SQRT2", Value(1.4142135623730951), k);
}

}  // namespace avm1
