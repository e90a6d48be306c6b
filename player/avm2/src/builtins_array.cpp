// Array: the constructor and length, and the methods of ECMA-262 15.4.4 with AS3's additions
// (indexOf, every, filter, forEach, map, some, sortOn, sort options). The methods are generic:
// on an object that is not an Array they go through its length and indexed properties.
#include <algorithm>
#include <cmath>

#include "builtins.h"

namespace avm2 {

namespace {

// Implements the script-visible Array class. The native functions are listed in kMembers and
// kArray, and most of the methods wrap `this` in an Elements, which works on ArrayObject storage
// directly and on other objects through named properties. Indices are kept as holes or values
// while elements move, so has() is asked before get(), and remove() stands in for copying a hole.
// sort and sortOn share one path: collect the present elements, order a list of indices with
// sortIndices, then let finishSort write back or return the result. The flag bits below are the
// ones scripts pass in.
enum SortFlags {
    kCaseInsensitive = 1,
    kDescending = 2,
    kUniqueSort = 4,
    kReturnIndexedArray = 8,
    kNumeric = 16
};

// Null for primitives and for objects of another kind, which is how callers choose between direct
// storage and generic access.
ArrayObject* asArray(const Value& v) {
    return v.isObject() ? dynamic_cast<ArrayObject*>(v.asObject()) : nullptr;
}

// Builds a public name with no fixed local part and puts the index in its key, so property access
// gets the number itself and no string has to be made for each element.
Name indexName(Vm& vm, double i) {
    Name n = vm.publicName(nullptr);
    n.key = Value::number(i);
    return n;
}

// Generic element access for `this` values that are not arrays.
struct Elements {
    Vm& vm;
    Value self;
    ArrayObject* a;
    Elements(Vm& v, Value s) : vm(v), self(s), a(asArray(s)) {
        // Null and undefined have neither length nor elements, so each method that builds an
        // Elements fails here, before it has changed anything.
        if (self.isNullish()) vm.throwError(ErrorClass::TypeError, self.isNull() ? 1009 : 1010);
    }
    uint32_t length() { return a ? a->length : vm.toUint(vm.get(self, "length")); }
    void setLength(uint32_t n) {
        if (a)
            a->setLength(vm, n);
        else
            vm.set(self, "length", Value(n));
    }
    bool has(uint32_t i) { return a ? a->hasIndex(i) : vm.hasProperty(self, indexName(vm, i)); }
    Value get(uint32_t i) {
        if (a) {
            Value v;
            if (a->getIndex(i, v)) return v;
            // Holes read through the prototype, as any missing property does.
            if (a->proto && a->proto->dyn.size()) return vm.getProperty(self, indexName(vm, i));
            return Value();
        }
        return vm.getProperty(self, indexName(vm, i));
    }
    void set(uint32_t i, const Value& v) {
        if (a)
            a->setIndex(vm, i, v);
        else
            vm.setProperty(self, indexName(vm, i), v);
    }
    void remove(uint32_t i) {
        if (a)
            a->deleteIndex(i);
        else
            vm.deleteProperty(self, indexName(vm, i));
    }
};

// Turns a script's start or end argument into a position from 0 to len. With len 5, -2 becomes 3,
// -9 becomes 0 and 99 becomes 5. NaN counts as 0 and fractions are cut towards zero; only
// undefined takes the default. The final cast relies on this clamping.
uint32_t relIndex(Vm& vm, const Value& v, uint32_t len, double dflt) {
    double d = v.isUndefined() ? dflt : vm.toNumber(v);
    if (std::isnan(d)) d = 0;
    d = std::trunc(d);
    if (d < 0) d = std::max(0.0, len + d);
    return static_cast<uint32_t>(std::min<double>(d, len));
}

Value construct(Vm& vm, Value thisv, const Value* args, int argc) {
    ArrayObject* a = asArray(thisv);
    if (!a) return Value();
    // A single number is a length, not an element: Array(3) has three holes, while Array("3") has
    // one element. Negative, fractional, NaN and too large values raise RangeError; NaN is caught
    // because it never equals its own floor.
    if (argc == 1 && args[0].isNumber()) {
        double d = args[0].asNumber();
        if (d < 0 || d != std::floor(d) || d > 4294967295.0)
            vm.throwError(ErrorClass::RangeError, 1005, {toUtf8(numberToString(d))});
        a->length = static_cast<uint32_t>(d);
        return Value();
    }
    for (int i = 0; i < argc; ++i) a->push(vm, args[i]);
    return Value();
}

// Only allocates the object. The arguments are handled afterwards by construct, which expects an
// ArrayObject and does nothing on anything else.
Object* create(Vm& vm, ClassObject* c, Object* proto) {
    return vm.heap().make<ArrayObject>(c, proto, &c->instanceTraits);
}

// Array(...) without new gives the same result as with it, since both go through construct.
Value call(Vm& vm, Value, const Value* args, int argc) {
    ArrayObject* a = vm.newArray();
    Value self(a);
    construct(vm, self, args, argc);
    return self;
}

Value getLength(Vm&, Value thisv, const Value*, int) {
    ArrayObject* a = asArray(thisv);
    return a ? Value(a->length) : Value(0);
}

Value setLength(Vm& vm, Value thisv, const Value* args, int argc) {
    ArrayObject* a = asArray(thisv);
    if (!a) return Value();
    double d = vm.toNumber(arg(args, argc, 0));
    // Accepts the same range as the constructor. The difference is that elements may already
    // exist, so the change goes through the object's setLength instead of a plain write to length.
    if (d < 0 || d != std::floor(d) || d > 4294967295.0)
        vm.throwError(ErrorClass::RangeError, 1005, {toUtf8(numberToString(d))});
    a->setLength(vm, static_cast<uint32_t>(d));
    return Value();
}

std::u16string joinWith(Vm& vm, Value thisv, const std::u16string& sep) {
    Elements e(vm, thisv);
    uint32_t n = e.length();
    std::u16string out;
    for (uint32_t i = 0; i < n; ++i) {
        if (i) out += sep;
        Value v = e.get(i);
        // Null and undefined add no text but keep their separators: [1, null, 2] joins to "1,,2".
        if (!v.isNullish()) out += vm.toString(v)->text();
        // Looks at the clock once per 1024 elements, first at i = 1023, so a long join counts
        // towards the script time limit without paying for a check on each element.
        if ((i & 1023) == 1023) vm.checkTime();
    }
    return out;
}

Value join(Vm& vm, Value thisv, const Value* args, int argc) {
    Value s = arg(args, argc, 0);
    // Only an undefined separator means a comma; null is converted like any other value and
    // becomes the text "null".
    return Value(vm.str(joinWith(vm, thisv, s.isUndefined() ? u"," : vm.toString(s)->text())));
}

Value toString(Vm& vm, Value thisv, const Value*, int) { return Value(vm.str(joinWith(vm, thisv, u","))); }

Value toLocaleString(Vm& vm, Value thisv, const Value*, int) {
    Elements e(vm, thisv);
    uint32_t n = e.length();
    std::u16string out;
    for (uint32_t i = 0; i < n; ++i) {
        if (i) out += u",";
        Value v = e.get(i);
        if (!v.isNullish())
            out += vm.toString(vm.callProperty(v, vm.publicName(vm.intern(u"toLocaleString")), nullptr, 0))
                       ->text();
    }
    return Value(vm.str(out));
}

Value push(Vm& vm, Value thisv, const Value* args, int argc) {
    Elements e(vm, thisv);
    uint32_t n = e.length();
    for (int i = 0; i < argc; ++i) e.set(n + i, args[i]);
    // An array raises its length as elements are set; on other objects length is an ordinary
    // property and has to be written.
    if (!e.a) e.setLength(n + argc);
    return Value(static_cast<uint32_t>(n + argc));
}

Value pop(Vm& vm, Value thisv, const Value*, int) {
    Elements e(vm, thisv);
    uint32_t n = e.length();
    if (n == 0) {
        // Written even when there is nothing to pop, so that an object without a length ends up
        // with length 0.
        e.setLength(0);
        return Value();
    }
    Value v = e.get(n - 1);
    // The element is removed explicitly because on an object that is not an array, lowering length
    // deletes nothing.
    e.remove(n - 1);
    e.setLength(n - 1);
    return v;
}

Value shift(Vm& vm, Value thisv, const Value*, int) {
    Elements e(vm, thisv);
    uint32_t n = e.length();
    if (n == 0) {
        e.setLength(0);
        return Value();
    }
    Value first = e.get(0);
    // When the dense storage covers the whole length and nothing is sparse, one erase moves
    // everything. Length is a separate field and must be updated along with the vector.
    if (e.a && e.a->sparse.empty() && e.a->dense.size() == n) {
        e.a->dense.erase(e.a->dense.begin());
        e.a->length = n - 1;
        return first;
    }
    // Moves upwards, so each element is read before the next step overwrites it. A hole is carried
    // along by removing the target; otherwise the old value would stay there.
    for (uint32_t i = 1; i < n; ++i) {
        if (e.has(i))
            e.set(i - 1, e.get(i));
        else
            e.remove(i - 1);
    }
    e.remove(n - 1);
    e.setLength(n - 1);
    return first;
}

Value unshift(Vm& vm, Value thisv, const Value* args, int argc) {
    Elements e(vm, thisv);
    uint32_t n = e.length();
    if (e.a && e.a->sparse.empty() && e.a->dense.size() == n) {
        e.a->dense.insert(e.a->dense.begin(), args, args + argc);
        e.a->length = n + argc;
        return Value(e.a->length);
    }
    // Moves downwards because the targets lie above the sources. With three elements and two
    // arguments, 2 goes to 4, 1 to 3 and 0 to 2, which frees 0 and 1 for the arguments. The test
    // comes before the decrement, so the unsigned counter ends correctly at 0.
    for (uint32_t i = n; i-- > 0;) {
        if (e.has(i))
            e.set(i + argc, e.get(i));
        else
            e.remove(i + argc);
    }
    for (int i = 0; i < argc; ++i) e.set(i, args[i]);
    e.setLength(n + argc);
    return Value(static_cast<uint32_t>(n + argc));
}

Value reverse(Vm& vm, Value thisv, const Value*, int) {
    Elements e(vm, thisv);
    uint32_t n = e.length();
    // Swaps pairs from both ends and leaves a middle element alone: length 5 swaps 0 with 4 and 1
    // with 3. The test on n keeps n - 1 from wrapping on an empty array.
    for (uint32_t lo = 0, hi = n ? n - 1 : 0; lo < hi; ++lo, --hi) {
        // Presence and values of both ends are read before either is written, so a hole moves to
        // the other side instead of turning into a stored undefined.
        bool hl = e.has(lo), hh = e.has(hi);
        Value a = e.get(lo), b = e.get(hi);
        if (hh)
            e.set(lo, b);
        else
            e.remove(lo);
        if (hl)
            e.set(hi, a);
        else
            e.remove(hi);
    }
    return thisv;
}

Value concat(Vm& vm, Value thisv, const Value* args, int argc) {
    ArrayObject* out = vm.newArray();
    Value result(out);
    auto append = [&](const Value& v) {
        // Arrays are opened one level deep and anything else is added whole: [1].concat([2, [3]],
        // 4) gives [1, 2, [3], 4]. The same goes for `this`, so a non-array object becomes the
        // first element.
        if (ArrayObject* a = asArray(v)) {
            uint32_t base = out->length;
            for (uint32_t i = 0; i < a->length; ++i) {
                Value x;
                if (a->getIndex(i, x)) out->setIndex(vm, base + i, x);
            }
            // Set by hand because holes are not copied; without this, holes at the end of one
            // array would vanish and the next one would start too early.
            out->length = base + a->length;
        } else {
            out->push(vm, v);
        }
    };
    append(thisv);
    for (int i = 0; i < argc; ++i) append(args[i]);
    return result;
}

Value slice(Vm& vm, Value thisv, const Value* args, int argc) {
    Elements e(vm, thisv);
    uint32_t n = e.length();
    // Both ends are positions within 0..n, and the end is exclusive: on five elements, slice(1,
    // -1) gives from 1 and to 4, so three elements. When `to` is not above `from` the result is
    // empty.
    uint32_t from = relIndex(vm, arg(args, argc, 0), n, 0);
    uint32_t to = relIndex(vm, arg(args, argc, 1), n, n);
    ArrayObject* out = vm.newArray(to > from ? to - from : 0);
    Value result(out);
    for (uint32_t i = from; i < to; ++i)
        if (e.has(i)) out->setIndex(vm, i - from, e.get(i));
    out->length = to > from ? to - from : 0;
    return result;
}

Value splice(Vm& vm, Value thisv, const Value* args, int argc) {
    if (argc == 0) return Value::null();
    Elements e(vm, thisv);
    uint32_t n = e.length();
    uint32_t start = relIndex(vm, args[0], n, 0);
    // Without a second argument everything from start on is removed. Otherwise the count is cut to
    // a whole number, raised to at least 0 and limited to what follows start; NaN ends up as 0,
    // because std::max keeps its first argument when the comparison is false.
    uint32_t count = argc < 2 ? n - start
                              : static_cast<uint32_t>(std::min<double>(
                                    std::max(0.0, std::trunc(vm.toNumber(args[1]))), n - start));
    ArrayObject* removed = vm.newArray(count);
    Value result(removed);
    // The removed elements are copied out first, since both ways of closing the gap below
    // overwrite them.
    for (uint32_t i = 0; i < count; ++i)
        if (e.has(start + i)) removed->setIndex(vm, i, e.get(start + i));
    removed->length = count;
    uint32_t add = argc > 2 ? static_cast<uint32_t>(argc - 2) : 0;
    if (e.a && e.a->sparse.empty() && e.a->dense.size() == n) {
        auto& d = e.a->dense;
        d.erase(d.begin() + start, d.begin() + start + count);
        d.insert(d.begin() + start, args + 2, args + 2 + add);
        e.a->length = static_cast<uint32_t>(d.size());
        return result;
    }
    if (add < count) {
        // Fewer added than removed: the tail moves down, lowest index first. With n 5, start 1,
        // count 2 and add 1, element 3 goes to 2 and 4 to 3, then the next loop removes index 4
        // and the final length is 4.
        for (uint32_t i = start; i < n - count; ++i) {
            if (e.has(i + count))
                e.set(i + add, e.get(i + count));
            else
                e.remove(i + add);
        }
        for (uint32_t i = n; i > n - count + add; --i) e.remove(i - 1);
    } else if (add > count) {
        // More added than removed: the tail moves up, highest index first, so nothing is
        // overwritten before it is read. With n 4, start 1, count 0 and add 2, 3 goes to 5, 2 to 4
        // and 1 to 3. Equal counts need no move.
        for (uint32_t i = n - count; i > start; --i) {
            if (e.has(i + count - 1))
                e.set(i + add - 1, e.get(i + count - 1));
            else
                e.remove(i + add - 1);
        }
    }
    for (uint32_t i = 0; i < add; ++i) e.set(start + i, args[2 + i]);
    e.setLength(n - count + add);
    return result;
}

Value indexOf(Vm& vm, Value thisv, const Value* args, int argc) {
    Elements e(vm, thisv);
    uint32_t n = e.length();
    Value needle = arg(args, argc, 0);
    double from = argc > 1 ? std::trunc(vm.toNumber(args[1])) : 0;
    if (std::isnan(from)) from = 0;
    // A negative start counts back from the end and stops at 0: with length 4, -1 starts at 3 and
    // -9 at 0. A start past the end is limited to n, so the loop does not run.
    if (from < 0) from = std::max(0.0, n + from);
    for (uint32_t i = static_cast<uint32_t>(std::min<double>(from, n)); i < n; ++i)
        if (vm.strictEquals(e.get(i), needle)) return Value(static_cast<int32_t>(i));
    return Value(-1);
}

Value lastIndexOf(Vm& vm, Value thisv, const Value* args, int argc) {
    Elements e(vm, thisv);
    uint32_t n = e.length();
    // Returning early keeps the limit n - 1 below from being negative.
    if (n == 0) return Value(-1);
    Value needle = arg(args, argc, 0);
    double from = argc > 1 ? std::trunc(vm.toNumber(args[1])) : n - 1.0;
    if (std::isnan(from)) from = 0;
    // Unlike indexOf, a start that is still negative after adding the length finds nothing,
    // because the search runs towards 0 and there is nothing left to visit.
    if (from < 0) from += n;
    if (from < 0) return Value(-1);
    // The counter is signed and 64 bits wide, so it can step to -1 and end the loop while still
    // holding any 32-bit index.
    for (int64_t i = static_cast<int64_t>(std::min<double>(from, n - 1.0)); i >= 0; --i)
        if (vm.strictEquals(e.get(static_cast<uint32_t>(i)), needle)) return Value(static_cast<int32_t>(i));
    return Value(-1);
}

// every, filter, forEach, map, some: callback(element, index, array) with thisObject.
enum class Iter { Every, Filter, ForEach, Map, Some };

// The shared loop of the five callback methods; `kind` decides what is done with each callback
// result. The length is read once, so elements the callback appends are not visited, and ones it
// deletes ahead of the loop are skipped by has().
Value iterate(Vm& vm, Value thisv, const Value* args, int argc, Iter kind) {
    Elements e(vm, thisv);
    Value fn = arg(args, argc, 0);
    Value self = arg(args, argc, 1);
    uint32_t n = e.length();
    ArrayObject* out = (kind == Iter::Filter || kind == Iter::Map) ? vm.newArray() : nullptr;
    // The result array is held only by this C++ frame while script callbacks run, so it is rooted
    // for that time.
    Heap::Root keep(vm.heap(), out ? Value(out) : Value());
    // Without a callback no element is visited and the result is the one for an empty array: true
    // for every, false for some, a new empty array for filter and map, undefined for forEach.
    if (fn.isNullish())
        return out ? Value(out)
                   : (kind == Iter::Every  ? Value(true)
                      : kind == Iter::Some ? Value(false)
                                           : Value());
    for (uint32_t i = 0; i < n; ++i) {
        if (!e.has(i)) continue;
        Value el = e.get(i);
        Value cb[3] = {el, Value(i), thisv};
        Value r = vm.call(fn, self, cb, 3);
        switch (kind) {
        case Iter::Every:
            if (!vm.toBoolean(r)) return Value(false);
            break;
        case Iter::Some:
            if (vm.toBoolean(r)) return Value(true);
            break;
        case Iter::Filter:
            if (vm.toBoolean(r)) out->push(vm, el);
            break;
        // map stores at the source index, so holes stay where they were, and length is set after
        // the loop to cover holes at the end. filter pushes instead and closes the gaps.
        case Iter::Map: out->setIndex(vm, i, r); break;
        case Iter::ForEach: break;
        }
    }
    if (out) {
        if (kind == Iter::Map) out->length = n;
        return Value(out);
    }
    return kind == Iter::Every ? Value(true) : kind == Iter::Some ? Value(false) : Value();
}

Value every(Vm& vm, Value t, const Value* a, int c) { return iterate(vm, t, a, c, Iter::Every); }
Value filter(Vm& vm, Value t, const Value* a, int c) { return iterate(vm, t, a, c, Iter::Filter); }
Value forEach(Vm& vm, Value t, const Value* a, int c) { return iterate(vm, t, a, c, Iter::ForEach); }
Value map(Vm& vm, Value t, const Value* a, int c) { return iterate(vm, t, a, c, Iter::Map); }
Value some(Vm& vm, Value t, const Value* a, int c) { return iterate(vm, t, a, c, Iter::Some); }

// ---- sorting

std::u16string lower(const std::u16string& s) {
    // Changes only the letters A to Z; accented and other letters keep their case and so still
    // compare as different.
    std::u16string out = s;
    for (char16_t& ch : out)
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
    return out;
}

// Compares two present elements by the options: -1, 0, 1. Undefined sorts last always.
struct Comparer {
    Vm& vm;
    Value fn;
    int flags;
    int operator()(const Value& a, const Value& b) const {
        // Returns before the descending step at the end, which is why undefined stays last in both
        // directions.
        if (a.isUndefined() || b.isUndefined()) {
            if (a.isUndefined() && b.isUndefined()) return 0;
            return a.isUndefined() ? 1 : -1;
        }
        int r;
        if (!fn.isNullish()) {
            Value args[2] = {a, b};
            // A script function takes precedence over the numeric and case flags, though
            // descending still reverses its answer. Its result is reduced to a sign, and NaN
            // counts as equal.
            double d = vm.toNumber(vm.call(fn, Value::null(), args, 2));
            r = d < 0 ? -1 : d > 0 ? 1 : 0;
        } else if (flags & kNumeric) {
            double x = vm.toNumber(a), y = vm.toNumber(b);
            r = x < y ? -1 : x > y ? 1 : 0;
            // NaN fails both comparisons above and would look equal to every number, which would
            // make the order inconsistent. It is placed after the numbers instead, and two NaNs
            // are equal.
            if (std::isnan(x) || std::isnan(y)) r = std::isnan(x) ? (std::isnan(y) ? 0 : 1) : -1;
        } else {
            std::u16string x = vm.toString(a)->text(), y = vm.toString(b)->text();
            if (flags & kCaseInsensitive) {
                x = lower(x);
                y = lower(y);
            }
            // Text is compared by UTF-16 code units, so 10 sorts before 9 here, while the numeric
            // flag puts 9 first.
            r = x < y ? -1 : x > y ? 1 : 0;
        }
        return (flags & kDescending) ? -r : r;
    }
};

// Sorts `keys` (indices into `values`) with the comparer; stable merge so equal keys keep order.
void sortIndices(Vm& vm, std::vector<uint32_t>& idx, const std::vector<Value>& values,
                 const std::function<int(const Value&, const Value&)>& cmp) {
    // Merges runs of 1, 2, 4 and so on between idx and tmp. Each comparison uses up exactly one
    // index and both runs are bounded, so a script comparer that contradicts itself gives an odd
    // order but cannot drive the loop out of range.
    std::vector<uint32_t> tmp(idx.size());
    size_t n = idx.size();
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            // Limits both runs to the end of the data: with 5 elements and width 4, the runs are
            // 0..3 and 4 alone. A run without a partner is simply copied.
            size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                tmp[k++] = cmp(values[idx[j]], values[idx[i]]) < 0 ? idx[j++] : idx[i++];
            while (i < mid) tmp[k++] = idx[i++];
            while (j < hi) tmp[k++] = idx[j++];
        }
        // After each pass idx holds the newest order and tmp becomes scratch space, so the result
        // is in idx however many passes were made.
        idx.swap(tmp);
        vm.checkTime();
    }
}

Value finishSort(Vm& vm, Elements& e, std::vector<Value>& values, std::vector<uint32_t>& idx, uint32_t holes,
                 int flags, const std::function<int(const Value&, const Value&)>& cmp) {
    // Equal elements are neighbours after sorting, so comparing each with the one before is
    // enough. A duplicate makes the call return 0 with the array unchanged.
    if (flags & kUniqueSort)
        for (size_t i = 1; i < idx.size(); ++i)
            if (cmp(values[idx[i - 1]], values[idx[i]]) == 0) return Value(0);
    // Returns the order and leaves the array as it was: numerically sorting [30, 10, 20] gives [1,
    // 2, 0].
    if (flags & kReturnIndexedArray) {
        ArrayObject* out = vm.newArray(idx.size());
        for (uint32_t i : idx) out->push(vm, Value(i));
        return Value(out);
    }
    uint32_t n = static_cast<uint32_t>(idx.size());
    std::vector<Value> sorted;
    sorted.reserve(n);
    for (uint32_t i : idx) sorted.push_back(values[i]);
    // Present elements fill the front and the holes gather behind them: a three-slot array holding
    // 3, a hole and 1 becomes 1, 3 and a hole. Length does not change.
    for (uint32_t i = 0; i < n; ++i) e.set(i, sorted[i]);
    for (uint32_t i = n; i < n + holes; ++i) e.remove(i);
    return e.self;
}

Value sort(Vm& vm, Value thisv, const Value* args, int argc) {
    Elements e(vm, thisv);
    Value fn;
    int flags = 0;
    int a = 0;
    // Accepts a function with options, a function alone or options alone. `a` moves on only when
    // an object was taken as the function, so the options are read from whichever argument comes
    // next.
    if (argc > 0 && args[0].isObject()) fn = args[a++];
    if (a < argc) flags = vm.toInt(args[a]);
    uint32_t n = e.length();
    // Sorting works on a copy, so a comparison function that changes the array cannot disturb the
    // merge; what it wrote to the array may then be overwritten by the write-back.
    std::vector<Value> values;
    uint32_t holes = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (e.has(i))
            values.push_back(e.get(i));
        else
            ++holes;
    }
    Heap::Root keepFn(vm.heap(), fn);
    // The values sit in a C++ vector during the sort, so a rooted array holds the same ones while
    // the comparison function runs.
    ArrayObject* hold = vm.newArray(values.size());
    Heap::Root keep(vm.heap(), Value(hold));
    hold->dense = values;
    hold->length = static_cast<uint32_t>(values.size());
    std::vector<uint32_t> idx(values.size());
    for (uint32_t i = 0; i < idx.size(); ++i) idx[i] = i;
    Comparer c{vm, fn, flags};
    // std::ref wraps c instead of copying it, so c has to live as long as cmp is used.
    std::function<int(const Value&, const Value&)> cmp = std::ref(c);
    sortIndices(vm, idx, values, cmp);
    return finishSort(vm, e, values, idx, holes, flags, cmp);
}

Value sortOn(Vm& vm, Value thisv, const Value* args, int argc) {
    Elements e(vm, thisv);
    std::vector<String*> fields;
    std::vector<int> fieldFlags;
    Value names = arg(args, argc, 0);
    Value opts = arg(args, argc, 1);
    if (ArrayObject* list = asArray(names)) {
        for (uint32_t i = 0; i < list->length; ++i) {
            Value v;
            list->getIndex(i, v);
            fields.push_back(vm.toString(v));
        }
    } else {
        fields.push_back(vm.toString(names));
    }
    int common = 0;
    if (ArrayObject* list = asArray(opts)) {
        for (uint32_t i = 0; i < list->length; ++i) {
            Value v;
            list->getIndex(i, v);
            fieldFlags.push_back(vm.toInt(v));
        }
        // An options list must match the fields one to one; if the sizes differ, the whole list is
        // dropped and each field gets default options.
        if (fieldFlags.size() != fields.size()) fieldFlags.assign(fields.size(), 0);
    } else {
        common = vm.toInt(opts);
        // A single options value applies to each field alike.
        fieldFlags.assign(fields.size(), common);
    }
    uint32_t n = e.length();
    std::vector<Value> values;
    uint32_t holes = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (e.has(i))
            values.push_back(e.get(i));
        else
            ++holes;
    }
    std::vector<uint32_t> idx(values.size());
    for (uint32_t i = 0; i < idx.size(); ++i) idx[i] = i;
    // Fields are tried in order and the first difference decides: {a: 1, b: 2} and {a: 1, b: 1}
    // tie on a, so b puts the second one first. An element that is not an object counts as
    // undefined in every field. Each field uses its own flags, descending included.
    std::function<int(const Value&, const Value&)> cmp = [&](const Value& a, const Value& b) {
        for (size_t k = 0; k < fields.size(); ++k) {
            Name fname = vm.publicName(fields[k]);
            Value x = a.isObject() ? vm.getProperty(a, fname) : Value();
            Value y = b.isObject() ? vm.getProperty(b, fname) : Value();
            Comparer c{vm, Value(), fieldFlags[k]};
            int r = c(x, y);
            if (r) return r;
        }
        return 0;
    };
    sortIndices(vm, idx, values, cmp);
    // The unique and indexed-result options concern the whole sort, so they come from the shared
    // value or, with a list, from the first field's flags.
    return finishSort(vm, e, values, idx, holes,
                      common | (fieldFlags.empty() ? 0 : fieldFlags[0] & (kUniqueSort | kReturnIndexedArray)),
                      cmp);
}

// The sort constants take their values from SortFlags, so what a script passes has the same bits
// that Comparer and finishSort test.
const NativeMember kMembers[] = {
    {Member::Getter, "length", getLength},
    {Member::Setter, "length", setLength},
    {Member::Proto, "join", join, 1},
    {Member::Proto, "toString", toString},
    {Member::Proto, "toLocaleString", toLocaleString},
    {Member::Proto, "push", push, 1},
    {Member::Proto, "pop", pop},
    {Member::Proto, "shift", shift},
    {Member::Proto, "unshift", unshift, 1},
    {Member::Proto, "reverse", reverse},
    {Member::Proto, "concat", concat, 1},
    {Member::Proto, "slice", slice, 2},
    {Member::Proto, "splice", splice, 2},
    {Member::Proto, "indexOf", indexOf, 1},
    {Member::Proto, "lastIndexOf", lastIndexOf, 1},
    {Member::Proto, "every", every, 1},
    {Member::Proto, "filter", filter, 1},
    {Member::Proto, "forEach", forEach, 1},
    {Member::Proto, "map", map, 1},
    {Member::Proto, "some", some, 1},
    {Member::Proto, "sort", sort},
    {Member::Proto, "sortOn", sortOn, 2},
    {Member::Constant, "CASEINSENSITIVE", nullptr, 0, kCaseInsensitive},
    {Member::Constant, "DESCENDING", nullptr, 0, kDescending},
    {Member::Constant, "UNIQUESORT", nullptr, 0, kUniqueSort},
    {Member::Constant, "RETURNINDEXEDARRAY", nullptr, 0, kReturnIndexedArray},
    {Member::Constant, "NUMERIC", nullptr, 0, kNumeric},
    {Member::Constant, "length", nullptr, 0, 1},
};

// create allocates the object, construct fills it for new, and call serves Array(...) used as a
// function.
const NativeClass kArray = {"",     "Array",   "Object", kDynamic,
                            create, construct, call,     NATIVE_MEMBERS(kMembers)};
const NativeClass* const kList[] = {&kArray};

}  // namespace

// The number has to match the entries in kList.
const NativeClassList kArrayClasses = {kList, 1};

}  // namespace avm2
