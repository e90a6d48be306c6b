// Automation types: BSTR (length-prefixed UTF-16, allocated by the SysAlloc* family and freed with
// SysFreeString by whoever owns it), VARIANT, DISPPARAMS and IDispatch.
#pragma once

#include "objbase.h"

typedef OLECHAR* BSTR;
typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)
typedef LONG DISPID;
typedef DISPID MEMBERID;
typedef WORD VARTYPE;

#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)
#define DISPID_READYSTATECHANGE (-609)

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4

enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_INT = 22,
    VT_UINT = 23,
    VT_BYREF = 0x4000,
};

struct IDispatch;
struct ITypeInfo;

typedef struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1, wReserved2, wReserved3;
    union {
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        INT intVal;
        UINT uintVal;
        struct tagVARIANT* pvarVal;
    };
} VARIANT, VARIANTARG;
typedef VARIANT* LPVARIANT;

typedef struct tagDISPPARAMS {
    VARIANTARG* rgvarg;  // arguments in reverse order: the last argument is element 0
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
    HRESULT scode;
} EXCEPINFO;

struct IDispatch : IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* count) = 0;
    STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** typeInfo) = 0;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    STDMETHOD(Invoke)
    (DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
     EXCEPINFO* exception, UINT* argError) = 0;
};

extern "C" {

extern const IID IID_IDispatch;

BSTR WINAPI SysAllocString(const OLECHAR* text);                  // null text: null BSTR
BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length);  // null text: uninitialised, zero-ended
BSTR WINAPI SysAllocStringByteLen(LPCSTR bytes, UINT length);
BOOL WINAPI SysReAllocString(BSTR* target, const OLECHAR* text);
void WINAPI SysFreeString(BSTR text);  // null is allowed
UINT WINAPI SysStringLen(BSTR text);   // characters, 0 for null
UINT WINAPI SysStringByteLen(BSTR text);

void WINAPI VariantInit(VARIANTARG* v);
HRESULT WINAPI VariantClear(VARIANTARG* v);  // frees a BSTR, releases an interface
HRESULT WINAPI VariantCopy(VARIANTARG* dst, const VARIANTARG* src);

}  // extern "C"
