// IStream over a global memory block (CreateStreamOnHGlobal). The stream's size is the block's size;
// writing past the end grows the block, zero-filling any gap. The block is locked only for the moment
// of each copy, so the caller may lock it too. Clones share the block and have their own position; the
// block is freed with the last of them when the stream owns it (deleteOnRelease), never otherwise.
#include <objidl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr ULONGLONG kMaxSize = 0x7FFFFFFF;  // the largest block GlobalAlloc hands out

struct SharedBlock {
    HGLOBAL mem;
    bool deleteOnRelease;
    SharedBlock(HGLOBAL m, bool del) : mem(m), deleteOnRelease(del) {}
    ~SharedBlock() {
        if (deleteOnRelease) GlobalFree(mem);
    }
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;
};

// The block's size, or false when the handle is no longer a live block (the caller freed it).
bool sizeOf(HGLOBAL mem, ULONGLONG& size) {
    SetLastError(0);
    size = GlobalSize(mem);
    return size > 0 || GetLastError() != ERROR_INVALID_HANDLE;
}

// Locks a block for one copy and unlocks it when it goes out of scope.
class Locked {
  public:
    explicit Locked(HGLOBAL mem) : mem_(mem), data_(static_cast<unsigned char*>(GlobalLock(mem))) {}
    ~Locked() {
        if (data_) GlobalUnlock(mem_);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    unsigned char* data() const { return data_; }

  private:
    HGLOBAL mem_;
    unsigned char* data_;
};

class HGlobalStream final : public IStream {
  public:
    HGlobalStream(std::shared_ptr<SharedBlock> block, ULONGLONG position)
        : block_(std::move(block)), position_(position) {}

    HGLOBAL handle() const { return block_->mem; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG bytes, ULONG* bytesRead) override {
        if (bytesRead) *bytesRead = 0;
        if (!buffer) return STG_E_INVALIDPOINTER;
        ULONGLONG size;
        if (!sizeOf(block_->mem, size)) return STG_E_READFAULT;
        const ULONG n =
            position_ < size ? static_cast<ULONG>(std::min<ULONGLONG>(bytes, size - position_)) : 0;
        if (n > 0) {
            Locked locked(block_->mem);
            if (!locked.data()) return STG_E_READFAULT;
            std::memcpy(buffer, locked.data() + position_, n);
        }
        position_ += n;
        if (bytesRead) *bytesRead = n;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG bytes, ULONG* bytesWritten) override {
        if (bytesWritten) *bytesWritten = 0;
        if (!buffer) return STG_E_INVALIDPOINTER;
        if (bytes == 0) return S_OK;
        ULONGLONG size;
        if (!sizeOf(block_->mem, size)) return STG_E_WRITEFAULT;
        const ULONGLONG end = position_ + bytes;
        if (end > size) {
            const HRESULT grown = resize(end);
            if (FAILED(grown)) return grown;
        }
        Locked locked(block_->mem);
        if (!locked.data()) return STG_E_WRITEFAULT;
        std::memcpy(locked.data() + position_, buffer, bytes);
        position_ = end;
        if (bytesWritten) *bytesWritten = bytes;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        ULONGLONG base;
        switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = position_; break;
        case STREAM_SEEK_END:
            if (!sizeOf(block_->mem, base)) return STG_E_INVALIDFUNCTION;
            break;
        default: return STG_E_INVALIDFUNCTION;
        }
        const LONGLONG delta = move.QuadPart;
        if (delta < 0 && static_cast<ULONGLONG>(-(delta + 1)) + 1 > base) return STG_E_INVALIDFUNCTION;
        const ULONGLONG target = base + static_cast<ULONGLONG>(delta);
        if (target > kMaxSize) return STG_E_INVALIDFUNCTION;
        position_ = target;
        if (newPosition) newPosition->QuadPart = position_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) override { return resize(newSize.QuadPart); }

    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* bytesRead,
                                     ULARGE_INTEGER* bytesWritten) override {
        if (bytesRead) bytesRead->QuadPart = 0;
        if (bytesWritten) bytesWritten->QuadPart = 0;
        if (!target) return STG_E_INVALIDPOINTER;
        // Through a buffer: the target may share this block (itself or a clone) and move it by writing.
        std::vector<unsigned char> chunk;
        ULONGLONG left = bytes.QuadPart, read = 0, written = 0;
        HRESULT result = S_OK;
        while (left > 0) {
            ULONG got = 0;
            chunk.resize(static_cast<size_t>(std::min<ULONGLONG>(left, 64 * 1024)));
            result = Read(chunk.data(), static_cast<ULONG>(chunk.size()), &got);
            if (FAILED(result) || got == 0) break;
            read += got;
            left -= got;
            ULONG put = 0;
            result = target->Write(chunk.data(), got, &put);
            written += put;
            if (FAILED(result)) break;
            if (put < got) {
                result = STG_E_MEDIUMFULL;
                break;
            }
        }
        if (bytesRead) bytesRead->QuadPart = read;
        if (bytesWritten) bytesWritten->QuadPart = written;
        return result;
    }

    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }

    HRESULT STDMETHODCALLTYPE Stat(STATSTG* statistics, DWORD) override {
        if (!statistics) return STG_E_INVALIDPOINTER;
        ULONGLONG size;
        if (!sizeOf(block_->mem, size)) return STG_E_INVALIDFUNCTION;
        std::memset(statistics, 0, sizeof(*statistics));
        statistics->type = STGTY_STREAM;
        statistics->cbSize.QuadPart = size;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override {
        if (!copy) return STG_E_INVALIDPOINTER;
        *copy = new (std::nothrow) HGlobalStream(block_, position_);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

  private:
    HRESULT resize(ULONGLONG size) {
        if (size > kMaxSize) return STG_E_MEDIUMFULL;
        HGLOBAL resized =
            GlobalReAlloc(block_->mem, static_cast<SIZE_T>(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (!resized) return GetLastError() == ERROR_INVALID_HANDLE ? STG_E_WRITEFAULT : STG_E_MEDIUMFULL;
        block_->mem = resized;  // a fixed block's handle moves with its memory
        return S_OK;
    }

    std::shared_ptr<SharedBlock> block_;
    ULONGLONG position_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace

extern "C" {

HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, LPSTREAM* stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    const bool ownBlock = !mem;
    if (ownBlock) {
        mem = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!mem) return E_OUTOFMEMORY;
    } else {
        ULONGLONG size;
        if (!sizeOf(mem, size)) return E_INVALIDARG;
    }
    std::shared_ptr<SharedBlock> block;
    try {
        block = std::make_shared<SharedBlock>(mem, deleteOnRelease != FALSE);
    } catch (const std::bad_alloc&) {
        if (ownBlock) GlobalFree(mem);
        return E_OUTOFMEMORY;
    }
    *stream = new (std::nothrow) HGlobalStream(std::move(block), 0);
    return *stream ? S_OK : E_OUTOFMEMORY;
}

HRESULT WINAPI GetHGlobalFromStream(LPSTREAM stream, HGLOBAL* mem) {
    if (!mem) return E_INVALIDARG;
    *mem = nullptr;
    auto* own = dynamic_cast<HGlobalStream*>(stream);
    if (!own) return E_INVALIDARG;
    *mem = own->handle();
    return S_OK;
}

}  // extern "C"
