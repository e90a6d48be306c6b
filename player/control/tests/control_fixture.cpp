#include "control_fixture.h"

#include <cstdio>
#include <cstring>

using ShockwaveFlashObjects::CLSID_ShockwaveFlash;
using ShockwaveFlashObjects::DIID__IShockwaveFlashEvents;
using ShockwaveFlashObjects::IID_IShockwaveFlash;

namespace controltest {

HRESULT FakeSite::QueryInterface(REFIID riid, void** object) {
    if (riid == IID_IUnknown || riid == IID_IOleClientSite) {
        *object = static_cast<IOleClientSite*>(this);
    } else if (riid == IID_IOleInPlaceSiteWindowless) {
        calls.push_back("QueryInterface(IOleInPlaceSiteWindowless)");
        if (!offerWindowless) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IOleInPlaceSiteWindowless*>(this);
    } else if (riid == IID_IOleInPlaceSite || riid == IID_IOleInPlaceSiteEx || riid == IID_IOleWindow) {
        *object = static_cast<IOleInPlaceSiteWindowless*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT FakeSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                   LPRECT clip, LPOLEINPLACEFRAMEINFO) {
    calls.push_back("GetWindowContext");
    if (frame) *frame = nullptr;
    if (doc) *doc = nullptr;
    if (pos) *pos = rect;
    if (clip) *clip = rect;
    return S_OK;
}

HRESULT FakeSite::OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags) {
    calls.push_back("OnInPlaceActivateEx(" + std::to_string(flags) + ")");
    if (noRedraw) *noRedraw = FALSE;
    return S_OK;
}

HRESULT EventSink::QueryInterface(REFIID riid, void** object) {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IShockwaveFlashEvents) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
    Event e{id, {}};
    for (UINT i = params ? params->cArgs : 0; i-- > 0;)
        e.args.push_back(params->rgvarg[i].vt == VT_BSTR ? narrow(params->rgvarg[i].bstrVal) : "?");
    events.push_back(e);
    if (onEvent) onEvent(e);
    if (id == ShockwaveFlashObjects::DISPID_FLASHCALL && flash && !answer.empty()) {
        BSTR a = wide(answer);
        flash->SetReturnValue(a);
        SysFreeString(a);
    }
    return S_OK;
}

void TraceLog::listen(IFlashPlayerHarness* harness) {
    harness->SetTraceSink(
        [](void* context, const char* line) {
            auto* log = static_cast<TraceLog*>(context);
            if (log->count < kLines)
                std::snprintf(log->lines[log->count++], sizeof log->lines[0], "%s", line);
        },
        this);
}

bool TraceLog::has(const char* part) const {
    for (int i = 0; i < count; ++i)
        if (std::strstr(lines[i], part)) return true;
    return false;
}

std::string narrow(BSTR s) {
    std::string out;
    for (UINT i = 0; i < SysStringLen(s); ++i) out += static_cast<char>(s[i] < 0x80 ? s[i] : '?');
    return out;
}

BSTR wide(const std::string& s) {
    std::u16string w(s.begin(), s.end());
    return SysAllocStringLen(w.c_str(), static_cast<UINT>(w.size()));
}

void ControlTest::SetUp() {
    Win32UseManualClock(1000);
    OleInitialize(nullptr);
    ASSERT_EQ(CoCreateInstance(CLSID_ShockwaveFlash, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                               reinterpret_cast<void**>(&object_)),
              S_OK)
        << "the control must be registered for programs in the binary folder";
    ASSERT_EQ(object_->QueryInterface(IID_IShockwaveFlash, reinterpret_cast<void**>(&flash_)), S_OK);
    ASSERT_EQ(object_->QueryInterface(IID_IViewObjectEx, reinterpret_cast<void**>(&view_)), S_OK);
    ASSERT_EQ(
        object_->QueryInterface(IID_IOleInPlaceObjectWindowless, reinterpret_cast<void**>(&windowless_)),
        S_OK);
}

void ControlTest::TearDown() {
    if (object_) object_->Close(OLECLOSE_NOSAVE);
    EXPECT_EQ(sink_.refs, 1u) << "the control must let go of its event sinks when closed";
    if (events_) events_->Release();
    if (windowless_) windowless_->Release();
    if (view_) view_->Release();
    if (flash_) flash_->Release();
    if (object_) object_->Release();
    EXPECT_EQ(site_.refs, 1u) << "the control must let go of its site when closed";
    Win32PumpMessages();
    Win32UseSystemClock();
}

HRESULT ControlTest::activate(int width, int height) {
    site_.rect = {0, 0, width, height};
    object_->SetClientSite(&site_);
    windowless_->SetObjectRects(&site_.rect, &site_.rect);
    return object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site_, 0, nullptr, nullptr);
}

DWORD ControlTest::connectSink() {
    IConnectionPointContainer* points = nullptr;
    EXPECT_EQ(object_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)),
              S_OK);
    if (!points) return 0;
    EXPECT_EQ(points->FindConnectionPoint(DIID__IShockwaveFlashEvents, &events_), S_OK);
    points->Release();
    if (!events_) return 0;
    DWORD cookie = 0;
    EXPECT_EQ(events_->Advise(&sink_, &cookie), S_OK);
    return cookie;
}

HRESULT ControlTest::loadFromMemory(const testmovies::Bytes& streamBytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, streamBytes.size());
    void* p = GlobalLock(block);
    if (!streamBytes.empty()) std::memcpy(p, streamBytes.data(), streamBytes.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);
    IPersistStreamInit* persist = nullptr;
    EXPECT_EQ(object_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
    persist->InitNew();
    HRESULT hr = persist->Load(stream);
    persist->Release();
    stream->Release();
    GlobalFree(block);
    return hr;
}

void ControlTest::advance(DWORD ms) {
    // In steps, as an event loop pumps: one timer message per pump.
    for (DWORD t = 0; t < ms; t += 10) {
        Win32AdvanceClock(std::min<DWORD>(10, ms - t));
        Win32PumpMessages();
    }
}

std::vector<uint32_t> ControlTest::draw(int width, int height, HRESULT* result) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(dc, bitmap);
    std::memset(bits, 0, static_cast<size_t>(width) * height * 4);
    RECTL bounds = {0, 0, width, height};
    HRESULT hr =
        view_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
    if (result) *result = hr;
    std::vector<uint32_t> topDown(static_cast<size_t>(width) * height);
    const auto* rows = static_cast<const uint32_t*>(bits);
    for (int y = 0; y < height; ++y)
        std::memcpy(&topDown[static_cast<size_t>(y) * width],
                    rows + static_cast<size_t>(height - 1 - y) * width, static_cast<size_t>(width) * 4);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return topDown;
}

}  // namespace controltest
