// Fuzz target: the fuzzer's bytes are one ABC block, read, verified and run (its last script, then
// a class named Main if it has one) under tight limits and a small memory budget. Nothing may
// crash, hang or leak; malformed blocks end as a line in the trace log.
#include <cstddef>
#include <cstdint>
#include <string>

#include "avm2/vm.h"
#include "budget/memory_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    budget::MemoryBudget budget(size_t{64} << 20);
    budget::MemoryBudget::Scope scope(&budget);
    avm2::Limits limits;
    limits.recursionLimit = 64;
    limits.timeoutSeconds = 1;
    size_t lines = 0;
    avm2::Vm vm([&lines](const std::string&) { ++lines; }, limits);
    vm.loadAbc(data, size, false);
    vm.constructDocumentClass("Main");
    vm.endFrame();
    return 0;
}
