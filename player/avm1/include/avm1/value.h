// Script values as AVM1 has them: undefined, null, boolean, number, string and object references.
// Strings are immutable and shared by reference count; objects belong to the Heap (object.h) and a
// Value only points at them, so a Value never keeps an object alive by itself: the collector finds
// objects through the roots the Vm knows (see vm.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace budget {
class MemoryBudget;
}

namespace avm1 {

class Object;

// Immutable shared string (bytes as the movie gave them: UTF-8 for SWF 6 and later). A string
// made while a memory budget is current is charged to it until its last copy goes; one that
// does not fit throws budget::MemoryBudget::Exceeded.
class Str {
  public:
    Str() = default;
    Str(std::string_view s);
    Str(const char* s) : Str(std::string_view(s)) {}
    Str(const std::string& s) : Str(std::string_view(s)) {}
    Str(const Str& o) : rep_(o.rep_) {
        if (rep_) ++rep_->refs;
    }
    Str(Str&& o) noexcept : rep_(o.rep_) { o.rep_ = nullptr; }
    Str& operator=(Str o) noexcept {
        std::swap(rep_, o.rep_);
        return *this;
    }
    ~Str() {
        if (rep_) release();
    }

    std::string_view view() const {
        return rep_ ? std::string_view(rep_->data, rep_->size) : std::string_view();
    }
    std::string str() const { return std::string(view()); }
    // NOLINTNEXTLINE(readability-identifier-naming): spelled as std::string's
    const char* c_str() const { return rep_ ? rep_->data : ""; }
    size_t size() const { return rep_ ? rep_->size : 0; }
    bool empty() const { return size() == 0; }
    bool operator==(const Str& o) const { return rep_ == o.rep_ || view() == o.view(); }
    bool operator!=(const Str& o) const { return !(*this == o); }
    bool operator==(std::string_view o) const { return view() == o; }
    // Whether both are copies of one string (not merely equal texts).
    bool shares(const Str& o) const { return rep_ == o.rep_; }

  private:
    struct Rep {
        size_t refs;
        size_t size;
        budget::MemoryBudget* budget;
        char data[1];
    };
    void release();
    Rep* rep_ = nullptr;
};

enum class Type : uint8_t { Undefined, Null, Boolean, Number, String, Object };

class Value {
  public:
    Value() = default;
    Value(bool b) : type_(Type::Boolean) { u_.b = b; }
    Value(double n) : type_(Type::Number) { u_.n = n; }
    Value(int n) : Value(static_cast<double>(n)) {}
    Value(Str s) : type_(Type::String), s_(std::move(s)) {}
    Value(const char* s) : Value(Str(s)) {}
    Value(const std::string& s) : Value(Str(s)) {}
    Value(Object* o);  // null pointer gives null
    static Value null() {
        Value v;
        v.type_ = Type::Null;
        return v;
    }
    static Value undefined() { return Value(); }

    Type type() const { return type_; }
    bool isUndefined() const { return type_ == Type::Undefined; }
    bool isNull() const { return type_ == Type::Null; }
    bool isNullish() const { return type_ == Type::Undefined || type_ == Type::Null; }
    bool isBool() const { return type_ == Type::Boolean; }
    bool isNumber() const { return type_ == Type::Number; }
    bool isString() const { return type_ == Type::String; }
    bool isObject() const { return type_ == Type::Object; }

    bool asBool() const { return u_.b; }
    double asNumber() const { return u_.n; }
    const Str& asString() const { return s_; }
    Object* asObject() const { return type_ == Type::Object ? u_.o : nullptr; }

  private:
    Type type_ = Type::Undefined;
    union {
        bool b;
        double n;
        Object* o;
    } u_{};
    Str s_;
};

// Number to text as the player prints it: up to 15 significant digits, exponent form below 1e-5
// and from 1e15, "NaN", "Infinity", "-Infinity".
std::string numberToString(double n);
// Number to text in a radix from 2 to 36 (Number.prototype.toString).
std::string numberToRadix(double n, int radix);
// ECMA ToInt32 / ToUint32 of a number.
int32_t toInt32(double n);
// Truncates into int range: NaN gives 0, out-of-range values the nearest end.
int clampToInt(double n);
uint32_t toUint32(double n);

}  // namespace avm1
