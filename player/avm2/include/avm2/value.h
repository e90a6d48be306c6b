// Script values as AVM2 has them: undefined, null, Boolean, int, Number, String and object
// references. uint values that do not fit an int are kept as Number; `int` is only a fast form of
// an integral Number, never a type of its own (typeof says "number" for both).
//
// Strings and objects are cells of the Vm's heap (heap.h). A Value only points at them: it keeps
// nothing alive by itself. The collector finds cells through the Vm's roots (the interpreter's
// value stack, the globals, the classes) and through Heap::Root for values native code holds
// across a call back into scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace avm2 {

class Object;
class Vm;
class Tracer;

// A cell of the Vm's heap: strings and objects. Cells are made by Heap::make and freed by the
// collector; never delete one yourself.
class Cell {
  public:
    Cell() = default;
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;
    virtual ~Cell() = default;
    // Marks the cells this one holds (Tracer::mark on each).
    virtual void trace(Tracer&) {}
    // Bytes this cell is counted for: its own size and what it holds (Heap::resize).
    size_t bytes() const { return bytes_; }

  private:
    friend class Heap;
    friend class Tracer;
    Cell* nextCell_ = nullptr;
    size_t bytes_ = 0;
    bool marked_ = false;
};

// An immutable string of UTF-16 code units, as ActionScript 3 counts them.
class String final : public Cell {
  public:
    explicit String(std::u16string s) : text_(std::move(s)) {}
    const std::u16string& text() const { return text_; }
    size_t length() const { return text_.size(); }
    size_t hash() const;

  private:
    std::u16string text_;
    mutable size_t hash_ = 0;
};

enum class Kind : uint8_t { Undefined, Null, Boolean, Int, Number, String, Object };

class Value {
  public:
    Value() { u_.o = nullptr; }
    static Value null() {
        Value v;
        v.kind_ = Kind::Null;
        return v;
    }
    Value(bool b) : kind_(Kind::Boolean) { u_.b = b; }
    Value(int32_t i) : kind_(Kind::Int) { u_.i = i; }
    Value(uint32_t n) {
        if (n <= 0x7fffffffu) {
            kind_ = Kind::Int;
            u_.i = static_cast<int32_t>(n);
        } else {
            kind_ = Kind::Number;
            u_.d = n;
        }
    }
    Value(double d) : kind_(Kind::Number) { u_.d = d; }
    Value(String* s) : kind_(s ? Kind::String : Kind::Null) { u_.s = s; }
    Value(Object* o) : kind_(o ? Kind::Object : Kind::Null) { u_.o = o; }
    // A number in its smallest form: an int when it is integral, in range and not -0.
    static Value number(double d);

    Kind kind() const { return kind_; }
    bool isUndefined() const { return kind_ == Kind::Undefined; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isNullish() const { return kind_ == Kind::Undefined || kind_ == Kind::Null; }
    bool isBool() const { return kind_ == Kind::Boolean; }
    bool isInt() const { return kind_ == Kind::Int; }
    bool isNumber() const { return kind_ == Kind::Int || kind_ == Kind::Number; }
    bool isString() const { return kind_ == Kind::String; }
    bool isObject() const { return kind_ == Kind::Object; }

    bool asBool() const { return u_.b; }
    int32_t asInt() const { return u_.i; }
    // The numeric value of an Int or Number.
    double asNumber() const { return kind_ == Kind::Int ? u_.i : u_.d; }
    String* asString() const { return u_.s; }
    Object* asObject() const { return u_.o; }
    Cell* asCell() const {
        return kind_ == Kind::String   ? static_cast<Cell*>(u_.s)
               : kind_ == Kind::Object ? reinterpret_cast<Cell*>(u_.o)
                                       : nullptr;
    }

  private:
    Kind kind_ = Kind::Undefined;
    union {
        bool b;
        int32_t i;
        double d;
        String* s;
        Object* o;
    } u_;
};

// UTF-8 <-> UTF-16 for the trace log and C++ callers (unpaired surrogates become U+FFFD in UTF-8).
std::u16string fromUtf8(std::string_view s);
std::string toUtf8(std::u16string_view s);

// ECMAScript's Number to String (shortest round-trip digits, exponent from 1e21 and below 1e-6).
std::u16string numberToString(double d);
// ECMAScript's String to Number (whitespace, hexadecimal 0x, Infinity; NaN otherwise).
double stringToNumber(std::u16string_view s);

// ECMAScript's ToInt32 and ToUint32 of a double.
int32_t toInt32(double d);
uint32_t toUint32(double d);

}  // namespace avm2
