// OLE: everything of objbase.h, oleauto.h, objidl.h, oleidl.h and ocidl.h, plus OLE initialisation and
// object creation.
#pragma once

#include "objbase.h"
#include "objidl.h"
#include "ocidl.h"
#include "oleauto.h"
#include "oleidl.h"

struct tagFORMATETC;
typedef struct tagFORMATETC FORMATETC, *LPFORMATETC;

extern "C" {

// Initialises COM and OLE on the calling thread: S_OK the first time, S_FALSE after.
HRESULT WINAPI OleInitialize(LPVOID malloc);
void WINAPI OleUninitialize(void);
// Creates the class's object, gives it the client site and hands back the interface riid.
HRESULT WINAPI OleCreate(REFCLSID clsid, REFIID riid, DWORD renderOption, LPFORMATETC format,
                         IOleClientSite* clientSite, IStorage* storage, LPVOID* object);
HRESULT WINAPI OleSetContainedObject(IUnknown* object, BOOL contained);

}  // extern "C"
