// The Vm's heap: every string and object is a cell made here and freed by the mark-and-sweep
// collector; the heap owns them all and frees what is left when it dies.
//
// Each cell is charged to the heap's memory budget (the one current when the heap was made, see
// budget/memory_budget.h) with its size and what it reports through Heap::resize as it grows; the
// charge goes back when the collector frees it. A charge that does not fit throws budget::MemoryBudget::Exceeded, which the
// Vm turns into "scripts stopped".
//
// The collector runs only at safe points the Vm chooses (between scripts, and inside the
// interpreter when no native function is on the call stack), so native code may hold plain Values
// in C++ locals while it runs; a native that calls back into scripts and holds values across the
// call keeps them in a Heap::Root.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "avm2/value.h"

namespace budget {
class MemoryBudget;
}

namespace avm2 {

class Tracer {
  public:
    void mark(Cell* c);
    void mark(const Value& v) {
        if (Cell* c = v.asCell()) mark(c);
    }
    template <class T>
    void markAll(const T& values) {
        for (const auto& v : values) mark(v);
    }

  private:
    friend class Heap;
    std::vector<Cell*> grey_;
};

// A cell whose liveness other cells do not decide (Dictionary with weak keys, weak listeners):
// after marking, the collector calls sweepWeak on every live registered cell, which drops what
// Heap::isLive says is going.
class WeakHolder {
  public:
    virtual ~WeakHolder() = default;
    virtual void sweepWeak(const class Heap& heap) = 0;
};

class Heap {
  public:
    Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    ~Heap();

    template <class T, class... A>
    T* make(A&&... args) {
        charge(sizeof(T));
        T* c;
        try {
            c = new T(std::forward<A>(args)...);
        } catch (...) {
            release(sizeof(T));
            throw;
        }
        link(c, sizeof(T));
        return c;
    }
    String* string(std::u16string s);

    // Changes the extra bytes `c` holds (a growing array, a byte buffer) to `bytes`.
    void resize(Cell* c, size_t bytes);

    // Values native code keeps across a call back into scripts.
    class Root {
      public:
        Root(Heap& h, Value v) : heap_(h), value_(v) { h.roots_.push_back(&value_); }
        ~Root() { heap_.unroot(&value_); }
        Root(const Root&) = delete;
        Root& operator=(const Root&) = delete;
        Value& operator*() { return value_; }
        const Value& get() const { return value_; }

      private:
        Heap& heap_;
        Value value_;
    };

    void registerWeak(WeakHolder* w) { weak_.push_back(w); }
    void unregisterWeak(WeakHolder* w);
    bool isLive(const Cell* c) const { return c->marked_; }

    // One full collection. `roots` marks everything the Vm holds.
    template <class F>
    void collect(F&& roots) {
        Tracer t;
        for (Value* v : roots_) t.mark(*v);
        roots(t);
        drain(t);
        sweep();
    }
    size_t bytes() const { return bytes_; }
    size_t cells() const { return count_; }
    // Whether enough was made since the last collection to collect again.
    bool wantsCollection() const { return bytes_ > nextCollect_; }

  private:
    void charge(size_t n);
    void release(size_t n);
    void link(Cell* c, size_t n);
    void unroot(Value* v);
    void drain(Tracer& t);
    void sweep();

    budget::MemoryBudget* budget_;
    Cell* cells_ = nullptr;
    size_t bytes_ = 0;
    size_t count_ = 0;
    size_t nextCollect_ = size_t{8} << 20;
    std::vector<Value*> roots_;
    std::vector<WeakHolder*> weak_;
};

}  // namespace avm2
