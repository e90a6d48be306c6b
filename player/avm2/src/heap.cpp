// Mark and sweep over one list of cells, each charged to the heap's budget.
#include "avm2/heap.h"

#include <algorithm>

#include "budget/memory_budget.h"

namespace avm2 {

// Keeps garbage-collected cells in one linked list and frees those a trace did not reach. Marking
// sets a cell's flag before queueing it, so cycles end; drain traces queued cells until none
// remain, and sweep then deletes the unmarked ones and clears the flags for the next round. Byte
// counts go through charge and release, keeping the budget and bytes_ in step.
void Tracer::mark(Cell* c) {
    if (c == nullptr || c->marked_) return;
    c->marked_ = true;
    grey_.push_back(c);
}

Heap::Heap() : budget_(budget::MemoryBudget::current()) {}

Heap::~Heap() {
    while (cells_) {
        Cell* c = cells_;
        cells_ = c->nextCell_;
        release(c->bytes_);
        delete c;
    }
}

void Heap::charge(size_t n) {
    if (budget_) budget_->charge(n);
    bytes_ += n;
}

void Heap::release(size_t n) {
    if (budget_) budget_->release(n);
    bytes_ -= std::min(bytes_, n);
}

void Heap::link(Cell* c, size_t n) {
    c->bytes_ = n;
    c->nextCell_ = cells_;
    cells_ = c;
    ++count_;
}

String* Heap::string(std::u16string s) {
    size_t extra = s.capacity() * sizeof(char16_t);
    String* c = make<String>(std::move(s));
    resize(c, extra);
    return c;
}

void Heap::resize(Cell* c, size_t bytes) {
    size_t now = c->bytes_ - std::min(c->bytes_, sizeof(Cell));
    if (bytes > now) {
        charge(bytes - now);
        c->bytes_ += bytes - now;
    } else {
        release(now - bytes);
        c->bytes_ -= now - bytes;
    }
}

void Heap::unroot(Value* v) {
    // The search runs from the newest root, and a value registered twice loses one entry.
    auto it = std::find(roots_.rbegin(), roots_.rend(), v);
    if (it != roots_.rend()) roots_.erase(std::next(it).base());
}

void Heap::unregisterWeak(WeakHolder* w) {
    weak_.erase(std::remove(weak_.begin(), weak_.end(), w), weak_.end());
}

void Heap::drain(Tracer& t) {
    auto flush = [&] {
        while (!t.grey_.empty()) {
            Cell* c = t.grey_.back();
            t.grey_.pop_back();
            c->trace(t);
        }
    };
    flush();
    // Weak holders that live drop what nothing else holds; what they keep, they mark.
    for (WeakHolder* w : weak_) {
        // An unmarked holder has not been reached so far, so its entries are left alone.
        auto* c = dynamic_cast<Cell*>(w);
        if (c && !c->marked_) continue;
        w->sweepWeak(*this);
    }
    flush();
}

void Heap::sweep() {
    Cell** link = &cells_;
    while (Cell* c = *link) {
        if (c->marked_) {
            c->marked_ = false;
            link = &c->nextCell_;
            continue;
        }
        *link = c->nextCell_;
        // Taken off weak_ before the delete, or drain would later follow a dangling pointer.
        if (auto* w = dynamic_cast<WeakHolder*>(c)) unregisterWeak(w);
        release(c->bytes_);
        --count_;
        delete c;
    }
    // With 10 MiB surviving, the next threshold is 20 MiB.
    nextCollect_ = std::max<size_t>(size_t{8} << 20, bytes_ * 2);
}

}  // namespace avm2
