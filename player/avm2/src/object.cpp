// Traits, dynamic properties, objects, functions, classes and arrays.
#include "avm2/object.h"

#include <algorithm>

#include "avm2/vm.h"

namespace avm2 {

// Implements how script names find values: fixed traits, insertion-ordered dynamic properties, and
// the objects, functions, classes and arrays built on both. Traits map a name and namespace to a
// binding, while PropertyMap holds the properties added at run time. Object's dyn methods reach
// that map through public names only, and ArrayObject overrides them so that index names go to its
// elements first. Enumeration uses 1-based positions, with 0 both as the starting point and as the
// end. The trace methods mark the cells that each type holds, so a new field that refers to a cell
// must be marked there too.
bool Name::isPublic() const {
    if (anyNamespace) return true;
    for (Namespace* n : nss)
        if (n->kind == NsKind::Public && n->uri->length() == 0) return true;
    return false;
}

// Converts a run-time key on first use and keeps the string in local, even through a const Name.
// Traits::find treats a name whose local is still null as unbound.
String* Name::text(Vm& vm) const {
    if (local == nullptr) const_cast<Name*>(this)->local = vm.toString(key);
    return local;
}

Binding Traits::find(Namespace* ns, const String* local) const {
    auto it = names_.find(local->text());
    if (it == names_.end()) return {};
    for (const Entry& e : it->second)
        if (e.ns == ns) return e.binding;
    return {};
}

// Looks up a whole name. The order of n.nss decides, not the order of binding: with nss {A, B} and
// entries bound as B, then A, the result is A's. Namespaces are compared by pointer, so equal ones
// must be the same object.
Binding Traits::find(const Name& n) const {
    if (n.local == nullptr || n.attribute) return {};
    auto it = names_.find(n.local->text());
    if (it == names_.end()) return {};
    // With any namespace allowed, the first binding declared under this text wins. The list has at
    // least one entry, because bind fills it as soon as it creates it.
    if (n.anyNamespace) return it->second.front().binding;
    for (Namespace* ns : n.nss)
        for (const Entry& e : it->second)
            if (e.ns == ns) return e.binding;
    return {};
}

void Traits::bind(Namespace* ns, String* local, Binding b) {
    auto& list = names_[local->text()];
    for (Entry& e : list)
        if (e.ns == ns) {
            // A getter and a setter declared apart make one accessor.
            if (e.binding.kind == Binding::Accessor && b.kind == Binding::Accessor) {
                // ~0u marks the half that a declaration lacks. A getter {index 5, setter ~0u}
                // followed by a setter {index ~0u, setter 9} ends as {5, 9}, in either order.
                if (b.index != ~0u) e.binding.index = b.index;
                if (b.setter != ~0u) e.binding.setter = b.setter;
            } else {
                e.binding = b;
            }
            return;
        }
    list.push_back({ns, b});
    // Only a new entry is recorded here, so rebinding keeps the first place in the declaration
    // order. The stored position stays valid because entries are replaced in place and not
    // removed.
    order_.push_back({local, list.size() - 1});
}

// Places a slot and returns its 0-based index, while wantedId is 1-based and 0 means no
// preference. With 2 slots and wantedId 5, the table grows to 5 and the result is 4. The two slots
// skipped on the way can be claimed later by their own ids. Callers must use the returned index,
// since a wish that can't be met ends in an append.
uint32_t Traits::addSlot(SlotInfo s, uint32_t wantedId) {
    if (wantedId > slots.size() && wantedId <= slots.size() + 65536) {
        slots.resize(wantedId);
        slots[wantedId - 1] = s;
        return wantedId - 1;
    }
    // A slot with a null name counts as free. If the id is taken, the slot is appended instead of
    // overwriting the one already there.
    if (wantedId != 0 && wantedId <= slots.size() && slots[wantedId - 1].name == nullptr) {
        slots[wantedId - 1] = s;
        return wantedId - 1;
    }
    slots.push_back(s);
    return static_cast<uint32_t>(slots.size() - 1);
}

void Traits::trace(Tracer& t) const {
    for (const SlotInfo& s : slots) {
        t.mark(s.name);
        t.mark(s.ns);
        t.mark(reinterpret_cast<Cell*>(s.type));
        t.mark(s.initial);
    }
    for (const MethodEntry& m : methods) {
        t.mark(m.scope);
        t.mark(m.name);
        t.mark(m.ns);
        if (m.method) t.mark(m.method->name);
    }
    for (auto& [name, pos] : order_) t.mark(name);
    for (auto& [k, list] : names_)
        for (const Entry& e : list) t.mark(e.ns);
}

// Lists the bindings in the order they were first declared, which names_ alone can't give. Each
// position from order_ selects the right namespace's entry under that text.
std::vector<std::pair<String*, Traits::Entry>> Traits::all() const {
    std::vector<std::pair<String*, Entry>> out;
    for (auto& [name, pos] : order_) out.push_back({name, names_.at(name->text())[pos]});
    return out;
}

Value* PropertyMap::find(const std::u16string& k) {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &entries_[it->second].value;
}

// An existing key keeps its place and its enumerable flag; the enumerable argument counts only for
// a new key.
void PropertyMap::set(String* k, const Value& v, bool enumerable) {
    auto it = index_.find(k->text());
    if (it != index_.end()) {
        entries_[it->second].value = v;
        return;
    }
    index_.emplace(k->text(), entries_.size());
    entries_.push_back({k, v, true, enumerable});
}

// Marks the entry dead instead of erasing it, so the positions in index_ and those held by a
// running enumeration still point at the same entries. The value is cleared so that trace no
// longer keeps it alive.
bool PropertyMap::remove(const std::u16string& k) {
    auto it = index_.find(k);
    if (it == index_.end()) return false;
    E& e = entries_[it->second];
    e.live = false;
    e.value = Value();
    index_.erase(it);
    // With no live key left, no position in index_ refers to an entry and the dead ones can go. An
    // enumeration position past the end makes next return 0.
    if (index_.empty()) entries_.clear();
    return true;
}

bool PropertyMap::isEnumerable(const std::u16string& k) const {
    auto it = index_.find(k);
    return it != index_.end() && entries_[it->second].enumerable;
}

void PropertyMap::setEnumerable(const std::u16string& k, bool e) {
    auto it = index_.find(k);
    if (it != index_.end()) entries_[it->second].enumerable = e;
}

// Takes the last position visited and returns the next one. With entries a (live), b (dead) and c
// (live), next(0) is 1, next(1) is 3 and next(3) is 0.
uint32_t PropertyMap::next(uint32_t i) const {
    for (size_t j = i; j < entries_.size(); ++j)
        if (entries_[j].live && entries_[j].enumerable) return static_cast<uint32_t>(j + 1);
    return 0;
}

void PropertyMap::trace(Tracer& t) const {
    for (const E& e : entries_) {
        t.mark(e.key);
        t.mark(e.value);
    }
}

// Copies the slots' initial values once, so slots added to the traits later do not appear in this
// object. Null traits give an object without slots.
Object::Object(ClassObject* cls, Object* proto, const Traits* traits)
    : cls(cls), proto(proto), traits(traits) {
    if (traits) {
        slots.reserve(traits->slots.size());
        for (const SlotInfo& s : traits->slots) slots.push_back(s.initial);
    }
}

void Object::trace(Tracer& t) {
    t.mark(reinterpret_cast<Cell*>(cls));
    t.mark(reinterpret_cast<Cell*>(proto));
    t.markAll(slots);
    dyn.trace(t);
}

// Dynamic properties are public names only.
bool Object::dynGet(Vm& vm, const Name& n, Value& out) {
    if (!n.isPublic() || n.attribute) return false;
    if (Value* v = dyn.find(n.text(vm)->text())) {
        out = *v;
        return true;
    }
    return false;
}

// Returns false, storing nothing, if the object is not dynamic or the name can't be a dynamic one.
bool Object::dynSet(Vm& vm, const Name& n, const Value& v) {
    if (!isDynamic() || !n.isPublic() || n.attribute) return false;
    dyn.set(n.text(vm), v);
    return true;
}

// True means that the name is of a deletable kind, not that a property existed.
bool Object::dynDelete(Vm& vm, const Name& n) {
    if (!n.isPublic() || n.attribute) return false;
    dyn.remove(n.text(vm)->text());
    return true;
}

bool Object::dynHas(Vm& vm, const Name& n) {
    if (!n.isPublic() || n.attribute) return false;
    return dyn.find(n.text(vm)->text()) != nullptr;
}

uint32_t Object::dynNext(Vm&, uint32_t index) { return dyn.next(index); }
Value Object::dynNameAt(Vm&, uint32_t index) { return Value(dyn.keyAt(index)); }
Value Object::dynValueAt(Vm&, uint32_t index) { return dyn.valueAt(index); }

// Returns false only if there is no such property. The function is copied into a local before the
// call, so the callee may delete or replace the property meanwhile.
bool Object::dynCall(Vm& vm, const Name& n, const Value* args, int argc, Value& out) {
    Value f;
    if (!dynGet(vm, n, f)) return false;
    out = vm.call(f, Value(this), args, argc);
    return true;
}

void FunctionObject::trace(Tracer& t) {
    Object::trace(t);
    t.mark(scope);
    t.mark(boundThis);
    t.mark(prototypeObject);
    if (method) t.mark(method->name);
}

void ClassObject::trace(Tracer& t) {
    Object::trace(t);
    t.mark(name);
    t.mark(ns);
    t.mark(reinterpret_cast<Cell*>(base));
    for (ClassObject* i : interfaces) t.mark(reinterpret_cast<Cell*>(i));
    instanceTraits.trace(t);
    classTraits.trace(t);
    t.mark(prototype);
    t.mark(protectedNs);
    t.mark(scope);
    t.mark(reinterpret_cast<Cell*>(typeParam));
    if (iinit) t.mark(iinit->name);
}

// A class counts as its own subclass. Interfaces are sought only in this class's own list, so one
// implemented by a base is found only if it is listed here as well.
bool ClassObject::isSubclassOf(const ClassObject* other) const {
    for (const ClassObject* c = this; c; c = c->base)
        if (c == other) return true;
    return std::find(interfaces.begin(), interfaces.end(), other) != interfaces.end();
}

void NamespaceObject::trace(Tracer& t) {
    Object::trace(t);
    t.mark(ns);
    t.mark(prefix);
}

void QNameObject::trace(Tracer& t) {
    Object::trace(t);
    t.mark(ns);
    t.mark(local);
}

// Decides whether a name is an array index, trying the key before the text. The largest index is
// 4294967294, so that index + 1 still fits a uint32_t length. Text must be in canonical form: "7"
// is an index, while "07", "+7" and "4294967295" are ordinary property names.
bool arrayIndex(const Value& key, const String* local, uint32_t& out) {
    if (key.isInt() && key.asInt() >= 0) {
        out = static_cast<uint32_t>(key.asInt());
        return true;
    }
    if (key.isNumber()) {
        double d = key.asNumber();
        // The range test comes first, so NaN and values outside uint32_t never reach the cast.
        if (d >= 0 && d < 4294967295.0 && d == static_cast<uint32_t>(d)) {
            out = static_cast<uint32_t>(d);
            return true;
        }
        return false;
    }
    if (!local) return false;
    const std::u16string& s = local->text();
    // At most ten digits pass, so v can't overflow 64 bits below.
    if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == u'0')) return false;
    uint64_t v = 0;
    for (char16_t c : s) {
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
    }
    if (v >= 4294967295u) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool ArrayObject::getIndex(uint32_t i, Value& out) const {
    if (i < dense.size()) {
        out = dense[i];
        return true;
    }
    auto it = sparse.find(i);
    if (it == sparse.end()) return false;
    out = it->second;
    return true;
}

// Keeps indices 0 to dense.size() - 1 in dense and those beyond dense.size() in sparse. With two
// dense elements and sparse {3}, setting index 2 appends it, then moves 3 over and leaves sparse
// empty.
void ArrayObject::setIndex(Vm& vm, uint32_t i, const Value& v) {
    if (i < dense.size()) {
        dense[i] = v;
    } else if (i == dense.size()) {
        dense.push_back(v);
        // Elements set beyond the end before now join the dense part once it reaches them.
        while (!sparse.empty()) {
            auto it = sparse.find(static_cast<uint32_t>(dense.size()));
            if (it == sparse.end()) break;
            dense.push_back(it->second);
            sparse.erase(it);
        }
        vm.heap().resize(this, dense.capacity() * sizeof(Value) + sparse.size() * 48);
    } else {
        sparse[i] = v;
        vm.heap().resize(this, dense.capacity() * sizeof(Value) + sparse.size() * 48);
    }
    if (i >= length) length = i + 1;
}

// Leaves a hole and does not change length. Dense can't hold a hole, so the tail moves to sparse:
// deleting index 1 of five dense elements leaves 0 in dense and 2, 3, 4 in sparse.
void ArrayObject::deleteIndex(uint32_t i) {
    if (i + 1 == dense.size()) {
        dense.pop_back();
    } else if (i < dense.size()) {
        for (uint32_t j = i + 1; j < dense.size(); ++j) sparse[j] = dense[j];
        dense.resize(i);
    } else {
        sparse.erase(i);
    }
}

// Drops the elements at n and beyond. Growing changes only length and creates no elements.
void ArrayObject::setLength(Vm&, uint32_t n) {
    if (n < dense.size()) dense.resize(n);
    for (auto it = sparse.begin(); it != sparse.end();) {
        if (it->first >= n)
            it = sparse.erase(it);
        else
            ++it;
    }
    length = n;
}

void ArrayObject::trace(Tracer& t) {
    Object::trace(t);
    t.markAll(dense);
    for (auto& [k, v] : sparse) t.mark(v);
}

bool ArrayObject::dynGet(Vm& vm, const Name& n, Value& out) {
    uint32_t i;
    // A missing element answers false at once; an index name is not looked up among the named
    // properties.
    if (arrayIndex(n.key, n.local, i)) return getIndex(i, out);
    return Object::dynGet(vm, n, out);
}

bool ArrayObject::dynSet(Vm& vm, const Name& n, const Value& v) {
    uint32_t i;
    if (arrayIndex(n.key, n.local, i)) {
        // Writing an element skips the isDynamic and namespace tests that Object::dynSet makes for
        // named properties.
        setIndex(vm, i, v);
        return true;
    }
    return Object::dynSet(vm, n, v);
}

bool ArrayObject::dynDelete(Vm& vm, const Name& n) {
    uint32_t i;
    if (arrayIndex(n.key, n.local, i)) {
        deleteIndex(i);
        return true;
    }
    return Object::dynDelete(vm, n);
}

bool ArrayObject::dynHas(Vm& vm, const Name& n) {
    uint32_t i;
    if (arrayIndex(n.key, n.local, i)) return hasIndex(i);
    return Object::dynHas(vm, n);
}

// Sorts afresh on each call, so every name or value read from the sparse part pays for a full
// sort.
std::vector<uint32_t> ArrayObject::sparseOrder() const {
    std::vector<uint32_t> keys;
    keys.reserve(sparse.size());
    for (auto& [k, v] : sparse) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Positions: 1..dense, then the sparse elements in index order, then the named properties.
uint32_t ArrayObject::dynNext(Vm&, uint32_t index) {
    uint32_t elems = static_cast<uint32_t>(dense.size() + sparse.size());
    if (index < elems) return index + 1;
    // Shifts to the map's own positions and back. With two dense elements, one sparse and one
    // named property, the sequence is 0, 1, 2, 3, 4, 0.
    uint32_t n = dyn.next(index - elems);
    return n ? n + elems : 0;
}

Value ArrayObject::dynNameAt(Vm& vm, uint32_t index) {
    uint32_t elems = static_cast<uint32_t>(dense.size() + sparse.size());
    // for-in gives an array's indices as strings, as ECMAScript names them.
    if (index <= dense.size()) return Value(vm.toString(Value(index - 1)));
    if (index <= elems) return Value(vm.toString(Value(sparseOrder()[index - 1 - dense.size()])));
    return Object::dynNameAt(vm, index - elems);
}

// Takes a position that dynNext returned, so at least 1. Adding or deleting elements in between
// shifts the positions that follow.
Value ArrayObject::dynValueAt(Vm& vm, uint32_t index) {
    uint32_t elems = static_cast<uint32_t>(dense.size() + sparse.size());
    if (index <= dense.size()) return dense[index - 1];
    if (index <= elems) return sparse.at(sparseOrder()[index - 1 - dense.size()]);
    return Object::dynValueAt(vm, index - elems);
}

}  // namespace avm2
