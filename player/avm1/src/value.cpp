// Shared strings and the number formatting rules of the player.
#include "avm1/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "avm1/object.h"
#include "budget/memory_budget.h"

namespace avm1 {

Str::Str(std::string_view s) {
    if (s.empty()) return;
    const size_t bytes = sizeof(Rep) + s.size();
    budget::MemoryBudget* b = budget::MemoryBudget::current();
    if (b) b->charge(bytes);
    void* mem = std::malloc(bytes);
    if (!mem) {
        if (b) b->release(bytes);
        throw std::bad_alloc();
    }
    rep_ = static_cast<Rep*>(mem);
    rep_->refs = 1;
    rep_->size = s.size();
    rep_->budget = b;
    std::memcpy(rep_->data, s.data(), s.size());
    rep_->data[s.size()] = '\0';
}

void Str::release() {
    if (--rep_->refs == 0) {
        if (rep_->budget) rep_->budget->release(sizeof(Rep) + rep_->size);
        std::free(rep_);
    }
    rep_ = nullptr;
}

Value::Value(Object* o) {
    if (o) {
        type_ = Type::Object;
        u_.o = o;
    } else {
        type_ = Type::Null;
    }
}

namespace {

// value * 10^exp by squaring the base, multiplying or dividing: the player's own steps, whose
// rounding shows in the last digit it prints.
double decimalShift(double value, int exp) {
    double base = 10;
    bool up = exp > 0;
    for (unsigned e = up ? unsigned(exp) : 0u - unsigned(exp); e; e >>= 1, base *= base)
        if (e & 1) value = up ? value * base : value / base;
    return value;
}

}  // namespace

// The player does not print the shortest digits that read back (ECMA-262 9.8.1): it scales the
// number into [1, 10) with decimalShift, takes 15 significant digits by repeated multiplying by
// 10, and rounds half up on the 16th. Fixed notation from 1e-5 to below 1e15. A carry out of the
// first digit in exponent form makes 1e+16 of 9999999999999999 but "-e+16" of its negative, and
// "-10e-7" of -9.999999999999999e-7: Flash Player's own slips, kept.
std::string numberToString(double n) {
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
    if (n == 0) return "0";
    if (n >= -2147483648.0 && n <= 2147483647.0 && n == std::trunc(n))
        return std::to_string(static_cast<int32_t>(n));
    const bool neg = n < 0;
    double a = std::fabs(n);
    int binExp = std::ilogb(a);
    int exp = static_cast<int>(std::lround(binExp * 0.301029995663981));
    double m = decimalShift(a, -exp);
    if (static_cast<int>(m) == 0) m = decimalShift(a, -(--exp));
    if (static_cast<int>(m) >= 10) m = decimalShift(a, -(++exp));
    auto digit = [&m]() {
        int d = static_cast<int>(m);
        m = (m - d) * 10;
        return static_cast<char>('0' + d);
    };
    // Digits with the decimal point; a leading '0' takes a carry where the form has room for it.
    std::string b;
    const bool fixed = exp >= -5 && exp < 15;
    if (fixed) {
        b = "0";
        if (exp >= 0) {
            for (int i = 0; i <= exp; ++i) b += digit();
            b += '.';
            for (int i = 0; i < 14 - exp; ++i) b += digit();
        } else {
            b += '.';
            b.append(static_cast<size_t>(-exp - 1), '0');
            for (int i = 0; i < 15; ++i) b += digit();
        }
    } else {
        if (exp < 0) b = "0";
        b += digit();
        b += '.';
        for (int i = 0; i < 14; ++i) b += digit();
    }
    if (digit() >= '5') {
        for (size_t i = b.size(); i-- > 0;) {
            if (b[i] == '.') continue;
            if (b[i] != '9') {
                ++b[i];
                break;
            }
            b[i] = '0';
        }
    }
    while (!b.empty() && b.back() == '0') b.pop_back();
    if (!b.empty() && b.back() == '.') b.pop_back();
    if (!fixed) {
        // The player trims the zero kept for the carry, and folds "10" into the exponent, only for
        // a positive number.
        size_t lead = b.find_first_not_of('0');
        if (lead == std::string::npos) {
            b = neg ? "" : "1";
            ++exp;
        } else if (!neg) {
            b.erase(0, lead);
            if (b.size() > 1 && b.find_first_not_of('0', 1) == std::string::npos) {
                exp += static_cast<int>(b.size()) - 1;
                b.resize(1);
            }
        }
        b += exp < 0 ? "e-" : "e+";
        b += std::to_string(std::abs(exp));
    }
    if (b.size() > 1 && b[0] == '0' && b[1] != '.') b.erase(0, 1);
    return neg ? "-" + b : b;
}

std::string numberToRadix(double n, int radix) {
    if (radix == 10 || radix < 2 || radix > 36) return numberToString(n);
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
    // The player converts through a 32-bit integer for other radixes.
    int32_t i = toInt32(n);
    bool neg = i < 0;
    uint64_t u = neg ? static_cast<uint64_t>(-static_cast<int64_t>(i)) : static_cast<uint64_t>(i);
    std::string s;
    do {
        int d = static_cast<int>(u % static_cast<uint64_t>(radix));
        s.insert(s.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
        u /= static_cast<uint64_t>(radix);
    } while (u);
    if (neg) s.insert(s.begin(), '-');
    return s;
}

uint32_t toUint32(double n) {
    if (!std::isfinite(n)) return 0;
    double t = std::trunc(n);
    double m = std::fmod(t, 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

int32_t toInt32(double n) { return static_cast<int32_t>(toUint32(n)); }

int clampToInt(double n) {
    if (std::isnan(n)) return 0;
    if (n >= 2147483647.0) return 2147483647;
    if (n <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(n);
}

const Value& Args::operator[](size_t i) const {
    static const Value undef;
    return i < count ? data[i] : undef;
}

}  // namespace avm1
