#include <gtest/gtest.h>
#include <ole2.h>

#include <thread>
#include <vector>

#include "win32_host.h"

namespace {

const CLSID kFileServerClass = {0x6A1B2C3D, 0x0001, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};
const CLSID kMissingLibraryClass = {
    0x6A1B2C3D, 0x0002, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};
const CLSID kTestClass = {0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}};
const CLSID kUnknownClass = {0xDEADBEEF, 0x0, 0x0, {0, 0, 0, 0, 0, 0, 0, 1}};

TEST(Apartment, FirstInitialisationPerThreadIsSOkAndCountsAreShared) {
    std::thread([] {
        EXPECT_EQ(OleInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
        CoUninitialize();
        OleUninitialize();
        OleUninitialize();
        EXPECT_EQ(CoInitialize(nullptr), S_OK);  // every initialisation was taken back
        CoUninitialize();
        CoUninitialize();  // one too many does no harm
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
    }).join();
    // Another thread starts from nothing, whatever the first one left.
    std::thread([] { EXPECT_EQ(CoInitialize(nullptr), S_OK); }).join();
}

// An IOleObject that records what OleCreate does to it.
struct RecordingObject : IOleObject, IPersist {
    int refs = 1;
    std::vector<IOleClientSite*> sites;
    HRESULT siteResult = S_OK;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IOleObject)
            *out = static_cast<IOleObject*>(this);
        else if (riid == IID_IPersist)
            *out = static_cast<IPersist*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ++refs;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
        *clsid = kTestClass;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
        sites.push_back(site);
        return siteResult;
    }
#define NOT_USED(name, ...) \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }
    NOT_USED(GetClientSite, IOleClientSite**)
    NOT_USED(SetHostNames, LPCOLESTR, LPCOLESTR)
    NOT_USED(Close, DWORD)
    NOT_USED(SetMoniker, DWORD, IMoniker*)
    NOT_USED(GetMoniker, DWORD, DWORD, IMoniker**)
    NOT_USED(InitFromData, IDataObject*, BOOL, DWORD)
    NOT_USED(GetClipboardData, DWORD, IDataObject**)
    NOT_USED(DoVerb, LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT)
    NOT_USED(EnumVerbs, IEnumOLEVERB**)
    NOT_USED(Update)
    NOT_USED(IsUpToDate)
    NOT_USED(GetUserClassID, CLSID*)
    NOT_USED(GetUserType, DWORD, LPOLESTR*)
    NOT_USED(SetExtent, DWORD, SIZEL*)
    NOT_USED(GetExtent, DWORD, SIZEL*)
    NOT_USED(Advise, IAdviseSink*, DWORD*)
    NOT_USED(Unadvise, DWORD)
    NOT_USED(EnumAdvise, IEnumSTATDATA**)
    NOT_USED(GetMiscStatus, DWORD, DWORD*)
    NOT_USED(SetColorScheme, LOGPALETTE*)
#undef NOT_USED
};

struct Factory : IClassFactory {
    int refs = 1;
    RecordingObject* object = nullptr;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *out = this;
            ++refs;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** out) override {
        return object->QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// A client site that is only ever passed along, never called.
IOleClientSite* someSite() { return reinterpret_cast<IOleClientSite*>(static_cast<uintptr_t>(0x1000)); }

class Registered : public ::testing::Test {
  protected:
    void SetUp() override {
        factory_.object = &object_;
        ASSERT_EQ(
            CoRegisterClassObject(kTestClass, &factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
            S_OK);
    }
    void TearDown() override {
        EXPECT_EQ(CoRevokeClassObject(cookie_), S_OK);
        EXPECT_EQ(factory_.refs, 1);  // the registry let its reference go
        EXPECT_EQ(object_.refs, 1);   // nothing of OleCreate's is left on the object
    }
    RecordingObject object_;
    Factory factory_;
    DWORD cookie_ = 0;
};

TEST_F(Registered, RegistryHoldsAReferenceAndFindsTheFactory) {
    EXPECT_EQ(factory_.refs, 2);
    IPersist* persist = nullptr;
    ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist,
                               reinterpret_cast<LPVOID*>(&persist)),
              S_OK);
    EXPECT_EQ(persist, static_cast<IPersist*>(&object_));
    persist->Release();
    EXPECT_EQ(CoRevokeClassObject(cookie_ + 1000), CO_E_OBJNOTREG);
}

TEST_F(Registered, OleCreateHandsTheSiteToTheObject) {
    IPersist* persist = nullptr;
    ASSERT_EQ(OleCreate(kTestClass, IID_IPersist, OLERENDER_DRAW, nullptr, someSite(), nullptr,
                        reinterpret_cast<LPVOID*>(&persist)),
              S_OK);
    EXPECT_EQ(persist, static_cast<IPersist*>(&object_));
    ASSERT_EQ(object_.sites.size(), 1u);
    EXPECT_EQ(object_.sites[0], someSite());
    EXPECT_EQ(object_.refs, 2);  // exactly the caller's reference
    persist->Release();
    EXPECT_EQ(OleSetContainedObject(static_cast<IOleObject*>(&object_), TRUE), S_OK);
    EXPECT_EQ(OleSetContainedObject(nullptr, TRUE), E_INVALIDARG);
}

TEST_F(Registered, OleCreateWithoutSiteDoesNotSetOne) {
    IOleObject* ole = nullptr;
    ASSERT_EQ(OleCreate(kTestClass, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, nullptr,
                        reinterpret_cast<LPVOID*>(&ole)),
              S_OK);
    EXPECT_TRUE(object_.sites.empty());
    ole->Release();
}

TEST_F(Registered, OleCreateFailuresLeaveNothingBehind) {
    void* out = &object_;
    EXPECT_EQ(OleCreate(kTestClass, IID_IStream, OLERENDER_DRAW, nullptr, someSite(), nullptr, &out),
              E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    object_.siteResult = E_FAIL;
    out = &object_;
    EXPECT_EQ(OleCreate(kTestClass, IID_IOleObject, OLERENDER_DRAW, nullptr, someSite(), nullptr, &out),
              E_FAIL);
    EXPECT_EQ(out, nullptr);
}

TEST(ClassRegistry, UnknownClassIsNotRegistered) {
    void* out = &out;
    EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    out = &out;
    EXPECT_EQ(OleCreate(kUnknownClass, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, nullptr, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    Factory factory;
    DWORD cookie;
    EXPECT_EQ(CoRegisterClassObject(kTestClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(CoRegisterClassObject(kTestClass, nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              E_INVALIDARG);
    EXPECT_EQ(factory.refs, 1);
}

// The test's registration file lists the test server by a path relative to the file.
TEST(ClassRegistry, ServerFromRegistrationFileIsLoadedAndAsked) {
    IPersist* persist = nullptr;
    ASSERT_EQ(CoCreateInstance(kFileServerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist,
                               reinterpret_cast<LPVOID*>(&persist)),
              S_OK);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, kFileServerClass);
    persist->Release();

    IClassFactory* factory = nullptr;
    EXPECT_EQ(CoGetClassObject(kFileServerClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<LPVOID*>(&factory)),
              S_OK);
    EXPECT_NE(factory, nullptr);
    factory->Release();
}

TEST(ClassRegistry, ServerWithoutDllGetClassObjectIsFoundByWhatItRegistered) {
    const CLSID selfRegistering = {
        0x6A1B2C3D, 0x0004, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoCreateInstance(selfRegistering, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                               reinterpret_cast<LPVOID*>(&factory)),
              S_OK);
    EXPECT_NE(factory, nullptr);
}

// The registration file also holds a malformed line, which is reported and skipped.
TEST(ClassRegistry, ServerLibraryThatCannotBeLoaded) {
    void* out = &out;
    EXPECT_EQ(CoCreateInstance(kMissingLibraryClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
              CO_E_DLLNOTFOUND);
    EXPECT_EQ(out, nullptr);
}

TEST(ClassRegistry, RegisteredServerLibraryAnswersForItsClassesOnly) {
    const CLSID other = {0x6A1B2C3D, 0x0003, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};
    EXPECT_FALSE(Win32RegisterInprocServer(other, nullptr));
    ASSERT_TRUE(Win32RegisterInprocServer(other, QBL_TEST_SERVER_PATH));
    void* out = nullptr;
    // The library is loaded and asked; it does not serve this class.
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    // A later registration replaces an earlier one for the same class.
    ASSERT_TRUE(Win32RegisterInprocServer(kMissingLibraryClass, QBL_TEST_SERVER_PATH));
    EXPECT_EQ(CoCreateInstance(kMissingLibraryClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
              CLASS_E_CLASSNOTAVAILABLE);
}

TEST(TaskMemory, AllocatesEvenZeroBytes) {
    void* p = CoTaskMemAlloc(0);
    EXPECT_NE(p, nullptr);
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);
}

}  // namespace
