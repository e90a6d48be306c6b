// Structured storage and streams: ISequentialStream, IStream, IStorage, IPersist, and streams over
// movable global memory (CreateStreamOnHGlobal).
#pragma once

#include "objbase.h"

struct IMoniker;
struct IBindCtx;
struct IEnumSTATSTG;
struct IStorage;

typedef OLECHAR** SNB;

typedef struct tagSTATSTG {
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
} STATSTG;

#define STGTY_STREAM 2
#define STATFLAG_DEFAULT 0
#define STATFLAG_NONAME 1
#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2

struct ISequentialStream : IUnknown {
    STDMETHOD(Read)(void* buffer, ULONG bytes, ULONG* bytesRead) = 0;
    STDMETHOD(Write)(const void* buffer, ULONG bytes, ULONG* bytesWritten) = 0;
};

struct IStream : ISequentialStream {
    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    STDMETHOD(SetSize)(ULARGE_INTEGER newSize) = 0;
    STDMETHOD(CopyTo)
    (IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* bytesRead, ULARGE_INTEGER* bytesWritten) = 0;
    STDMETHOD(Commit)(DWORD flags) = 0;
    STDMETHOD(Revert)() = 0;
    STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER bytes, DWORD lockType) = 0;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER bytes, DWORD lockType) = 0;
    STDMETHOD(Stat)(STATSTG* statistics, DWORD flags) = 0;
    STDMETHOD(Clone)(IStream** copy) = 0;
};
typedef IStream* LPSTREAM;

struct IStorage : IUnknown {
    STDMETHOD(CreateStream)
    (const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream) = 0;
    STDMETHOD(OpenStream)
    (const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream) = 0;
    STDMETHOD(CreateStorage)
    (const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** storage) = 0;
    STDMETHOD(OpenStorage)
    (const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
     IStorage** storage) = 0;
    STDMETHOD(CopyTo)(DWORD excludeCount, const IID* excludeIids, SNB exclude, IStorage* target) = 0;
    STDMETHOD(MoveElementTo)(const OLECHAR* name, IStorage* target, const OLECHAR* newName, DWORD flags) = 0;
    STDMETHOD(Commit)(DWORD flags) = 0;
    STDMETHOD(Revert)() = 0;
    STDMETHOD(EnumElements)(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** elements) = 0;
    STDMETHOD(DestroyElement)(const OLECHAR* name) = 0;
    STDMETHOD(RenameElement)(const OLECHAR* oldName, const OLECHAR* newName) = 0;
    STDMETHOD(SetElementTimes)
    (const OLECHAR* name, const FILETIME* created, const FILETIME* accessed, const FILETIME* modified) = 0;
    STDMETHOD(SetClass)(REFCLSID clsid) = 0;
    STDMETHOD(SetStateBits)(DWORD bits, DWORD mask) = 0;
    STDMETHOD(Stat)(STATSTG* statistics, DWORD flags) = 0;
};
typedef IStorage* LPSTORAGE;

struct IPersist : IUnknown {
    STDMETHOD(GetClassID)(CLSID* clsid) = 0;
};

// What a running object tells its container; OleSetContainedObject passes the embedding flag on here.
struct IRunnableObject : IUnknown {
    STDMETHOD(GetRunningClass)(LPCLSID clsid) = 0;
    STDMETHOD(Run)(IBindCtx* bindContext) = 0;
    STDMETHOD_(BOOL, IsRunning)() = 0;
    STDMETHOD(LockRunning)(BOOL lock, BOOL lastUnlockCloses) = 0;
    STDMETHOD(SetContainedObject)(BOOL contained) = 0;
};

extern "C" {

extern const IID IID_IRunnableObject;
extern const IID IID_ISequentialStream;
extern const IID IID_IStream;
extern const IID IID_IStorage;
extern const IID IID_IPersist;

// A stream over a movable global block (a new one when mem is null). With deleteOnRelease FALSE the
// block stays the caller's: the stream never frees it.
HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, LPSTREAM* stream);
HRESULT WINAPI GetHGlobalFromStream(LPSTREAM stream, HGLOBAL* mem);

}  // extern "C"
