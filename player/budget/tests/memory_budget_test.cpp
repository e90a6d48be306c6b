#include "budget/memory_budget.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using budget::Charge;
using budget::MemoryBudget;

TEST(MemoryBudget, RefusesWhatDoesNotFitAndStaysExceeded) {
    MemoryBudget b(100);
    EXPECT_TRUE(b.tryCharge(60));
    EXPECT_FALSE(b.tryCharge(41));
    EXPECT_EQ(b.used(), 60u);  // a refused charge takes nothing
    EXPECT_TRUE(b.exceeded());
    b.release(60);
    EXPECT_TRUE(b.tryCharge(100));
    EXPECT_EQ(b.peak(), 100u);
    EXPECT_TRUE(b.exceeded());
    EXPECT_THROW(b.charge(1), MemoryBudget::Exceeded);
    b.release(1000);  // more than was charged never wraps
    EXPECT_EQ(b.used(), 0u);
    b.clearExceeded();  // as for a player's next movie
    EXPECT_FALSE(b.exceeded());
}

TEST(MemoryBudget, ScopesNestAndChargesFollowTheirBudget) {
    MemoryBudget outer(1000), inner(1000);
    EXPECT_EQ(MemoryBudget::current(), nullptr);
    Charge c;
    {
        MemoryBudget::Scope s1(&outer);
        EXPECT_TRUE(c.tryResize(300));
        {
            MemoryBudget::Scope s2(&inner);
            EXPECT_EQ(MemoryBudget::current(), &inner);
            EXPECT_TRUE(c.tryResize(500));  // still the budget it was first charged to
        }
        EXPECT_EQ(MemoryBudget::current(), &outer);
    }
    EXPECT_EQ(outer.used(), 500u);
    EXPECT_EQ(inner.used(), 0u);
    EXPECT_FALSE(c.tryResize(2000));
    EXPECT_EQ(c.bytes(), 500u);
    Charge moved = std::move(c);
    moved.reset();
    EXPECT_EQ(outer.used(), 0u);
    Charge unscoped;
    EXPECT_TRUE(unscoped.tryResize(1u << 30));  // nothing is charged outside a player
}

TEST(MemoryBudget, TheEnvironmentSetsTheDefaultInMiB) {
    const struct {
        const char* text;
        size_t limit;
    } rows[] = {
        {"64", size_t{64} << 20},
        {"", MemoryBudget::kDefaultLimit},
        {"0", MemoryBudget::kDefaultLimit},
        {"-5", MemoryBudget::kDefaultLimit},
        {"12abc", MemoryBudget::kDefaultLimit},
        {"99999999999999999999999", MemoryBudget::kDefaultLimit},
    };
    for (const auto& row : rows) {
        setenv(MemoryBudget::kLimitVariable, row.text, 1);
        EXPECT_EQ(MemoryBudget::configuredLimit(), row.limit) << "\"" << row.text << "\"";
    }
    unsetenv(MemoryBudget::kLimitVariable);
    EXPECT_EQ(MemoryBudget::configuredLimit(), MemoryBudget::kDefaultLimit);
}

}  // namespace
