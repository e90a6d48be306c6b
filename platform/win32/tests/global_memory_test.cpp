#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

namespace {

TEST(GlobalMemory, MovableBlockHasItsOwnHandleAndLockCount) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(GlobalSize(mem), 16u);
    auto* p = static_cast<unsigned char*>(GlobalLock(mem));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void*>(p), mem);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(GlobalLock(mem), p);
    EXPECT_TRUE(GlobalUnlock(mem));  // still locked once
    SetLastError(99);
    EXPECT_FALSE(GlobalUnlock(mem));  // now unlocked
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_FALSE(GlobalUnlock(mem));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
    EXPECT_EQ(GlobalFree(mem), nullptr);
}

TEST(GlobalMemory, FixedBlockHandleIsItsPointer) {
    HGLOBAL mem = GlobalAlloc(GPTR, 8);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(GlobalLock(mem), mem);
    EXPECT_EQ(GlobalSize(mem), 8u);
    EXPECT_EQ(GlobalFree(mem), nullptr);
}

TEST(GlobalMemory, ReAllocKeepsContentAndZeroesGrowth) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(mem), "abcd", 4);
    GlobalUnlock(mem);
    EXPECT_EQ(GlobalReAlloc(mem, 4096, GMEM_ZEROINIT), mem);  // a movable handle never changes
    auto* p = static_cast<unsigned char*>(GlobalLock(mem));
    EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
    for (int i = 4; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
    // Locked, it may not move unless the caller allows it.
    EXPECT_EQ(GlobalReAlloc(mem, 1 << 20, 0), nullptr);
    EXPECT_EQ(GlobalSize(mem), 4096u);
    GlobalUnlock(mem);
    EXPECT_EQ(GlobalReAlloc(mem, 2, 0), mem);
    EXPECT_EQ(GlobalSize(mem), 2u);
    GlobalFree(mem);
}

TEST(GlobalMemory, ZeroSizeMovableBlockHasNothingToLock) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(GlobalSize(mem), 0u);
    EXPECT_EQ(GlobalLock(mem), nullptr);
    EXPECT_EQ(GlobalReAlloc(mem, 10, GMEM_ZEROINIT), mem);
    EXPECT_NE(GlobalLock(mem), nullptr);
    GlobalFree(mem);
}

TEST(GlobalMemory, StaleAndForeignHandlesFailCleanly) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 4);
    ASSERT_EQ(GlobalFree(mem), nullptr);
    int local = 0;
    for (HGLOBAL bad : {mem, static_cast<HGLOBAL>(&local)}) {
        SetLastError(0);
        EXPECT_EQ(GlobalLock(bad), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(GlobalSize(bad), 0u);
        EXPECT_FALSE(GlobalUnlock(bad));
        EXPECT_EQ(GlobalReAlloc(bad, 8, GMEM_MOVEABLE), nullptr);
        EXPECT_EQ(GlobalFree(bad), bad);  // failure hands the handle back
    }
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_T(1) << 40), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

}  // namespace
