// Date (ECMA-262 15.9 and ActionScript 3's Date): the time value and its calendar come from
// ecma/date.h; the clock and the zone from the Vm's host (Vm::nowUtcMs, Vm::localOffsetMinutes).
// ActionScript 3 adds accessors for every field (fullYear, monthUTC, time, timezoneOffset, ...)
// beside the ECMAScript methods; both go through the same field table.
#include <cctype>
#include <cmath>
#include <cstdio>

#include "ecma/date.h"
#include "lib.h"

namespace avm2 {

namespace {

class DateObject final : public Object {
  public:
    DateObject(ClassObject* c, Object* proto) : Object(c, proto, c ? &c->instanceTraits : nullptr) {}
    double time = NAN;
};

Object* create(Vm& vm, ClassObject* cls, Object* proto) { return vm.heap().make<DateObject>(cls, proto); }

DateObject* self(Vm& vm, const Value& thisv) {
    DateObject* d = thisv.isObject() ? dynamic_cast<DateObject*>(thisv.asObject()) : nullptr;
    if (!d) vm.throwError(ErrorClass::TypeError, 1034, {"?", "Date"});
    return d;
}

double offset(Vm& vm, double utc) {
    return vm.localOffsetMinutes && std::isfinite(utc) ? vm.localOffsetMinutes(utc) : 0;
}
double toLocal(Vm& vm, double utc) {
    return ecma::toLocalTime(utc, [&](double t) { return offset(vm, t); });
}
double toUtc(Vm& vm, double local) {
    return ecma::toUtcTime(local, [&](double t) { return offset(vm, t); });
}
double now(Vm& vm) { return vm.nowUtcMs ? std::floor(vm.nowUtcMs()) : 0; }

// The fields of ecma::DateFields in the order setters take them; Day is read-only.
enum Field { Year, Month, Day, Hours, Minutes, Seconds, Ms, WeekDay };

double fieldOf(const ecma::DateFields& f, int field) {
    const double v[] = {f.year, f.month, f.date, f.hours, f.minutes, f.seconds, f.ms, f.weekDay};
    return v[field];
}

// Years 0 to 99 given to the constructor or Date.UTC are 1900 to 1999 (15.9.3.1).
double fullYear(double y) { return !std::isnan(y) && y >= 0 && y <= 99 ? 1900 + std::trunc(y) : y; }

// The time value of fields given as arguments (year, month[, date, hours, minutes, seconds, ms]).
double fromArgs(Vm& vm, const Value* args, int argc) {
    double f[7] = {NAN, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 7 && i < argc; ++i) f[i] = vm.toNumber(args[i]);
    return ecma::makeDateTime(fullYear(f[0]), f[1], f[2], f[3], f[4], f[5], f[6]);
}

// --- parsing (Date.parse and new Date(text)) ---

// The texts Date's own methods print and the usual variants: words for the month, the day (ignored),
// AM/PM and GMT/UTC with an offset (+0545, -03); h:m[:s] times; m/d/y dates; bare numbers as the
// date then the year. Anything else is NaN.
double parse(Vm& vm, const std::u16string& s) {
    double year = NAN, month = NAN, date = NAN, h = 0, mi = 0, sec = 0, zone = NAN;
    int ampm = 0;  // 1 am, 2 pm
    bool sawTime = false, sawZoneWord = false;
    size_t i = 0, n = s.size();
    auto number = [&](double& out) {
        size_t start = i;
        double v = 0;
        while (i < n && s[i] >= u'0' && s[i] <= u'9') v = v * 10 + (s[i++] - u'0');
        out = v;
        return i - start;
    };
    while (i < n) {
        char16_t c = s[i];
        if (c == u'(') {  // a comment
            while (i < n && s[i] != u')') ++i;
            ++i;
            continue;
        }
        if ((c == u'+' || c == u'-') && (sawZoneWord || sawTime) && i + 1 < n && s[i + 1] >= u'0' &&
            s[i + 1] <= u'9') {
            ++i;
            double v;
            size_t digits = number(v);
            double minutes = digits <= 2 ? v * 60 : std::floor(v / 100) * 60 + std::fmod(v, 100);
            zone = c == u'-' ? -minutes : minutes;
            continue;
        }
        if (c >= u'0' && c <= u'9') {
            double v;
            number(v);
            if (i < n && s[i] == u':') {
                h = v;
                ++i;
                number(mi);
                if (i < n && s[i] == u':') {
                    ++i;
                    number(sec);
                }
                sawTime = true;
            } else if (i < n && s[i] == u'/') {
                month = v - 1;
                ++i;
                number(date);
                if (i < n && s[i] == u'/') {
                    ++i;
                    number(year);
                }
            } else if (v > 31 || !std::isnan(date) || (std::isnan(month) && !std::isnan(year))) {
                if (!std::isnan(year)) return NAN;
                year = v;
            } else {
                date = v;
            }
            continue;
        }
        if (std::isalpha(c < 128 ? static_cast<int>(c) : 0)) {
            std::string w;
            while (i < n && s[i] < 128 && std::isalpha(static_cast<int>(s[i])))
                w += static_cast<char>(std::tolower(static_cast<int>(s[i++])));
            if (w == "am" || w == "pm") {
                ampm = w == "am" ? 1 : 2;
            } else if (w == "gmt" || w == "utc" || w == "ut" || w == "z") {
                sawZoneWord = true;
                if (std::isnan(zone)) zone = 0;
            } else {
                // Month and day names count by their first three letters.
                auto is = [&](const char* name) {
                    return w.size() >= 3 && std::tolower(name[0]) == w[0] && name[1] == w[1] &&
                           name[2] == w[2];
                };
                bool known = false;
                for (int m = 0; m < 12 && !known; ++m)
                    if (is(ecma::monthName(m))) month = m, known = true;
                for (int d = 0; d < 7 && !known; ++d) known = is(ecma::weekDayName(d));
                if (!known) return NAN;
            }
            continue;
        }
        ++i;
    }
    if (std::isnan(year) || std::isnan(month) || std::isnan(date)) return NAN;
    if (ampm) {
        if (h > 12) return NAN;
        if (h == 12) h = 0;
        if (ampm == 2) h += 12;
    }
    if (year < 100) year += 1900;
    double t = ecma::makeDateTime(year, month, date, h, mi, sec, 0);
    t = std::isnan(zone) ? toUtc(vm, t) : t - zone * 60000;
    return ecma::timeClip(t);
}

// --- construction ---

// new Date(): now; new Date(ms or text); new Date(year, month[, ...]) in local time.
Value construct(Vm& vm, Value thisv, const Value* args, int argc) {
    DateObject* d = self(vm, thisv);
    if (argc == 0) {
        d->time = now(vm);
    } else if (argc == 1) {
        Value p = vm.toPrimitive(args[0]);
        if (DateObject* other = args[0].isObject() ? dynamic_cast<DateObject*>(args[0].asObject()) : nullptr)
            d->time = other->time;
        else
            d->time = ecma::timeClip(p.isString() ? parse(vm, p.asString()->text()) : vm.toNumber(p));
    } else {
        d->time = ecma::timeClip(toUtc(vm, fromArgs(vm, args, argc)));
    }
    return Value();
}

std::string format(Vm& vm, double t, const char* layout);

// Date(...) called as a function is the current time as text, whatever the arguments.
Value callAsFunction(Vm& vm, Value, const Value*, int) {
    return Value(vm.str(format(vm, now(vm), "full").c_str()));
}

// --- texts ---

// Flash Player's layouts: "full" Sat Feb 3 04:05:06 GMT+0545 2001, "date" Sat Feb 3 2001,
// "time" 04:05:06 GMT+0545, "locale" Sat Feb 3 04:05:06 AM 2001, "localeTime" 04:05:06 AM,
// "utc" Fri Feb 2 22:20:06 2001 UTC.
std::string format(Vm& vm, double t, const char* layout) {
    if (std::isnan(t)) return "Invalid Date";
    std::string l = layout;
    bool utc = l == "utc";
    double off = utc ? 0 : offset(vm, t);
    ecma::DateFields f = ecma::splitTime(t + off * 60000);
    int h = static_cast<int>(f.hours);
    char day[64], clock[32], clock12[32];
    std::snprintf(day, sizeof day, "%s %s %d", ecma::weekDayName(static_cast<int>(f.weekDay)),
                  ecma::monthName(static_cast<int>(f.month)), static_cast<int>(f.date));
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", h, static_cast<int>(f.minutes),
                  static_cast<int>(f.seconds));
    std::snprintf(clock12, sizeof clock12, "%02d:%02d:%02d %s", h % 12 == 0 ? 12 : h % 12,
                  static_cast<int>(f.minutes), static_cast<int>(f.seconds), h < 12 ? "AM" : "PM");
    std::string year = std::to_string(static_cast<long long>(f.year));
    std::string zone = "GMT" + ecma::formatOffset(off);
    if (l == "full") return std::string(day) + " " + clock + " " + zone + " " + year;
    if (l == "date") return std::string(day) + " " + year;
    if (l == "time") return std::string(clock) + " " + zone;
    if (l == "locale") return std::string(day) + " " + clock12 + " " + year;
    if (l == "localeTime") return clock12;
    return std::string(day) + " " + clock + " " + year + " UTC";
}

template <const char* const* Layout>
Value toText(Vm& vm, Value thisv, const Value*, int) {
    return Value(vm.str(format(vm, self(vm, thisv)->time, *Layout).c_str()));
}
const char* const kFull = "full";
const char* const kDate = "date";
const char* const kTime = "time";
const char* const kLocale = "locale";
const char* const kLocaleTime = "localeTime";
const char* const kUtc = "utc";

// --- fields ---

template <int F, bool Utc>
Value getField(Vm& vm, Value thisv, const Value*, int) {
    double t = self(vm, thisv)->time;
    if (std::isnan(t)) return Value(NAN);
    return Value::number(fieldOf(ecma::splitTime(Utc ? t : toLocal(vm, t)), F));
}

// setX(values...) from field F on (15.9.5.28-41): the first is required (missing is NaN), the
// rest default to the time's own fields. A NaN time stays NaN, except that setting the year
// starts from time +0.
template <int F, bool Utc>
Value setField(Vm& vm, Value thisv, const Value* args, int argc) {
    DateObject* d = self(vm, thisv);
    double t = d->time;
    if (std::isnan(t)) {
        if (F != Year) return Value(NAN);
        t = 0;
        if (!Utc) t = toUtc(vm, 0);
    }
    ecma::DateFields p = ecma::splitTime(Utc ? t : toLocal(vm, t));
    double f[7] = {p.year, p.month, p.date, p.hours, p.minutes, p.seconds, p.ms};
    // How many fields each setter takes: setFullYear 3, setMonth 2, setDate 1, setHours 4, ...
    static const int kTakes[7] = {3, 2, 1, 4, 3, 2, 1};
    f[F] = argc > 0 ? vm.toNumber(args[0]) : NAN;
    for (int i = 1; i < argc && i < kTakes[F]; ++i) f[F + i] = vm.toNumber(args[i]);
    double nt = ecma::makeDateTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    d->time = ecma::timeClip(Utc ? nt : toUtc(vm, nt));
    return Value::number(d->time);
}

Value getTime(Vm& vm, Value thisv, const Value*, int) { return Value::number(self(vm, thisv)->time); }

Value setTime(Vm& vm, Value thisv, const Value* args, int argc) {
    DateObject* d = self(vm, thisv);
    d->time = ecma::timeClip(argc ? vm.toNumber(args[0]) : NAN);
    return Value::number(d->time);
}

Value timezoneOffset(Vm& vm, Value thisv, const Value*, int) {
    double t = self(vm, thisv)->time;
    if (std::isnan(t)) return Value(NAN);
    return Value::number(-offset(vm, t));
}

// Date.UTC(year, month[, ...]) and Date.parse(text).
Value utc(Vm& vm, Value, const Value* args, int argc) {
    return Value::number(ecma::timeClip(fromArgs(vm, args, argc)));
}
Value parseStatic(Vm& vm, Value, const Value* args, int argc) {
    return Value::number(parse(vm, vm.toString(argAt(args, argc, 0))->text()));
}

#define DATE_FIELD(name, Name, F)                                                                       \
    {Member::Proto, "get" Name, getField<F, false>}, {Member::Proto, "getUTC" Name, getField<F, true>}, \
        {Member::Getter, name, getField<F, false>}, {                                                   \
        Member::Getter, name "UTC", getField<F, true>                                                   \
    }
#define DATE_SETTABLE(name, Name, F, arity)                                            \
    DATE_FIELD(name, Name, F), {Member::Proto, "set" Name, setField<F, false>, arity}, \
        {Member::Proto, "setUTC" Name, setField<F, true>, arity},                      \
        {Member::Setter, name, setField<F, false>}, {                                  \
        Member::Setter, name "UTC", setField<F, true>                                  \
    }

const NativeMember kMembers[] = {
    DATE_SETTABLE("fullYear", "FullYear", Year, 3),
    DATE_SETTABLE("month", "Month", Month, 2),
    DATE_SETTABLE("date", "Date", Day, 1),
    DATE_SETTABLE("hours", "Hours", Hours, 4),
    DATE_SETTABLE("minutes", "Minutes", Minutes, 3),
    DATE_SETTABLE("seconds", "Seconds", Seconds, 2),
    DATE_SETTABLE("milliseconds", "Milliseconds", Ms, 1),
    DATE_FIELD("day", "Day", WeekDay),
    {Member::Proto, "getTime", getTime},
    {Member::Proto, "valueOf", getTime},
    {Member::Proto, "setTime", setTime, 1},
    {Member::Getter, "time", getTime},
    {Member::Setter, "time", setTime},
    {Member::Proto, "getTimezoneOffset", timezoneOffset},
    {Member::Getter, "timezoneOffset", timezoneOffset},
    {Member::Proto, "toString", toText<&kFull>},
    {Member::Proto, "toDateString", toText<&kDate>},
    {Member::Proto, "toTimeString", toText<&kTime>},
    {Member::Proto, "toLocaleString", toText<&kLocale>},
    {Member::Proto, "toLocaleDateString", toText<&kDate>},
    {Member::Proto, "toLocaleTimeString", toText<&kLocaleTime>},
    {Member::Proto, "toUTCString", toText<&kUtc>},
    {Member::Static, "UTC", utc, 7},
    {Member::Static, "parse", parseStatic, 1},
    {Member::Constant, "length", nullptr, 0, 7},
};

const NativeClass kDateClass = {"",     "Date",    "Object",       kDynamic,
                                create, construct, callAsFunction, NATIVE_MEMBERS(kMembers)};
const NativeClass* const kClasses[] = {&kDateClass};

}  // namespace

const NativeClassList kDateClasses = {kClasses, 1};

}  // namespace avm2
