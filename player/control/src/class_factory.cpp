// The in-process server's entry point: the class factory of the player control.
#include <ShockwaveFlashObjects.h>

#include <new>

#include "flash_control.h"

namespace {

class Factory final : public IClassFactory {
  public:
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object that lives as long as the library.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }

    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* control = new (std::nothrow) control::FlashControl();
        if (!control) return E_OUTOFMEMORY;
        HRESULT hr = control->QueryInterface(riid, object);
        control->Release();
        return hr;
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name COM looks the factory up by
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                            void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != ShockwaveFlashObjects::CLSID_ShockwaveFlash) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(riid, object);
}
