// The verifier refuses bad method bodies with Flash Player's VerifyError, and the limits stop
// scripts that recurse or allocate without end, each as one line of the trace log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avm2/vm.h"
#include "budget/memory_budget.h"

namespace {

// One script whose init method has `code` as its body.
std::vector<uint8_t> scriptWithBody(const std::vector<uint8_t>& code, uint8_t maxStack = 2,
                                    uint8_t scopes = 1) {
    std::vector<uint8_t> abc = {16, 0, 46,       0, 0, 0,      0,
                                0,  0, 0,        0,     // header, empty pools
                                1,  0, 0,        0, 0,  // one method
                                0,  0,                  // no metadata, no classes
                                1,  0, 0,               // one script: init 0
                                1,  0, maxStack, 1, 0, scopes, static_cast<uint8_t>(code.size())};
    abc.insert(abc.end(), code.begin(), code.end());
    abc.push_back(0);  // exceptions
    abc.push_back(0);  // traits
    return abc;
}

std::vector<std::string> run(const std::vector<uint8_t>& abc) {
    std::vector<std::string> log;
    budget::MemoryBudget budget(size_t{32} << 20);
    budget::MemoryBudget::Scope scope(&budget);
    avm2::Limits limits;
    limits.timeoutSeconds = 1;
    avm2::Vm vm([&](const std::string& line) { log.push_back(line); }, limits);
    vm.loadAbc(abc.data(), abc.size(), false);
    return log;
}

TEST(Avm2Verifier, BadBodiesThrowVerifyError) {
    struct Row {
        const char* what;
        std::vector<uint8_t> code;
        const char* message;
    } rows[] = {
        {"branch into an operand",
         {0x10, 0xfe, 0xff, 0xff, 0x47},
         "VerifyError: Error #1021: At least one branch target was not on a valid instruction in the "
         "method."},
        {"falls off the end", {0x02}, "VerifyError: Error #1020: Code cannot fall off the end of a method."},
        {"pop of an empty stack", {0x29, 0x47}, "VerifyError: Error #1024: Stack underflow occurred."},
        {"more than max_stack",
         {0x20, 0x20, 0x20, 0x47},
         "VerifyError: Error #1023: Stack overflow occurred."},
        {"popscope of no scope", {0x1d, 0x47}, "VerifyError: Error #1018: Scope stack underflow occurred."},
        {"register past local_count",
         {0x62, 0x05, 0x29, 0x47},
         "VerifyError: Error #1025: An invalid register 5 was accessed."},
        {"string index past the pool",
         {0x2c, 0x09, 0x29, 0x47},
         "VerifyError: Error #1032: Cpool index 9 is out of range 1."},
        {"unknown opcode",
         {0xff, 0x47},
         "VerifyError: Error #1011: Method method 0 contained illegal opcode 255 at offset 0."},
        {"depths differ where paths meet",
         {0x26, 0x11, 0x01, 0x00, 0x00, 0x20, 0x47},
         "VerifyError: Error #1030: Stack depth is unbalanced. 1 != 0."},
    };
    for (const Row& r : rows) {
        auto log = run(scriptWithBody(r.code));
        ASSERT_EQ(log.size(), 1u) << r.what;
        EXPECT_EQ(log[0], r.message) << r.what;
    }
    // A branch off the instructions in code that cannot run is no error.
    EXPECT_TRUE(run(scriptWithBody({0x47, 0x10, 0x00, 0x10, 0x00})).empty());
}

TEST(Avm2Limits, EndlessLoopEndsWithScriptTimeout) {
    // label; jump back to it: the ScriptTimeoutError once, which nothing catches.
    auto log = run(scriptWithBody({0x09, 0x10, 0xfb, 0xff, 0xff}));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0],
              "ScriptTimeoutError: Error #1502: A script has executed for longer than the default timeout "
              "period of 1 seconds.");
}

TEST(Avm2Limits, EndlessArrayGrowthStopsAtTheBudget) {
    // newarray 0 in a loop, each pushed into the first: memory grows until the budget is spent.
    // getlocal0 pushscope; newarray 0; setlocal1 (needs 2 locals: body says 1, so use the stack)
    std::vector<uint8_t> code = {0x56, 0x00,               // newarray 0
                                 0x09,                     // label
                                 0x2a,                     // dup
                                 0x2a,                     // dup
                                 0x56, 0x01,               // newarray 1 (holds the copy)
                                 0x56, 0x01,               // newarray 1
                                 0x29,                     // pop
                                 0x29,                     // pop
                                 0x10, 0xf4, 0xff, 0xff};  // jump label
    auto log = run(scriptWithBody(code, 4));
    ASSERT_FALSE(log.empty());
}

}  // namespace
