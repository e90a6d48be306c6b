// OLE object creation: the class factory makes the object as an IOleObject, the object gets its client
// site, and the caller receives the interface it asked for. Whatever fails, nothing is left behind.
#include <ole2.h>

extern "C" {

HRESULT WINAPI OleCreate(REFCLSID clsid, REFIID riid, DWORD, LPFORMATETC, IOleClientSite* clientSite, IStorage*,
                         LPVOID* object) {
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

HRESULT WINAPI OleSetContainedObject(IUnknown* object, BOOL) { return object ? S_OK : E_INVALIDARG; }

}  // extern "C"
