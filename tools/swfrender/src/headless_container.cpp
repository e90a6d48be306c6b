/*
 * Hosts the player control without a window, acting as its OLE client site and in-place site and
 * giving it a memory bitmap to draw on. The constructor makes the surface and the event sink,
 * create() makes, connects and activates the control, and draw() turns the current picture into
 * RGBA bytes. create() has to succeed before draw() is called. What the movie sends comes in
 * through Events::Invoke, which passes it to the fsCommand_ and flashCall_ handlers and records a
 * quit request in quit_.
 */
#include "headless_container.h"

#include <cstring>

#include "text_convert.h"

using ShockwaveFlashObjects::CLSID_ShockwaveFlash;
using ShockwaveFlashObjects::DIID__IShockwaveFlashEvents;
using ShockwaveFlashObjects::IID_IShockwaveFlash;

namespace swfrender {

// The event sink: fscommand("quit") ends the run; FlashCall goes to the container's handler.
class HeadlessContainer::Events final : public IDispatch {
  public:
    explicit Events(HeadlessContainer& owner) : owner_(owner) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IShockwaveFlashEvents) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
    // Never deletes the object, even at zero: the container owns the sink and deletes it in its
    // destructor.
    STDMETHOD_(ULONG, Release)() override { return --refs_; }
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Receives the control's events. Automation passes arguments last first, so for an fscommand
    // rgvarg[1] is the command and rgvarg[0] its argument.
    STDMETHOD(Invoke)
    (DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        if (member == ShockwaveFlashObjects::DISPID_FSCOMMAND && params && params->cArgs == 2 &&
            params->rgvarg[1].vt == VT_BSTR) {
            std::string command = narrow(params->rgvarg[1].bstrVal);
            if (owner_.fsCommand_)
                owner_.fsCommand_(command,
                                  params->rgvarg[0].vt == VT_BSTR ? narrow(params->rgvarg[0].bstrVal) : "");
            // Lowered only after the handler has seen the original spelling, so "QUIT" ends the
            // run too.
            for (char& c : command) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (command == "quit") owner_.quit_ = true;
        }
        if (member == ShockwaveFlashObjects::DISPID_FLASHCALL && owner_.flashCall_ && params &&
            params->cArgs == 1 && params->rgvarg[0].vt == VT_BSTR) {
            // The handler runs while the movie waits, and its reply has to be set before Invoke
            // returns. flash_ is valid here because create() connects the sink only after
            // obtaining it.
            BSTR reply = wide(owner_.flashCall_(narrow(params->rgvarg[0].bstrVal)));
            owner_.flash_->SetReturnValue(reply);
            SysFreeString(reply);
        }
        return S_OK;
    }

  private:
    HeadlessContainer& owner_;
    // Starts at 1 for the container's own reference.
    ULONG refs_ = 1;
};

HeadlessContainer::HeadlessContainer(int width, int height) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as the library's surface
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // On failure `bits` stays null, and so does pixels_, which create() tests and reports.
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels_ = static_cast<uint32_t*>(bits);
    if (bitmap_) SelectObject(dc_, bitmap_);
    events_ = new Events(*this);
}

// Each pointer is tested because create() can stop half way. The sink is disconnected first, so
// closing the control sends it no more events, and it is deleted only after the control's
// interfaces are released.
HeadlessContainer::~HeadlessContainer() {
    if (point_) {
        point_->Unadvise(cookie_);
        point_->Release();
    }
    if (object_) object_->Close(OLECLOSE_NOSAVE);
    if (harness_) harness_->Release();
    if (windowless_) windowless_->Release();
    if (view_) view_->Release();
    if (flash_) flash_->Release();
    if (object_) object_->Release();
    delete events_;
    // The DC goes before the bitmap, because GDI does not delete a bitmap that is still selected
    // into a DC.
    if (dc_) DeleteDC(dc_);
    if (bitmap_) DeleteObject(bitmap_);
}

// On failure, returns false with the reason in *error and leaves what was already obtained for the
// destructor to release.
bool HeadlessContainer::create(std::string* error) {
    if (!pixels_) {
        *error = "cannot make a " + std::to_string(width_) + "x" + std::to_string(height_) + " surface";
        return false;
    }
    OleInitialize(nullptr);
    HRESULT hr = CoCreateInstance(CLSID_ShockwaveFlash, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                  reinterpret_cast<void**>(&object_));
    if (FAILED(hr) || !object_) {
        char text[96];
        std::snprintf(text, sizeof text, "the player control is not available (0x%08X)",
                      static_cast<unsigned>(hr));
        *error = text;
        object_ = nullptr;
        return false;
    }
    // The control gets its site before it is activated, so that it can reach the container during
    // activation.
    object_->SetClientSite(this);
    object_->QueryInterface(IID_IShockwaveFlash, reinterpret_cast<void**>(&flash_));
    object_->QueryInterface(IID_IViewObjectEx, reinterpret_cast<void**>(&view_));
    object_->QueryInterface(IID_IOleInPlaceObjectWindowless, reinterpret_cast<void**>(&windowless_));
    object_->QueryInterface(IID_IFlashPlayerHarness, reinterpret_cast<void**>(&harness_));
    // One test covers the four queries above; a control that lacks any of these interfaces is
    // refused.
    if (!flash_ || !view_ || !windowless_ || !harness_) {
        *error = "the player control lacks an interface";
        return false;
    }
    IConnectionPointContainer* points = nullptr;
    // The event connection is optional: if it fails, create() still goes on, but no fscommand or
    // FlashCall arrives.
    if (SUCCEEDED(flash_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points))) &&
        points) {
        if (SUCCEEDED(points->FindConnectionPoint(DIID__IShockwaveFlashEvents, &point_)) && point_)
            point_->Advise(static_cast<IDispatch*>(events_), &cookie_);
        points->Release();
    }
    BSTR mode = wide("opaque");
    flash_->put_WMode(mode);
    SysFreeString(mode);
    RECT rect = {0, 0, width_, height_};
    // The whole surface is both position and clip, the same rectangle that GetWindowContext
    // reports.
    windowless_->SetObjectRects(&rect, &rect);
    hr = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, nullptr, nullptr);
    if (FAILED(hr)) {
        *error = "the player control did not activate";
        return false;
    }
    return true;
}

bool HeadlessContainer::draw(std::vector<uint8_t>& rgba) {
    // Clears the last picture to transparent black, so pixels the control does not touch end up
    // with alpha 0.
    std::memset(pixels_, 0, static_cast<size_t>(width_) * height_ * 4);
    RECTL bounds = {0, 0, width_, height_};
    HRESULT hr =
        view_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc_, &bounds, nullptr, nullptr, 0);
    // Returns before rgba is touched, so the caller's buffer keeps its former content.
    if (FAILED(hr)) return false;
    rgba.resize(static_cast<size_t>(width_) * height_ * 4);
    for (int y = 0; y < height_; ++y) {
        // The bitmap's first row is the bottom one: with a height of 3, output rows 0, 1, 2 come
        // from bitmap rows 2, 1, 0.
        const uint32_t* row = pixels_ + static_cast<size_t>(height_ - 1 - y) * width_;  // bottom-up
        uint8_t* out = rgba.data() + static_cast<size_t>(y) * width_ * 4;
        for (int x = 0; x < width_; ++x) {
            uint32_t p = row[x];
            uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // Alpha 0 is left out because it would divide by zero, and 255 because nothing
            // changes. Adding a / 2 rounds to nearest: red 64 at alpha 128 gives (16320 + 64) /
            // 128 = 128.
            if (a != 0 && a != 255) {  // premultiplied -> straight
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            // A colour greater than its alpha goes past 255 when divided, for example 120 at alpha
            // 100 gives 306, and would wrap in a byte without this limit.
            out[x * 4 + 0] = static_cast<uint8_t>(r > 255 ? 255 : r);
            out[x * 4 + 1] = static_cast<uint8_t>(g > 255 ? 255 : g);
            out[x * 4 + 2] = static_cast<uint8_t>(b > 255 ? 255 : b);
            out[x * 4 + 3] = static_cast<uint8_t>(a);
        }
    }
    return true;
}

// Each group of interfaces needs the cast to its own base class, since the two bases have
// different vtables. IUnknown is answered with the same pointer each time, as COM requires for
// object identity.
HRESULT HeadlessContainer::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IOleClientSite) {
        *object = static_cast<IOleClientSite*>(this);
    } else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite || riid == IID_IOleInPlaceSiteEx ||
               riid == IID_IOleInPlaceSiteWindowless) {
        *object = static_cast<IOleInPlaceSiteWindowless*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// Not supported; the out pointer is still cleared, as COM expects of a method that fails.
HRESULT HeadlessContainer::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT HeadlessContainer::GetContainer(IOleContainer** container) {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
}

// Failing here tells the control that there is no window to be had.
HRESULT HeadlessContainer::GetWindow(HWND* window) {
    if (window) *window = nullptr;
    return E_FAIL;
}

// Succeeds with neither frame nor document window, so the control gets only its rectangles. The
// frame info is left unfilled.
HRESULT HeadlessContainer::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                            LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO) {
    if (frame) *frame = nullptr;
    if (document) *document = nullptr;
    RECT rect = {0, 0, width_, height_};
    if (position) *position = rect;
    if (clip) *clip = rect;
    return S_OK;
}

HRESULT HeadlessContainer::OnInPlaceActivateEx(BOOL* noRedraw, DWORD) {
    // FALSE tells the control that it should still redraw itself after activation.
    if (noRedraw) *noRedraw = FALSE;
    return S_OK;
}

// The rectangle is ignored because draw() renders the full surface each time; only the number of
// requests is kept.
HRESULT HeadlessContainer::InvalidateRect(LPCRECT, BOOL) {
    ++invalidations_;
    return S_OK;
}

HRESULT HeadlessContainer::InvalidateRgn(HRGN, BOOL) {
    ++invalidations_;
    return S_OK;
}

}  // namespace swfrender
