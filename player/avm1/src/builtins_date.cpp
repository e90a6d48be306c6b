// Date: time values in milliseconds since 1970 UTC; local time through the host's offset.
#include <cmath>
#include <cstdio>

#include "builtins.h"
#include "ecma/date.h"
#include "interpreter.h"

namespace avm1 {

namespace {
using ecma::timeClip;

// A field argument: a missing one is NaN, a given one converts as the version does.
double field(Vm& vm, const Args& a, size_t i) { return i < a.size() ? vm.toNumber(a[i]) : NAN; }

// Two-digit years (0 to 99) are 1900 to 1999.
double fullYear(double y) { return y >= 0 && y < 100 ? 1900 + std::trunc(y) : y; }

// The offset is asked of the host for a given moment instead of being read once, so it can differ
// between two dates, as it does across a daylight saving change.
double toLocal(Vm& vm, double utc) {
    return ecma::toLocalTime(utc, [&](double t) { return vm.host().localOffsetMinutes(t); });
}
double toUtc(Vm& vm, double local) {
    return ecma::toUtcTime(local, [&](double t) { return vm.host().localOffsetMinutes(t); });
}

// Null for a primitive as well as for an object of another kind, so one test of the result guards
// a method before it touches `primitive`.
Object* dateObj(const Value& self) {
    Object* o = self.asObject();
    return o && o->kind() == ObjectKind::Date ? o : nullptr;
}
// NaN stands both for an invalid date and for a this that is not a Date; a caller that must tell
// them apart checks dateObj first.
double timeOf(const Value& self) {
    Object* o = dateObj(self);
    return o && o->primitive.isNumber() ? o->primitive.asNumber() : NAN;
}

// Declared ahead because the constructor, when called as a plain function, returns this text.
Value dToString(Vm& vm, const Value& self, const Args&);

// new Date(), (ms), (year, month[, date, hours, minutes, seconds, ms]) in local time; Date(...)
// called as a function is the current time as text, whatever the arguments.
Value dateCtor(Vm& vm, const Value&, const Args& a) {
    // Set only under `new`, so null means a plain call. Taking it also clears it, which keeps it
    // from being picked up by a later call.
    Object* proto = vm.builtins().takeConstruct();
    double t;
    if (a.size() == 0 || !proto) {
        t = std::floor(vm.host().nowUtcMs());
    } else if (a.size() == 1) {
        // A lone number is a time value, never a year: new Date(99) is 99 ms after the start of
        // 1970, not 1999.
        t = vm.toNumber(a[0]);
    } else {
        // Fields not given start at 0 except the date, which counts from 1. So new Date(99, 11) is
        // 1 December 1999, 00:00 local time; arguments past the seventh are ignored.
        double f[7] = {0, 0, 1, 0, 0, 0, 0};
        for (size_t i = 0; i < 7 && i < a.size(); ++i) f[i] = vm.toNumber(a[i]);
        t = toUtc(vm, ecma::makeDateTime(fullYear(f[0]), f[1], f[2], f[3], f[4], f[5], f[6]));
    }
    // A plain call has no prototype from `new`, but still needs a Date object for dToString to
    // format, so it borrows the built-in one.
    Object* o = vm.heap().make<Object>(proto ? proto : vm.builtins().dateProto, ObjectKind::Date);
    o->primitive = Value(timeClip(t));
    if (!proto) return dToString(vm, Value(o), Args{});
    return Value(o);
}

// The getters and setters give undefined for a this that is not a Date.
template <int Field, bool Utc>
Value getPart(Vm& vm, const Value& self, const Args&) {
    // Two different failures: undefined when this is not a Date, NaN when it is one holding an
    // invalid time.
    if (!dateObj(self)) return Value();
    double t = timeOf(self);
    if (std::isnan(t)) return Value(NAN);
    ecma::DateFields p = ecma::splitTime(Utc ? t : toLocal(vm, t));
    // Field indexes this list, so its order must match the numbers in installDate's table. The
    // last entry is getYear's: 2024 gives 124.
    double v[] = {p.year, p.month, p.date, p.hours, p.minutes, p.seconds, p.ms, p.weekDay, p.year - 1900};
    return Value(v[Field]);
}

Value dGetTime(Vm&, const Value& self, const Args&) { return dateObj(self) ? Value(timeOf(self)) : Value(); }
// The sign is turned round: the host counts minutes ahead of UTC, the script expects minutes
// behind it, so an offset of 120 returns -120.
Value dTimezoneOffset(Vm& vm, const Value& self, const Args&) {
    double t = timeOf(self);
    return Value(-vm.host().localOffsetMinutes(std::isnan(t) ? 0 : t));
}
Value dSetTime(Vm& vm, const Value& self, const Args& a) {
    Object* o = dateObj(self);
    if (!o) return Value();
    // With no argument, field gives NaN and the date becomes invalid. The stored, clipped value is
    // what the script gets back.
    o->primitive = Value(timeClip(field(vm, a, 0)));
    return o->primitive;
}

// setX(field values...) from the field index on: the first is required (missing is NaN), the
// others default to the time's own. An invalid time stays invalid, except that setFullYear
// starts from time 0 (ECMA-262 15.9.5.40).
template <int First, bool Utc>
Value setParts(Vm& vm, const Value& self, const Args& a) {
    Object* o = dateObj(self);
    if (!o) return Value();
    double t = timeOf(self);
    // Must come before the split, so that the month, date and time not passed to setFullYear have
    // real values to keep.
    if (std::isnan(t) && First == 0) t = 0;
    ecma::DateFields p = ecma::splitTime(Utc ? t : toLocal(vm, t));
    double f[7] = {p.year, p.month, p.date, p.hours, p.minutes, p.seconds, p.ms};
    f[First] = field(vm, a, 0);
    // setHours(10, 30) has First 3: f[3] becomes 10 here above and f[4] becomes 30, while seconds
    // and milliseconds keep their values. The bound on First + i stops extra arguments from
    // writing past f.
    for (size_t i = 1; i < a.size() && First + static_cast<int>(i) < 7; ++i) f[First + i] = vm.toNumber(a[i]);
    // Decided only now, so the arguments of a setter are converted even when the time is invalid
    // and the result stays NaN.
    double nt = std::isnan(t) ? NAN : ecma::makeDateTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    if (!Utc) nt = toUtc(vm, nt);
    o->primitive = Value(timeClip(nt));
    return o->primitive;
}

// setYear (ECMA-262 B.2.5): a two-digit year is 19xx, in local time.
Value dSetYear(Vm& vm, const Value& self, const Args& a) {
    Object* o = dateObj(self);
    if (!o) return Value();
    // This is where it parts from setFullYear: setYear(95) means 1995, setFullYear(95) the year
    // 95. A missing year is NaN and makes the date invalid.
    double y = fullYear(field(vm, a, 0));
    double t = timeOf(self);
    ecma::DateFields p = ecma::splitTime(toLocal(vm, std::isnan(t) ? 0 : t));
    o->primitive = Value(
        timeClip(toUtc(vm, ecma::makeDateTime(y, p.month, p.date, p.hours, p.minutes, p.seconds, p.ms))));
    return o->primitive;
}

Value dToString(Vm& vm, const Value& self, const Args&) {
    if (!dateObj(self)) return Value();
    double t = timeOf(self);
    if (std::isnan(t)) return Value("Invalid Date");
    // One offset serves both the shift of the clock fields and the GMT suffix, so the two agree:
    // 120 minutes moves the time on by 7200000 ms.
    double off = vm.host().localOffsetMinutes(t);
    ecma::DateFields p = ecma::splitTime(t + off * 60000);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d GMT%s %d",
                  ecma::weekDayName(static_cast<int>(p.weekDay)), ecma::monthName(static_cast<int>(p.month)),
                  static_cast<int>(p.date), static_cast<int>(p.hours), static_cast<int>(p.minutes),
                  static_cast<int>(p.seconds), ecma::formatOffset(off).c_str(), static_cast<int>(p.year));
    return Value(buf);
}

// Date.UTC(year, month[, ...]): fewer than two arguments give undefined.
Value dUTC(Vm& vm, const Value&, const Args& a) {
    if (a.size() < 2) return Value();
    // Same defaults as the constructor, but the fields are already UTC, so no offset is applied:
    // Date.UTC(70, 0) is 0.
    double f[7] = {0, 0, 1, 0, 0, 0, 0};
    for (size_t i = 0; i < 7 && i < a.size(); ++i) f[i] = vm.toNumber(a[i]);
    return Value(timeClip(ecma::makeDateTime(fullYear(f[0]), f[1], f[2], f[3], f[4], f[5], f[6])));
}
}  // namespace

void Builtins::installDate() {
    dateProto = vm.newObject();
    Function* c = ctor("Date", dateCtor, dateProto, true);
    c->superInitialises = true;
    // On the constructor itself, since it is called as Date.UTC and needs no instance.
    vm.method(c, "UTC", dUTC);
    // The template number is the field's slot: getPart's list and setParts' array share slots 0 to
    // 6, year to milliseconds. Slots 7 and 8, the weekday and the short year, exist for getters
    // only; setYear has its own function.
    struct {
        const char* name;
        NativeFn fn;
    } methods[] = {
        {"getTime", dGetTime},
        {"valueOf", dGetTime},
        {"setTime", dSetTime},
        {"toString", dToString},
        {"getTimezoneOffset", dTimezoneOffset},
        {"getFullYear", getPart<0, false>},
        {"getMonth", getPart<1, false>},
        {"getDate", getPart<2, false>},
        {"getHours", getPart<3, false>},
        {"getMinutes", getPart<4, false>},
        {"getSeconds", getPart<5, false>},
        {"getMilliseconds", getPart<6, false>},
        {"getDay", getPart<7, false>},
        {"getYear", getPart<8, false>},
        {"getUTCFullYear", getPart<0, true>},
        {"getUTCMonth", getPart<1, true>},
        {"getUTCDate", getPart<2, true>},
        {"getUTCHours", getPart<3, true>},
        {"getUTCMinutes", getPart<4, true>},
        {"getUTCSeconds", getPart<5, true>},
        {"getUTCMilliseconds", getPart<6, true>},
        {"getUTCDay", getPart<7, true>},
        {"getUTCYear", getPart<8, true>},
        {"setFullYear", setParts<0, false>},
        {"setMonth", setParts<1, false>},
        {"setDate", setParts<2, false>},
        {"setHours", setParts<3, false>},
        {"setMinutes", setParts<4, false>},
        {"setSeconds", setParts<5, false>},
        {"setMilliseconds", setParts<6, false>},
        {"setYear", dSetYear},
        {"setUTCFullYear", setParts<0, true>},
        {"setUTCMonth", setParts<1, true>},
        {"setUTCDate", setParts<2, true>},
        {"setUTCHours", setParts<3, true>},
        {"setUTCMinutes", setParts<4, true>},
        {"setUTCSeconds", setParts<5, true>},
        {"setUTCMilliseconds", setParts<6, true>},
    };
    for (auto& m : methods) vm.method(dateProto, m.name, m.fn);
}

}  // namespace avm1
