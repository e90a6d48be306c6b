// A minimal OLE container for running the player control without a window: a windowless
// in-place site that records invalidations, a memory DC with a 32-bit DIB section as the stage,
// and an event sink that notes fscommand("quit"). The container owns the control reference and
// the GDI objects and frees them in its destructor.
#pragma once

#include <ShockwaveFlashObjects.h>
#include <ole2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "flashplayer/harness.h"

namespace swfrender {

class HeadlessContainer final : public IOleClientSite, public IOleInPlaceSiteWindowless {
  public:
    HeadlessContainer(int width, int height);
    ~HeadlessContainer();

    // Creates the control through the class registry, activates it and connects the sink.
    // False (with *error) when the control is not registered or refuses.
    bool create(std::string* error);
    ShockwaveFlashObjects::IShockwaveFlash* flash() const { return flash_; }
    IFlashPlayerHarness* harness() const { return harness_; }
    IOleInPlaceObjectWindowless* windowless() const { return windowless_; }

    // Draws the control into the stage; straight-alpha RGBA rows, top row first.
    bool draw(std::vector<uint8_t>& rgba);
    bool quitRequested() const { return quit_; }
    // Answers the movie's ExternalInterface calls: request XML in, reply element out. Without a
    // handler a call gets no answer (null in the movie).
    void onFlashCall(std::function<std::string(const std::string&)> handler) {
        flashCall_ = std::move(handler);
    }
    // Hears every fscommand (command and arguments as the movie gave them).
    void onFSCommand(std::function<void(const std::string&, const std::string&)> handler) {
        fsCommand_ = std::move(handler);
    }
    int invalidations() const { return invalidations_; }

    // IUnknown (the container lives on the stack: counts do not free it)
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
    STDMETHOD_(ULONG, Release)() override { return --refs_; }
    // IOleClientSite
    STDMETHOD(SaveObject)() override { return E_NOTIMPL; }
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker** moniker) override;
    STDMETHOD(GetContainer)(IOleContainer** container) override;
    STDMETHOD(ShowObject)() override { return S_OK; }
    STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
    STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }
    // IOleWindow
    STDMETHOD(GetWindow)(HWND* window) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceSite
    STDMETHOD(CanInPlaceActivate)() override { return S_OK; }
    STDMETHOD(OnInPlaceActivate)() override { return S_OK; }
    STDMETHOD(OnUIActivate)() override { return S_OK; }
    STDMETHOD(GetWindowContext)
    (IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position, LPRECT clip,
     LPOLEINPLACEFRAMEINFO frameInfo) override;
    STDMETHOD(Scroll)(SIZE) override { return E_NOTIMPL; }
    STDMETHOD(OnUIDeactivate)(BOOL) override { return S_OK; }
    STDMETHOD(OnInPlaceDeactivate)() override { return S_OK; }
    STDMETHOD(DiscardUndoState)() override { return E_NOTIMPL; }
    STDMETHOD(DeactivateAndUndo)() override { return E_NOTIMPL; }
    STDMETHOD(OnPosRectChange)(LPCRECT) override { return S_OK; }
    // IOleInPlaceSiteEx
    STDMETHOD(OnInPlaceActivateEx)(BOOL* noRedraw, DWORD) override;
    STDMETHOD(OnInPlaceDeactivateEx)(BOOL) override { return S_OK; }
    STDMETHOD(RequestUIActivate)() override { return S_FALSE; }
    // IOleInPlaceSiteWindowless
    STDMETHOD(CanWindowlessActivate)() override { return S_OK; }
    STDMETHOD(GetCapture)() override { return S_FALSE; }
    STDMETHOD(SetCapture)(BOOL) override { return S_FALSE; }
    STDMETHOD(GetFocus)() override { return S_OK; }
    STDMETHOD(SetFocus)(BOOL) override { return S_OK; }
    STDMETHOD(GetDC)(LPCRECT, DWORD, HDC*) override { return S_FALSE; }
    STDMETHOD(ReleaseDC)(HDC) override { return S_FALSE; }
    STDMETHOD(InvalidateRect)(LPCRECT, BOOL) override;
    STDMETHOD(InvalidateRgn)(HRGN, BOOL) override;
    STDMETHOD(ScrollRect)(INT, INT, LPCRECT, LPCRECT) override { return E_NOTIMPL; }
    STDMETHOD(AdjustRect)(LPRECT) override { return S_FALSE; }
    STDMETHOD(OnDefWindowMessage)(UINT, WPARAM, LPARAM, LRESULT*) override { return S_FALSE; }

  private:
    class Events;

    int width_, height_;
    ULONG refs_ = 1;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    uint32_t* pixels_ = nullptr;
    IOleObject* object_ = nullptr;
    ShockwaveFlashObjects::IShockwaveFlash* flash_ = nullptr;
    IViewObjectEx* view_ = nullptr;
    IOleInPlaceObjectWindowless* windowless_ = nullptr;
    IFlashPlayerHarness* harness_ = nullptr;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
    Events* events_ = nullptr;
    bool quit_ = false;
    std::function<std::string(const std::string&)> flashCall_;
    std::function<void(const std::string&, const std::string&)> fsCommand_;
    int invalidations_ = 0;
};

}  // namespace swfrender
