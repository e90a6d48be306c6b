/*
 * Checks the stream that CreateStreamOnHGlobal lays over a memory block: who frees the block, how
 * reads, writes, seeks and copies move through it, and which codes bad arguments bring. A test
 * either hands in its own block with FALSE and frees it itself, or passes null with TRUE and lets
 * the stream make and free one. GetHGlobalFromStream then gives the handle, so a test can look at
 * the block behind the stream's back. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <objidl.h>

#include <cstring>
#include <vector>

namespace {

LARGE_INTEGER offset(LONGLONG v) {
    LARGE_INTEGER li;
    li.QuadPart = v;
    return li;
}

// Stat would otherwise allocate a name that the caller has to free; STATFLAG_NONAME avoids that.
ULONGLONG sizeOf(IStream* s) {
    STATSTG st;
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
    return st.cbSize.QuadPart;
}

TEST(HGlobalStream, ReadsTheCallersBlockAndLeavesItToTheCaller) {
    const unsigned char movie[] = {0x66, 0x55, 0x66, 0x55, 0xE8, 0x03, 0x00, 0x00, 'F', 'W', 'S'};
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof(movie));
    std::memcpy(GlobalLock(mem), movie, sizeof(movie));
    GlobalUnlock(mem);

    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(mem, FALSE, &stream), S_OK);
    EXPECT_EQ(sizeOf(stream), sizeof(movie));
    unsigned char got[32] = {};
    ULONG n = 0;
    // The block holds 11 bytes: 8 here leave 3 for the next read, and the one after gets 0, still
    // with S_OK. A caller finds the end by the count, not by the result.
    ASSERT_EQ(stream->Read(got, 8, &n), S_OK);
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(std::memcmp(got, movie, 8), 0);
    ASSERT_EQ(stream->Read(got, sizeof(got), &n), S_OK);  // a short read at the end is no error
    EXPECT_EQ(n, 3u);
    ASSERT_EQ(stream->Read(got, sizeof(got), &n), S_OK);
    EXPECT_EQ(n, 0u);

    // The library frees the block first and the stream afterwards: the release must not touch it.
    EXPECT_EQ(GlobalFree(mem), nullptr);
    // The position is already at the end, yet the answer is a fault and not S_OK with 0 bytes: a
    // dead block is noticed before the end of the data.
    EXPECT_EQ(stream->Read(got, 1, &n), STG_E_READFAULT);
    EXPECT_EQ(stream->Release(), 0u);
}

TEST(HGlobalStream, ReleaseWithoutDeleteKeepsTheBlockAlive) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 4);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(mem, FALSE, &stream), S_OK);
    stream->Release();
    EXPECT_EQ(GlobalSize(mem), 4u);
    EXPECT_EQ(GlobalFree(mem), nullptr);
}

TEST(HGlobalStream, OwnedBlockGoesWithTheLastClone) {
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    HGLOBAL mem = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream, &mem), S_OK);
    IStream* clone = nullptr;
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    stream->Release();
    // The clone keeps the block alive; 0 is the true size, as nothing has been written yet.
    EXPECT_EQ(GlobalSize(mem), 0u);
    EXPECT_EQ(clone->Write("xy", 2, nullptr), S_OK);
    EXPECT_EQ(GlobalSize(mem), 2u);
    clone->Release();
    // GlobalSize gives 0 for an empty block and for a dead handle alike, so the error code,
    // cleared first, has to tell them apart.
    SetLastError(0);
    GlobalSize(mem);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(HGlobalStream, WritesGrowTheBlockAndSeeksMoveThePosition) {
    IStream* s = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    ULONG n = 0;
    ASSERT_EQ(s->Write("hello", 5, &n), S_OK);
    EXPECT_EQ(n, 5u);
    ULARGE_INTEGER pos;
    // 5 bytes written plus 3 gives position 8; the next byte lands there, makes the size 9, and
    // bytes 5 to 7 must read back as zeros.
    ASSERT_EQ(s->Seek(offset(3), STREAM_SEEK_CUR, &pos), S_OK);  // past the end: a gap
    EXPECT_EQ(pos.QuadPart, 8u);
    ASSERT_EQ(s->Write("!", 1, nullptr), S_OK);
    EXPECT_EQ(sizeOf(s), 9u);

    struct Row {
        LONGLONG move;
        DWORD origin;
        HRESULT result;
        ULONGLONG position;
    };
    // The rows run in order on one 9-byte stream, and each starts where the last one left off.
    // From the end, -9 gives 0 and is allowed, while -10 would give -1 and fails. A failed seek
    // keeps the position, so its row repeats the one before.
    const Row rows[] = {
        {0, STREAM_SEEK_SET, S_OK, 0},
        {-1, STREAM_SEEK_END, S_OK, 8},
        {-9, STREAM_SEEK_END, S_OK, 0},
        {-10, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 0},
        {4, STREAM_SEEK_SET, S_OK, 4},
        {-5, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 4},
        {INT64_MIN, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 4},
        {0, 7, STG_E_INVALIDFUNCTION, 4},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(s->Seek(offset(r.move), r.origin, nullptr), r.result) << r.move << " from " << r.origin;
        // Moving by 0 from the current position reads the position without changing it.
        ASSERT_EQ(s->Seek(offset(0), STREAM_SEEK_CUR, &pos), S_OK);
        EXPECT_EQ(pos.QuadPart, r.position) << r.move << " from " << r.origin;
    }

    s->Seek(offset(0), STREAM_SEEK_SET, nullptr);
    char all[9];
    ASSERT_EQ(s->Read(all, 9, &n), S_OK);
    EXPECT_EQ(std::memcmp(all, "hello\0\0\0!", 9), 0);

    ULARGE_INTEGER size;
    size.QuadPart = 2;
    ASSERT_EQ(s->SetSize(size), S_OK);
    EXPECT_EQ(sizeOf(s), 2u);
    s->Release();
}

TEST(HGlobalStream, CopyToAnotherStream) {
    IStream* a = nullptr;
    IStream* b = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &a), S_OK);
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &b), S_OK);
    std::vector<unsigned char> data(200000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    a->Write(data.data(), static_cast<ULONG>(data.size()), nullptr);
    a->Seek(offset(10), STREAM_SEEK_SET, nullptr);
    ULARGE_INTEGER want, read, written;
    // Asks for far more than the 199990 bytes left after position 10: the copy stops at the end
    // and reports what it really moved.
    want.QuadPart = 1u << 30;
    ASSERT_EQ(a->CopyTo(b, want, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, data.size() - 10);
    EXPECT_EQ(written.QuadPart, data.size() - 10);
    HGLOBAL mem;
    GetHGlobalFromStream(b, &mem);
    ASSERT_EQ(GlobalSize(mem), data.size() - 10);
    EXPECT_EQ(std::memcmp(GlobalLock(mem), data.data() + 10, data.size() - 10), 0);
    GlobalUnlock(mem);
    a->Release();
    b->Release();
}

TEST(HGlobalStream, InterfacesAndBadArguments) {
    IStream* s = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
    int notABlock;
    EXPECT_EQ(CreateStreamOnHGlobal(&notABlock, FALSE, &s), E_INVALIDARG);
    EXPECT_EQ(s, nullptr);
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream}) {
        void* p = nullptr;
        EXPECT_EQ(s->QueryInterface(*iid, &p), S_OK);
        EXPECT_EQ(p, static_cast<void*>(s));
        // Gives back the reference that QueryInterface added; without this the last Release would
        // not return 0.
        s->Release();
    }
    // Starts out non-null so that the check below proves a failed query clears it.
    void* p = &notABlock;
    EXPECT_EQ(s->QueryInterface(IID_IStorage, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(s->Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(s->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    ULARGE_INTEGER z{};
    EXPECT_EQ(s->LockRegion(z, z, 0), STG_E_INVALIDFUNCTION);
    HGLOBAL mem;
    EXPECT_EQ(GetHGlobalFromStream(nullptr, &mem), E_INVALIDARG);
    EXPECT_EQ(s->Release(), 0u);
}

}  // namespace
