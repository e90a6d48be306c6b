#include "budget/memory_budget.h"

#include <cstdint>
#include <cstdlib>

namespace budget {

namespace {
thread_local MemoryBudget* t_current = nullptr;
}

size_t MemoryBudget::configuredLimit() {
    const char* text = std::getenv(kLimitVariable);
    if (!text || !*text) return kDefaultLimit;
    char* end = nullptr;
    unsigned long long mib = std::strtoull(text, &end, 10);
    // Anything but a plain positive count of MiB that fits a size_t keeps the default.
    if (*end != '\0' || text[0] == '-' || mib == 0 || mib > (SIZE_MAX >> 20)) return kDefaultLimit;
    return static_cast<size_t>(mib) << 20;
}

bool MemoryBudget::tryCharge(size_t bytes) {
    if (bytes > limit_ - used_) {
        exceeded_ = true;
        return false;
    }
    used_ += bytes;
    if (used_ > peak_) peak_ = used_;
    return true;
}

void MemoryBudget::charge(size_t bytes) {
    if (!tryCharge(bytes)) throw Exceeded();
}

void MemoryBudget::release(size_t bytes) { used_ -= bytes < used_ ? bytes : used_; }

MemoryBudget* MemoryBudget::current() { return t_current; }

MemoryBudget::Scope::Scope(MemoryBudget* b) : previous_(t_current) { t_current = b; }
MemoryBudget::Scope::~Scope() { t_current = previous_; }

Charge& Charge::operator=(Charge&& o) noexcept {
    if (this != &o) {
        reset();
        budget_ = o.budget_;
        bytes_ = o.bytes_;
        o.budget_ = nullptr;
        o.bytes_ = 0;
    }
    return *this;
}

bool Charge::tryResize(size_t bytes) {
    if (!budget_) budget_ = MemoryBudget::current();
    if (!budget_) return true;
    if (bytes > bytes_) {
        if (!budget_->tryCharge(bytes - bytes_)) return false;
    } else {
        budget_->release(bytes_ - bytes);
    }
    bytes_ = bytes;
    return true;
}

bool Charge::tryResizeIfRoom(size_t bytes) {
    if (!budget_) budget_ = MemoryBudget::current();
    if (budget_ && bytes > bytes_ && bytes - bytes_ > budget_->limit() - budget_->used()) return false;
    return tryResize(bytes);
}

void Charge::reset() {
    if (budget_) budget_->release(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

}  // namespace budget
