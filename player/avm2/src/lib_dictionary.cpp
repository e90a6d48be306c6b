// flash.utils.Dictionary: a dynamic object whose keys may be objects, compared by identity (other
// keys are property names as on any object). With weakKeys, an entry goes when nothing else holds
// its key: the collector asks the dictionary to drop it (Heap::registerWeak).
#include <unordered_map>

#include "lib.h"

namespace avm2 {

namespace {

// Object keys are kept in entries_ in the order they were added, and index_ maps a key's address
// to its slot there; a key that is not an object goes to the base class. Lookups use index_ and
// enumeration uses entries_, so dynSet and remove must change the two together.
class DictionaryObject final : public Object, public WeakHolder {
  public:
    DictionaryObject(ClassObject* c, Object* proto) : Object(c, proto, c ? &c->instanceTraits : nullptr) {}

    // Calling it again does not register the dictionary twice, and nothing sets weak_ back, so a
    // weak dictionary stays weak.
    void makeWeak(Heap& heap) {
        if (!weak_) heap.registerWeak(this);
        weak_ = true;
    }

    void trace(Tracer& t) override {
        Object::trace(t);
        for (const Entry& e : entries_) {
            // A weak key is left unmarked, so the dictionary alone does not keep it alive; its
            // value is still marked until sweepWeak drops the entry.
            if (!weak_) t.mark(e.key);
            t.mark(e.value);
        }
    }
    void sweepWeak(const Heap& heap) override {
        // remove blanks the slot without changing the vector's length, so it can be called inside
        // this loop. Slots blanked earlier have an undefined key and are passed over.
        for (Entry& e : entries_)
            if (e.key.isObject() && !heap.isLive(e.key.asCell())) remove(e.key.asObject());
    }

    bool dynGet(Vm& vm, const Name& n, Value& out) override {
        if (!n.key.isObject()) return Object::dynGet(vm, n, out);
        auto it = index_.find(n.key.asObject());
        if (it == index_.end()) return false;
        out = entries_[it->second].value;
        return true;
    }
    bool dynSet(Vm& vm, const Name& n, const Value& v) override {
        if (!n.key.isObject()) return Object::dynSet(vm, n, v);
        Object* k = n.key.asObject();
        auto it = index_.find(k);
        if (it != index_.end()) {
            entries_[it->second].value = v;
            return true;
        }
        vm.heap().resize(this, (entries_.size() + 1) * sizeof(Entry) * 2);
        index_[k] = entries_.size();
        entries_.push_back({n.key, v});
        return true;
    }
    bool dynHas(Vm& vm, const Name& n) override {
        if (!n.key.isObject()) return Object::dynHas(vm, n);
        return index_.count(n.key.asObject()) != 0;
    }
    // An object key that was not there also gives true.
    bool dynDelete(Vm& vm, const Name& n) override {
        if (!n.key.isObject()) return Object::dynDelete(vm, n);
        remove(n.key.asObject());
        return true;
    }

    // Positions: the object keys first (1..entries), then the named properties.
    uint32_t dynNext(Vm& vm, uint32_t i) override {
        // i is the position given last, one more than its slot, so slot i is the next to look at.
        // With slots A, blank, C: 0 gives 1, 1 skips the blank and gives 3, and 3 goes on to the
        // named properties, whose positions are shifted by n = 3.
        uint32_t n = static_cast<uint32_t>(entries_.size());
        for (uint32_t k = i; k < n; ++k)
            if (!entries_[k].key.isUndefined()) return k + 1;
        uint32_t d = Object::dynNext(vm, i > n ? i - n : 0);
        return d ? d + n : 0;
    }
    Value dynNameAt(Vm& vm, uint32_t i) override {
        uint32_t n = static_cast<uint32_t>(entries_.size());
        // i must be a position that dynNext returned: 1 is slot 0, and 0 would read before the
        // vector.
        return i <= n ? entries_[i - 1].key : Object::dynNameAt(vm, i - n);
    }
    Value dynValueAt(Vm& vm, uint32_t i) override {
        uint32_t n = static_cast<uint32_t>(entries_.size());
        return i <= n ? entries_[i - 1].value : Object::dynValueAt(vm, i - n);
    }

  private:
    struct Entry {
        Value key, value;  // key undefined once removed
    };
    // Blanks the slot instead of erasing it: erasing would shift the later slots, and the numbers
    // in index_ and the position of a running enumeration would then be wrong. A key added again
    // gets a new slot at the end.
    void remove(Object* k) {
        auto it = index_.find(k);
        if (it == index_.end()) return;
        entries_[it->second] = Entry{};
        index_.erase(it);
    }
    std::vector<Entry> entries_;
    std::unordered_map<Object*, size_t> index_;
    bool weak_ = false;
};

Object* create(Vm& vm, ClassObject* cls, Object* proto) {
    return vm.heap().make<DictionaryObject>(cls, proto);
}

// new Dictionary(weakKeys = false)
Value construct(Vm& vm, Value thisv, const Value* args, int argc) {
    auto* d = thisv.isObject() ? dynamic_cast<DictionaryObject*>(thisv.asObject()) : nullptr;
    if (d && argc > 0 && vm.toBoolean(args[0])) d->makeWeak(vm.heap());
    return Value();
}

// JSON gives a dictionary as its class name, as Flash Player's Dictionary.prototype.toJSON does.
Value toJson(Vm& vm, Value, const Value*, int) { return Value(vm.intern(u"Dictionary")); }

const NativeMember kMembers[] = {
    {Member::Proto, "toJSON", toJson, 1},
};

const NativeClass kDictionary = {"flash.utils", "Dictionary", "Object", kDynamic,
                                 create,        construct,    nullptr,  NATIVE_MEMBERS(kMembers)};
const NativeClass* const kClasses[] = {&kDictionary};

}  // namespace

const NativeClassList kDictionaryClasses = {kClasses, 1};

}  // namespace avm2
