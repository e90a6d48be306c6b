// A small container for tests of the player control: a windowless site that logs the calls the
// control makes and counts invalidations, an event sink that records events, and helpers to load,
// advance the layer's clock and draw into a bottom-up DIB section.
#pragma once

#include <ShockwaveFlashObjects.h>
#include <gtest/gtest.h>
#include <ole2.h>
#include <win32_host.h>

#include <functional>
#include <string>
#include <vector>

#include "flashplayer/harness.h"
#include "test_movies.h"

namespace controltest {

class FakeSite final : public IOleClientSite, public IOleInPlaceSiteWindowless {
  public:
    // What the site answers.
    bool offerWindowless = true;
    HRESULT canWindowless = S_OK;
    RECT rect = {0, 0, 100, 100};

    std::vector<std::string> calls;
    int invalidations = 0;
    ULONG refs = 1;

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(SaveObject)() override { return E_NOTIMPL; }
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker** m) override {
        if (m) *m = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(GetContainer)(IOleContainer** c) override {
        if (c) *c = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD(ShowObject)() override { return S_OK; }
    STDMETHOD(OnShowWindow)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }
    STDMETHOD(GetWindow)(HWND* w) override {
        if (w) *w = nullptr;
        return E_FAIL;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(CanInPlaceActivate)() override {
        calls.push_back("CanInPlaceActivate");
        return S_OK;
    }
    STDMETHOD(OnInPlaceActivate)() override {
        calls.push_back("OnInPlaceActivate");
        return S_OK;
    }
    STDMETHOD(OnUIActivate)() override {
        calls.push_back("OnUIActivate");
        return S_OK;
    }
    STDMETHOD(GetWindowContext)
    (IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos, LPRECT clip,
     LPOLEINPLACEFRAMEINFO) override;
    STDMETHOD(Scroll)(SIZE) override { return E_NOTIMPL; }
    STDMETHOD(OnUIDeactivate)(BOOL) override { return S_OK; }
    STDMETHOD(OnInPlaceDeactivate)() override {
        calls.push_back("OnInPlaceDeactivate");
        return S_OK;
    }
    STDMETHOD(DiscardUndoState)() override { return E_NOTIMPL; }
    STDMETHOD(DeactivateAndUndo)() override { return E_NOTIMPL; }
    STDMETHOD(OnPosRectChange)(LPCRECT) override { return S_OK; }
    STDMETHOD(OnInPlaceActivateEx)(BOOL* noRedraw, DWORD flags) override;
    STDMETHOD(OnInPlaceDeactivateEx)(BOOL) override {
        calls.push_back("OnInPlaceDeactivateEx");
        return S_FALSE;
    }
    STDMETHOD(RequestUIActivate)() override {
        calls.push_back("RequestUIActivate");
        return S_FALSE;
    }
    STDMETHOD(CanWindowlessActivate)() override {
        calls.push_back("CanWindowlessActivate");
        return canWindowless;
    }
    STDMETHOD(GetCapture)() override { return S_FALSE; }
    STDMETHOD(SetCapture)(BOOL) override { return S_FALSE; }
    STDMETHOD(GetFocus)() override { return S_OK; }
    STDMETHOD(SetFocus)(BOOL) override { return S_OK; }
    STDMETHOD(GetDC)(LPCRECT, DWORD, HDC*) override {
        calls.push_back("GetDC");
        return S_FALSE;
    }
    STDMETHOD(ReleaseDC)(HDC) override { return S_FALSE; }
    STDMETHOD(InvalidateRect)(LPCRECT, BOOL) override {
        ++invalidations;
        return S_OK;
    }
    STDMETHOD(InvalidateRgn)(HRGN, BOOL) override { return S_OK; }
    STDMETHOD(ScrollRect)(INT, INT, LPCRECT, LPCRECT) override { return E_NOTIMPL; }
    STDMETHOD(AdjustRect)(LPRECT) override { return S_FALSE; }
    STDMETHOD(OnDefWindowMessage)(UINT, WPARAM, LPARAM, LRESULT*) override { return S_FALSE; }
};

// Records FSCommand (command, args) and FlashCall (request) events; answers FlashCall with
// `answer` through SetReturnValue when it is set.
class EventSink final : public IDispatch {
  public:
    struct Event {
        DISPID id;
        std::vector<std::string> args;  // in call order
    };
    std::vector<Event> events;
    ShockwaveFlashObjects::IShockwaveFlash* flash = nullptr;
    std::string answer;
    std::function<void(const Event&)> onEvent;  // runs inside Invoke
    ULONG refs = 1;

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)
    (DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;
};

// The control's trace lines, recorded without taking memory: lines come also from loads that
// ran out of it.
struct TraceLog {
    static constexpr int kLines = 64;
    char lines[kLines][200] = {};
    int count = 0;
    // Makes the control's trace sink record here.
    void listen(IFlashPlayerHarness* harness);
    bool has(const char* part) const;
};

std::string narrow(BSTR s);
BSTR wide(const std::string& s);

class ControlTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // SetClientSite, SetObjectRects and DoVerb(INPLACEACTIVATE) as a container does.
    HRESULT activate(int width = 100, int height = 100);
    HRESULT loadFromMemory(const testmovies::Bytes& streamBytes);
    HRESULT loadMovie(const testmovies::Bytes& movie) {
        return loadFromMemory(testmovies::persistStream(movie));
    }
    // Advances the layer's clock by `ms` and runs due timers.
    void advance(DWORD ms);
    // Draws into a fresh bottom-up DIB of w x h cleared to 0; returns the pixels top row first.
    std::vector<uint32_t> draw(int width, int height, HRESULT* result = nullptr);
    // Finds the control's event connection point as a container does (kept in `events` until
    // TearDown) and advises `sink` on it; returns the cookie, 0 when a step failed.
    DWORD connectSink();

    FakeSite site_;
    EventSink sink_;
    IConnectionPoint* events_ = nullptr;
    IOleObject* object_ = nullptr;
    ShockwaveFlashObjects::IShockwaveFlash* flash_ = nullptr;
    IViewObjectEx* view_ = nullptr;
    IOleInPlaceObjectWindowless* windowless_ = nullptr;
};

}  // namespace controltest
