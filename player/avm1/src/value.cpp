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

std::string numberToString(double n) {
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
    if (n == 0) return "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", n);  // d.dddddddddddddde±x: 15 significant digits
    const char* p = buf;
    bool neg = false;
    if (*p == '-') {
        neg = true;
        ++p;
    }
    std::string digits;
    const char* e = std::strchr(p, 'e');
    for (const char* q = p; q < e; ++q)
        if (*q != '.') digits += *q;
    int exp = std::atoi(e + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = neg ? "-" : "";
    if (exp < -5 || exp >= 15) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exp < 0 ? '-' : '+';
        out += std::to_string(std::abs(exp));
    } else if (exp < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exp - 1), '0');
        out += digits;
    } else {
        size_t intLen = static_cast<size_t>(exp) + 1;
        if (digits.size() <= intLen) {
            out += digits;
            out.append(intLen - digits.size(), '0');
        } else {
            out += digits.substr(0, intLen);
            out += '.';
            out += digits.substr(intLen);
        }
    }
    return out;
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
