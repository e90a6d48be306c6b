// An in-process server for the registry tests: one class whose objects answer IPersist::GetClassID.
#include <objidl.h>

#include <atomic>

#include "static_factory.h"

namespace {

const CLSID kClass = {0x6A1B2C3D, 0x0001, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};

class Object final : public IPersist {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IPersist) {
            *out = static_cast<IPersist*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the object may be deleted before the return.
        const ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
        *clsid = kClass;
        return S_OK;
    }

  private:
    // A new object starts with one reference, which belongs to whoever created it.
    std::atomic<ULONG> refs_{1};
};

class Factory final : public StaticFactory {
  public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        *out = nullptr;
        // The object has no outer unknown to delegate to, so it cannot be part of an aggregate.
        if (outer) return CLASS_E_NOAGGREGATION;
        Object* object = new Object;
        const HRESULT hr = object->QueryInterface(riid, out);
        // Gives back the creator's reference. After a successful query the count goes from 2 to 1,
        // the caller's; after a failed one it goes from 1 to 0 and the object is deleted, so
        // failure needs no clean-up of its own.
        object->Release();
        return hr;
    }
};

Factory factory;

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name COM looks the factory up by
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                            void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (clsid != kClass) return CLASS_E_CLASSNOTAVAILABLE;
    // The riid names an interface of the factory, not of the objects it makes: IUnknown or
    // IClassFactory, anything else gives E_NOINTERFACE.
    return factory.QueryInterface(riid, out);
}
