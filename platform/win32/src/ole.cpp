// OLE object creation: the class factory makes the object as an IOleObject, the object gets its client
// site, and the caller receives the interface it asked for. Whatever fails, nothing is left behind.
// Also the embedding flag of running objects.
#include <ole2.h>

extern "C" {

HRESULT WINAPI OleCreate(REFCLSID clsid, REFIID riid, DWORD, LPFORMATETC, IOleClientSite* clientSite,
                         IStorage*, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    IOleObject* oleObject = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                  reinterpret_cast<LPVOID*>(&oleObject));
    if (FAILED(hr)) return hr;
    if (!oleObject) return E_UNEXPECTED;
    if (clientSite) {
        hr = oleObject->SetClientSite(clientSite);
        if (FAILED(hr)) {
            oleObject->Release();
            return hr;
        }
    }
    hr = oleObject->QueryInterface(riid, object);
    if (FAILED(hr)) *object = nullptr;
    oleObject->Release();
    return hr;
}

// An object that runs on its own (IRunnableObject) learns that it is embedded; any other object has
// nothing to be told.
HRESULT WINAPI OleSetContainedObject(IUnknown* object, BOOL contained) {
    if (!object) return E_INVALIDARG;
    IRunnableObject* runnable = nullptr;
    if (FAILED(object->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable))) || !runnable)
        return S_OK;
    HRESULT hr = runnable->SetContainedObject(contained);
    runnable->Release();
    return hr;
}

}  // extern "C"
