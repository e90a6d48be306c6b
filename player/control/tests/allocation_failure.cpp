#include "allocation_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>

// From the armed count on, every allocation fails as it does when memory has run out; the
// replacement reaches the control's allocations too (it is loaded into this process).
static std::atomic<long> gAllocationsBeforeFailure{-1};

namespace controltest {

AllocationFailure::AllocationFailure(long after) { gAllocationsBeforeFailure = after; }
AllocationFailure::~AllocationFailure() { gAllocationsBeforeFailure = -1; }

}  // namespace controltest

static void* allocate(size_t size) {
    long left = gAllocationsBeforeFailure.load();
    if (left == 0) return nullptr;
    if (left > 0) gAllocationsBeforeFailure = left - 1;
    return std::malloc(size ? size : 1);
}

void* operator new(size_t size) {
    void* p = allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
// Not inlined: GCC would otherwise see free() meet a pointer from operator new and warn.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, size_t) noexcept { std::free(p); }
