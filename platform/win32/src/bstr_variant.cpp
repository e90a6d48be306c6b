// BSTR strings and VARIANT values.
// A BSTR points just past a 4-byte byte count and is followed by a 16-bit NUL that the count leaves out,
// so embedded NULs survive and SysStringLen never scans the text.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPrefix = sizeof(DWORD);
constexpr size_t kTerminator = sizeof(OLECHAR);

// Allocates room for byteCount bytes of text, zeroed, with the prefix set. Null when the count does not
// fit the 32-bit prefix or memory runs out.
BSTR allocateBytes(size_t byteCount) {
    if (byteCount > 0xFFFFFFFFu - kPrefix - kTerminator) return nullptr;
    auto* block = static_cast<unsigned char*>(std::calloc(1, kPrefix + byteCount + kTerminator));
    if (!block) return nullptr;
    const DWORD count = static_cast<DWORD>(byteCount);
    std::memcpy(block, &count, kPrefix);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

unsigned char* blockOf(BSTR text) { return reinterpret_cast<unsigned char*>(text) - kPrefix; }

size_t wideLength(const OLECHAR* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

bool isOwnedInterface(VARTYPE vt) { return vt == VT_UNKNOWN || vt == VT_DISPATCH; }

// Types a VARIANT may hold without VT_BYREF; anything else is not a value this layer knows.
bool isKnownType(VARTYPE vt) {
    if (vt & VT_BYREF) return true;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_INT:
    case VT_UINT: return true;
    default: return false;
    }
}

}  // namespace

extern "C" {

BSTR WINAPI SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    const size_t length = wideLength(text);
    if (length > 0x7FFFFFFFu) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length) {
    BSTR result = allocateBytes(static_cast<size_t>(length) * sizeof(OLECHAR));
    if (result && text) std::memcpy(result, text, static_cast<size_t>(length) * sizeof(OLECHAR));
    return result;
}

BSTR WINAPI SysAllocStringByteLen(LPCSTR bytes, UINT length) {
    BSTR result = allocateBytes(length);
    if (result && bytes) std::memcpy(result, bytes, length);
    return result;
}

BOOL WINAPI SysReAllocString(BSTR* target, const OLECHAR* text) {
    if (!target) return FALSE;
    if (*target == text) return TRUE;
    // Allocate before freeing: text may point into the old string. Null text leaves a null BSTR.
    BSTR replacement = SysAllocString(text);
    if (text && !replacement) return FALSE;
    SysFreeString(*target);
    *target = replacement;
    return TRUE;
}

void WINAPI SysFreeString(BSTR text) {
    if (text) std::free(blockOf(text));
}

UINT WINAPI SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

UINT WINAPI SysStringByteLen(BSTR text) {
    if (!text) return 0;
    DWORD count;
    std::memcpy(&count, blockOf(text), kPrefix);
    return count;
}

void WINAPI VariantInit(VARIANTARG* v) {
    if (!v) return;
    std::memset(v, 0, sizeof(*v));
    v->vt = VT_EMPTY;
}

HRESULT WINAPI VariantClear(VARIANTARG* v) {
    if (!v) return E_INVALIDARG;
    if (!isKnownType(v->vt)) return DISP_E_BADVARTYPE;
    if (v->vt == VT_BSTR) {
        SysFreeString(v->bstrVal);
    } else if (isOwnedInterface(v->vt) && v->punkVal) {
        v->punkVal->Release();
    }
    VariantInit(v);
    return S_OK;
}

HRESULT WINAPI VariantCopy(VARIANTARG* dst, const VARIANTARG* src) {
    if (!dst || !src) return E_INVALIDARG;
    if (dst == src) return S_OK;
    if (!isKnownType(src->vt)) return DISP_E_BADVARTYPE;
    const HRESULT cleared = VariantClear(dst);
    if (FAILED(cleared)) return cleared;
    VARIANT copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
        copy.bstrVal =
            SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal), SysStringByteLen(src->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if (isOwnedInterface(src->vt) && src->punkVal) {
        src->punkVal->AddRef();
    }
    *dst = copy;
    return S_OK;
}

}  // extern "C"
