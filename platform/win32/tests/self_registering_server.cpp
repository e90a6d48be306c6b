// An in-process server without DllGetClassObject: it registers its factory while it is being loaded.
#include "static_factory.h"

namespace {

const CLSID kClass = {0x6A1B2C3D, 0x0004, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};

class Factory final : public StaticFactory {
  public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** out) override {
        return QueryInterface(riid, out);  // the factory is its own product: enough to be found
    }
};

Factory factory;

__attribute__((constructor)) void registerFactory() {
    DWORD cookie;
    CoRegisterClassObject(kClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
}

}  // namespace
