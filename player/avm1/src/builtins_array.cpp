// Array: constructor, the methods movies use, sort flags and sortOn.
#include <algorithm>
#include <cmath>
#include <functional>

#include "builtins.h"
#include "interpreter.h"

namespace avm1 {

namespace {
enum SortFlags { CaseInsensitive = 1, Descending = 2, UniqueSort = 4, ReturnIndexedArray = 8, Numeric = 16 };

uint32_t lengthOf(Vm& vm, Object* o) {
    double n = vm.toNumber(vm.get(o, "length"));
    return n > 0 && std::isfinite(n) ? static_cast<uint32_t>(std::min(n, 4294967294.0)) : 0;
}
Str idx(uint32_t i) { return Str(std::to_string(i)); }
Value at(Vm& vm, Object* o, uint32_t i) { return vm.get(o, idx(i)); }
// Every element visited counts against the action budget, so a huge length stops the script
// instead of the player.
std::vector<Value> items(Vm& vm, Object* o) {
    std::vector<Value> v;
    uint32_t n = lengthOf(vm, o);
    for (uint32_t i = 0; i < n; ++i) {
        vm.interpreter().checkBudget();
        v.push_back(at(vm, o, i));
    }
    return v;
}
void store(Vm& vm, Object* o, const std::vector<Value>& v) {
    uint32_t old = lengthOf(vm, o);
    vm.interpreter().chargeElements(v.size());
    for (uint32_t i = 0; i < v.size(); ++i) vm.set(o, idx(i), v[i]);
    for (uint32_t i = static_cast<uint32_t>(v.size()); i < old; ++i) {
        vm.interpreter().checkBudget();
        vm.deleteProperty(o, idx(i));
    }
    vm.set(o, "length", Value(static_cast<double>(v.size())));
}

// One number gives that length, cut to a 32-bit integer as the processor does (NaN, the
// infinities and anything out of range give -2^31); anything else is the elements.
Value arrayCtor(Vm& vm, const Value&, const Args& a) {
    Object* proto = vm.builtins().takeConstruct();
    Object* arr = vm.newArray();
    if (proto) arr->setProto(proto);
    if (a.size() == 1 && a[0].isNumber()) {
        double n = a[0].asNumber();
        static_cast<ArrayObject*>(arr)->setLength(n >= -2147483648.0 && n < 2147483648.0 ? std::trunc(n)
                                                                                         : -2147483648.0);
        return Value(arr);
    }
    for (size_t i = 0; i < a.size(); ++i) vm.set(arr, idx(static_cast<uint32_t>(i)), a[i]);
    return Value(arr);
}

Value aPush(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o) return Value();
    uint32_t n = lengthOf(vm, o);
    for (size_t i = 0; i < a.size(); ++i) vm.set(o, idx(n + static_cast<uint32_t>(i)), a[i]);
    vm.set(o, "length", Value(static_cast<double>(n + a.size())));
    return Value(static_cast<double>(n + a.size()));
}

Value aPop(Vm& vm, const Value& self, const Args&) {
    Object* o = self.asObject();
    if (!o) return Value();
    uint32_t n = lengthOf(vm, o);
    if (n == 0) return Value();
    Value v = at(vm, o, n - 1);
    vm.deleteProperty(o, idx(n - 1));
    vm.set(o, "length", Value(static_cast<double>(n - 1)));
    return v;
}

Value aShift(Vm& vm, const Value& self, const Args&) {
    Object* o = self.asObject();
    if (!o) return Value();
    std::vector<Value> v = items(vm, o);
    if (v.empty()) return Value();
    Value first = v.front();
    v.erase(v.begin());
    store(vm, o, v);
    return first;
}

Value aUnshift(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o) return Value();
    std::vector<Value> v = items(vm, o);
    v.insert(v.begin(), a.data, a.data + a.size());
    store(vm, o, v);
    return Value(static_cast<double>(v.size()));
}

Value aJoinWith(Vm& vm, Object* o, const Str& sep) {
    std::string out;
    uint32_t n = lengthOf(vm, o);
    for (uint32_t i = 0; i < n; ++i) {
        vm.interpreter().checkBudget();
        vm.interpreter().checkTextSize(out.size());
        if (i) out += sep.view();
        // own stored elements only: join reads neither the prototype nor accessors
        const Property* p = o->props().find(idx(i), true);
        Value v = p && !p->isVirtual() ? p->value : Value();
        if (!v.isUndefined()) {
            Str text = vm.toString(v);
            vm.interpreter().chargeText(text.size() + sep.size());
            out += text.view();
        } else if (vm.swfVersion() >= 7) {
            out += "undefined";
        }
    }
    return Value(out);
}

// Only a missing separator is a comma: join(undefined) joins with the text of undefined.
Value aJoin(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o) return Value();
    return aJoinWith(vm, o, a.size() > 0 ? vm.toString(a[0]) : Str(","));
}

Value aToString(Vm& vm, const Value& self, const Args&) {
    Object* o = self.asObject();
    if (!o) return Value();
    return aJoinWith(vm, o, ",");
}

Value aReverse(Vm& vm, const Value& self, const Args&) {
    Object* o = self.asObject();
    if (!o) return Value();
    std::vector<Value> v = items(vm, o);
    std::reverse(v.begin(), v.end());
    store(vm, o, v);
    return self;
}

// slice and splice positions: 32-bit integers (Infinity is 0), negative ones count from the end.
double relIndex(Vm& vm, const Value& v, double len, double dflt) {
    if (v.isUndefined()) return dflt;
    double n = toInt32(vm.toNumber(v));
    if (n < 0) n = std::max(0.0, len + n);
    return std::min(n, len);
}

Value aSlice(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o) return Value();
    std::vector<Value> v = items(vm, o);
    double len = static_cast<double>(v.size());
    size_t s = static_cast<size_t>(relIndex(vm, a[0], len, 0));
    size_t e = static_cast<size_t>(relIndex(vm, a[1], len, len));
    std::vector<Value> out;
    for (size_t i = s; i < e; ++i) out.push_back(v[i]);
    return Value(vm.newArray(out));
}

// The elements after the removed ones move, holes staying holes; the removed ones come back
// in a new array.
Value aSplice(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o || a.size() == 0 || a[0].isUndefined()) return Value();
    const uint32_t n = lengthOf(vm, o);
    const double len = static_cast<double>(n);
    const auto s = static_cast<uint32_t>(relIndex(vm, a[0], len, 0));
    uint32_t count = n - s;
    if (a.size() > 1) {
        double c = vm.toNumber(a[1]);
        if (a[1].isUndefined() || c < 0) return Value();  // the player does nothing then
        if (std::isnan(c)) c = 0;
        count = static_cast<uint32_t>(std::min(c, static_cast<double>(n - s)));
    }
    std::vector<Value> removed;
    for (uint32_t i = s; i < s + count; ++i) removed.push_back(at(vm, o, i));
    const uint32_t added = a.size() > 2 ? static_cast<uint32_t>(a.size() - 2) : 0;
    auto move = [&](uint32_t from, uint32_t to) {
        vm.interpreter().checkBudget();
        if (o->props().find(idx(from), true))
            vm.set(o, idx(to), at(vm, o, from));
        else
            vm.deleteProperty(o, idx(to));
    };
    if (added < count) {
        for (uint32_t i = s + count; i < n; ++i) move(i, i - count + added);
        for (uint32_t i = n - count + added; i < n; ++i) vm.deleteProperty(o, idx(i));
    } else if (added > count) {
        for (uint32_t i = n; i-- > s + count;) move(i, i + added - count);
    }
    for (uint32_t i = 0; i < added; ++i) vm.set(o, idx(s + i), a[2 + i]);
    vm.set(o, "length", Value(static_cast<double>(n - count + added)));
    return Value(vm.newArray(removed));
}

// An array this gives its elements, anything else (a primitive boxed) is one element itself;
// so is every argument that is not an array (ECMA-262 15.4.4.4).
Value aConcat(Vm& vm, const Value& self, const Args& a) {
    std::vector<Value> v;
    auto add = [&](const Value& x) {
        Object* o = x.asObject();
        if (o && o->kind() == ObjectKind::Array) {
            std::vector<Value> more = items(vm, o);
            v.insert(v.end(), more.begin(), more.end());
        } else {
            v.push_back(x);
        }
    };
    if (self.isNullish()) return Value();
    add(self.isObject() ? self : Value(vm.toObject(self)));
    for (size_t i = 0; i < a.size(); ++i) add(a[i]);
    return Value(vm.newArray(v));
}

// Compares two elements by the sort flags; negative, zero or positive. NUMERIC compares
// numbers only; anything else, even text holding a number, compares as text.
int compareValues(Vm& vm, const Value& x, const Value& y, int flags) {
    if ((flags & Numeric) && x.isNumber() && y.isNumber()) {
        double a = x.asNumber(), b = y.asNumber();
        return a < b ? -1 : a > b ? 1 : 0;
    }
    // undefined is "" up to SWF 6, so it sorts first there
    Str tx = vm.toString(x), ty = vm.toString(y);
    vm.interpreter().chargeText(tx.size() + ty.size());
    std::u16string a = toUtf16(tx.view()), b = toUtf16(ty.view());
    if (flags & CaseInsensitive) {
        for (auto& c : a) c = lowerUnit(c);
        for (auto& c : b) c = lowerUnit(c);
    }
    return a < b ? -1 : a > b ? 1 : 0;
}

// The player's quicksort: the first element of a range is the pivot, smaller elements end up
// left of it and equal ones right, so equal elements may change places. Movies see that order
// (and the order of the calls to a compare function), so it is kept as it is.
void quicksort(std::vector<size_t>& a, const std::function<int(size_t, size_t)>& cmp) {
    std::vector<std::pair<ptrdiff_t, ptrdiff_t>> todo;  // inclusive ranges, left ones first
    todo.emplace_back(0, static_cast<ptrdiff_t>(a.size()) - 1);
    while (!todo.empty()) {
        auto [lo, hi] = todo.back();
        todo.pop_back();
        if (hi <= lo) continue;
        size_t pivot = a[lo];
        ptrdiff_t i = lo + 1, j = hi;
        while (true) {
            while (i < j && cmp(pivot, a[i]) > 0) ++i;
            while (j > lo && cmp(pivot, a[j]) <= 0) --j;
            if (i >= j) break;
            std::swap(a[i], a[j]);
        }
        std::swap(a[lo], a[j]);
        todo.emplace_back(j + 1, hi);
        todo.emplace_back(lo, j - 1);
    }
}

// Sorts indices 0..n-1 of `v` with `cmp`; returns the result as the flags ask.
Value sortWith(Vm& vm, Object* o, std::vector<Value>& v, int flags,
               const std::function<int(const Value&, const Value&)>& cmp) {
    std::vector<size_t> order(v.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    bool dup = false;
    quicksort(order, [&](size_t i, size_t j) {
        vm.interpreter().checkBudget();  // a sorted input takes n * n / 2 comparisons
        int c = cmp(v[i], v[j]);
        if (c == 0) dup = true;
        return (flags & Descending) ? -c : c;
    });
    if ((flags & UniqueSort) && dup) return Value(0);
    if (flags & ReturnIndexedArray) {
        std::vector<Value> idxs;
        idxs.reserve(order.size());
        for (size_t i : order) idxs.push_back(Value(static_cast<double>(i)));
        return Value(vm.newArray(idxs));
    }
    std::vector<Value> sorted;
    sorted.reserve(order.size());
    for (size_t i : order) sorted.push_back(v[i]);
    store(vm, o, sorted);
    return Value(o);
}

// sort(compare), sort(compare, flags), sort(flags): a number then a number takes the second as
// the flags; an object that cannot be called compares as with no function; anything else
// sorts nothing.
Value aSort(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o) return Value();
    Object* fn = nullptr;
    int flags = 0;
    if (Object* first = a[0].asObject()) {
        if (first->kind() == ObjectKind::Function) fn = first;
        flags = a.size() > 1 ? toInt32(vm.toNumber(a[1])) : 0;
    } else if (a.size() > 0) {
        if (!a[0].isNumber()) return Value();
        flags = toInt32((a.size() > 1 && a[1].isNumber() ? a[1] : a[0]).asNumber());
    }
    std::vector<Value> v = items(vm, o);
    if (fn) {
        return sortWith(vm, o, v, flags, [&](const Value& x, const Value& y) {
            double r = vm.toNumber(vm.interpreter().call(fn, Value(), {x, y}));
            return r < 0 ? -1 : r > 0 ? 1 : 0;
        });
    }
    return sortWith(vm, o, v, flags,
                    [&](const Value& x, const Value& y) { return compareValues(vm, x, y, flags); });
}

// What sortOn compares for an element: an object's own plain value (no prototype, no
// getter), a primitive itself.
Value sortField(Vm& vm, const Value& element, const Str& field) {
    Object* o = element.asObject();
    if (!o) return element;
    Value out;
    if (o->getSpecial(vm, field, out)) return out;
    const Property* p = o->props().find(field, vm.caseSensitive());
    return p && !p->isVirtual() ? p->value : Value();
}

Value aSortOn(Vm& vm, const Value& self, const Args& a) {
    Object* o = self.asObject();
    if (!o || a.size() == 0) return Value();
    std::vector<Str> fields;
    std::vector<int> fieldFlags;
    if (Object* list = a[0].asObject(); list && list->kind() == ObjectKind::Array) {
        for (auto& f : items(vm, list)) fields.push_back(vm.toString(f));
    } else {
        fields.push_back(vm.toString(a[0]));
    }
    int flags = 0;
    if (Object* fl = a[1].asObject(); fl && fl->kind() == ObjectKind::Array) {
        for (auto& f : items(vm, fl)) fieldFlags.push_back(toInt32(vm.toNumber(f)));
        if (fieldFlags.size() != fields.size()) fieldFlags.clear();
    } else if (a.size() > 1) {
        flags = toInt32(vm.toNumber(a[1]));
    }
    std::vector<Value> v = items(vm, o);
    int outer = fieldFlags.empty() ? flags : (fieldFlags[0] & (UniqueSort | ReturnIndexedArray));
    return sortWith(vm, o, v, outer, [&](const Value& x, const Value& y) {
        for (size_t i = 0; i < fields.size(); ++i) {
            int f = fieldFlags.empty() ? flags : fieldFlags[i];
            int c = compareValues(vm, sortField(vm, x, fields[i]), sortField(vm, y, fields[i]), f);
            if (!fieldFlags.empty() && (f & Descending)) c = -c;
            if (c) return c;
        }
        return 0;
    });
}
}  // namespace

void Builtins::installArray() {
    arrayProto = vm.newObject();
    Function* c = ctor("Array", arrayCtor, arrayProto, true);
    c->superInitialises = true;
    struct {
        const char* name;
        NativeFn fn;
    } methods[] = {
        {"push", aPush},     {"pop", aPop},           {"shift", aShift},     {"unshift", aUnshift},
        {"join", aJoin},     {"toString", aToString}, {"reverse", aReverse}, {"slice", aSlice},
        {"splice", aSplice}, {"concat", aConcat},     {"sort", aSort},       {"sortOn", aSortOn},
    };
    for (auto& m : methods) vm.method(arrayProto, m.name, m.fn);
    vm.define(c, "CASEINSENSITIVE", Value(CaseInsensitive), DontEnum | DontDelete | ReadOnly);
    vm.define(c, "DESCENDING", Value(Descending), DontEnum | DontDelete | ReadOnly);
    vm.define(c, "UNIQUESORT", Value(UniqueSort), DontEnum | DontDelete | ReadOnly);
    vm.define(c, "RETURNINDEXEDARRAY", Value(ReturnIndexedArray), DontEnum | DontDelete | ReadOnly);
    vm.define(c, "NUMERIC", Value(Numeric), DontEnum | DontDelete | ReadOnly);
}

}  // namespace avm1
