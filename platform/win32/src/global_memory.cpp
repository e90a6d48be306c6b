// Global memory blocks. A fixed block's handle is its memory pointer; a movable block's handle is a
// value of its own (never a heap address) and its memory is reached through GlobalLock. Every call
// checks the handle against the table, so a stale or foreign handle fails with ERROR_INVALID_HANDLE.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// 32-bit Windows could not hand out more either; it also keeps huge requests away from the allocator.
constexpr SIZE_T kMaxBlock = 0x7FFFFFFF;

struct Block {
    unsigned char* data = nullptr;  // null for a movable block of size 0
    SIZE_T size = 0;
    bool movable = false;
    int locks = 0;
};

struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, Block> blocks;
    // Heap pointers are 16-byte aligned, so handles that are 4 modulo 16 never collide with fixed blocks.
    uintptr_t nextMovable = 0x10004;
};

Table& table() {
    static Table* t = new Table;  // outlives every static destructor that may still free blocks
    return *t;
}

// The block of a handle, or null with ERROR_INVALID_HANDLE set; the caller holds the table's mutex.
Block* find(Table& t, HGLOBAL mem) {
    auto it = t.blocks.find(reinterpret_cast<uintptr_t>(mem));
    if (it != t.blocks.end()) return &it->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

HGLOBAL outOfMemory() {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

unsigned char* allocate(SIZE_T bytes, bool zero) {
    const SIZE_T n = bytes ? bytes : 1;
    return static_cast<unsigned char*>(zero ? std::calloc(1, n) : std::malloc(n));
}

}  // namespace

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (bytes > kMaxBlock) return outOfMemory();
    const bool movable = flags & GMEM_MOVEABLE;
    Block block;
    block.movable = movable;
    block.size = bytes;
    if (!movable || bytes > 0) {
        block.data = allocate(bytes, flags & GMEM_ZEROINIT);
        if (!block.data) return outOfMemory();
    }
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    uintptr_t handle;
    if (movable) {
        handle = t.nextMovable;
        t.nextMovable += 16;
    } else {
        handle = reinterpret_cast<uintptr_t>(block.data);
    }
    t.blocks[handle] = block;
    return reinterpret_cast<HGLOBAL>(handle);
}

HGLOBAL WINAPI GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* block = find(t, mem);
    if (!block) return nullptr;
    if (bytes > kMaxBlock) return outOfMemory();
    // Shrinking keeps the memory where it is; so does a size 0 of a fixed block.
    if (bytes <= block->size && (bytes > 0 || !block->movable)) {
        block->size = bytes;
        return mem;
    }
    if (bytes == 0) {  // a movable block of size 0 has no memory
        std::free(block->data);
        block->data = nullptr;
        block->size = 0;
        return mem;
    }
    // Growing may move the memory: a caller holding a pointer (a fixed block, or a locked movable one)
    // must allow it with GMEM_MOVEABLE.
    const bool pinned = !block->movable || block->locks > 0;
    if (pinned && !(flags & GMEM_MOVEABLE)) return outOfMemory();
    auto* grown = static_cast<unsigned char*>(std::realloc(block->data, bytes));
    if (!grown) return outOfMemory();
    if (flags & GMEM_ZEROINIT) std::memset(grown + block->size, 0, bytes - block->size);
    block->data = grown;
    block->size = bytes;
    if (block->movable) return mem;
    // A fixed block's handle is its address, so it moves with the memory.
    Block moved = *block;
    t.blocks.erase(reinterpret_cast<uintptr_t>(mem));
    t.blocks[reinterpret_cast<uintptr_t>(grown)] = moved;
    return reinterpret_cast<HGLOBAL>(grown);
}

LPVOID WINAPI GlobalLock(HGLOBAL mem) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* block = find(t, mem);
    if (!block) return nullptr;
    if (!block->data) return nullptr;  // a movable block of size 0 has nothing to lock
    if (block->movable) ++block->locks;
    return block->data;
}

BOOL WINAPI GlobalUnlock(HGLOBAL mem) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* block = find(t, mem);
    if (!block) return FALSE;
    if (block->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--block->locks > 0) return TRUE;
    SetLastError(0);
    return FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL mem) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* block = find(t, mem);
    return block ? block->size : 0;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL mem) {
    if (!mem) return nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* block = find(t, mem);
    if (!block) return mem;
    // As on Windows, a locked block is freed all the same.
    std::free(block->data);
    t.blocks.erase(reinterpret_cast<uintptr_t>(mem));
    return nullptr;
}

}  // extern "C"
