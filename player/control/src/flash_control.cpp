#include "flash_control.h"

#include <win32_host.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text.h"

using ShockwaveFlashObjects::CLSID_ShockwaveFlash;
using ShockwaveFlashObjects::DIID__IShockwaveFlashEvents;
using ShockwaveFlashObjects::IID_IShockwaveFlash;

namespace control {

namespace {

constexpr HRESULT kDvEDvaspect = static_cast<HRESULT>(0x8004006B);
constexpr HRESULT kOleEAdviseNotSupported = static_cast<HRESULT>(0x80040003);
constexpr DWORD kActivateWindowless = 1;
// OLEMISC_RECOMPOSEONRESIZE | CANTLINKINSIDE | INSIDEOUT | ACTIVATEWHENVISIBLE | SETCLIENTSITEFIRST
constexpr DWORD kMiscStatus = 0x1 | 0x10 | 0x80 | 0x100 | 0x20000;
constexpr uint32_t kStreamSignature = 0x55665566;
// A movie file or stream longer than this is refused rather than read into memory.
constexpr uint64_t kMaxMovieBytes = 256ull << 20;

// Thread timers carry no context: the identifier leads back to the control.
std::map<UINT_PTR, FlashControl*>& timerOwners() {
    static std::map<UINT_PTR, FlashControl*> owners;
    return owners;
}

void CALLBACK timerProc(HWND, UINT, UINT_PTR id, DWORD) {
    auto it = timerOwners().find(id);
    if (it != timerOwners().end()) it->second->onTimer();
}

LONG himetricFromPixels(double px) { return static_cast<LONG>(std::lround(px * 2540.0 / 96.0)); }

// Runs a method body; nothing a movie provokes may leave the control as an exception.
template <class F>
HRESULT guarded(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace

// ---- EventPoint -------------------------------------------------------------------------------

EventPoint::~EventPoint() { disconnectAll(); }

HRESULT EventPoint::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG EventPoint::AddRef() { return owner_.AddRef(); }
ULONG EventPoint::Release() { return owner_.Release(); }

HRESULT EventPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = DIID__IShockwaveFlashEvents;
    return S_OK;
}

HRESULT EventPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    *container = static_cast<IConnectionPointContainer*>(&owner_);
    owner_.AddRef();
    return S_OK;
}

HRESULT EventPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    IDispatch* dispatch = nullptr;
    if (FAILED(sink->QueryInterface(DIID__IShockwaveFlashEvents, reinterpret_cast<void**>(&dispatch))) ||
        !dispatch) {
        dispatch = nullptr;
        if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch)
            return CONNECT_E_CANNOTCONNECT;
    }
    try {
        sinks_.emplace_back(nextCookie_, dispatch);
    } catch (const std::bad_alloc&) {
        dispatch->Release();
        return E_OUTOFMEMORY;
    }
    *cookie = nextCookie_++;
    return S_OK;
}

HRESULT EventPoint::Unadvise(DWORD cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
        if (it->first == cookie) {
            IDispatch* sink = it->second;
            sinks_.erase(it);
            sink->Release();
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT EventPoint::EnumConnections(IEnumConnections** connections) {
    if (connections) *connections = nullptr;
    return E_NOTIMPL;
}

void EventPoint::fire(DISPID id, std::vector<VARIANT>& args) {
    // A sink may unadvise (or advise) while it is called: call a counted copy.
    std::vector<IDispatch*> targets;
    try {
        targets.reserve(sinks_.size());
    } catch (const std::bad_alloc&) {
        return;  // the event is lost, the arguments are still freed by the caller
    }
    for (auto& [cookie, sink] : sinks_) {
        sink->AddRef();
        targets.push_back(sink);
    }
    DISPPARAMS params = {args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    for (IDispatch* sink : targets) {
        sink->Invoke(id, IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        sink->Release();
    }
}

void EventPoint::disconnectAll() {
    std::vector<std::pair<DWORD, IDispatch*>> sinks;
    sinks.swap(sinks_);
    for (auto& [cookie, sink] : sinks) sink->Release();
}

// ---- FlashControl: IUnknown -------------------------------------------------------------------

FlashControl::FlashControl() : events_(*this), player_(core::Services{this, this, this}) {}

FlashControl::~FlashControl() {
    stopTimer();
    events_.disconnectAll();
    releaseSite();
}

HRESULT FlashControl::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    void* found = nullptr;
    if (riid == IID_IUnknown || riid == IID_IOleObject)
        found = static_cast<IOleObject*>(this);
    else if (riid == IID_IViewObject || riid == IID_IViewObject2 || riid == IID_IViewObjectEx)
        found = static_cast<IViewObjectEx*>(this);
    else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject ||
             riid == IID_IOleInPlaceObjectWindowless)
        found = static_cast<IOleInPlaceObjectWindowless*>(this);
    else if (riid == IID_IConnectionPointContainer)
        found = static_cast<IConnectionPointContainer*>(this);
    else if (riid == IID_IPersist || riid == IID_IPersistStreamInit)
        found = static_cast<IPersistStreamInit*>(this);
    else if (riid == IID_IDispatch || riid == IID_IShockwaveFlash)
        found = static_cast<ShockwaveFlashObjects::IShockwaveFlash*>(this);
    else if (riid == IID_IFlashPlayerHarness)
        found = static_cast<IFlashPlayerHarness*>(this);
    *object = found;
    if (!found) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG FlashControl::AddRef() { return ++refs_; }

ULONG FlashControl::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// ---- IOleObject -------------------------------------------------------------------------------

HRESULT FlashControl::SetClientSite(IOleClientSite* site) {
    if (site == site_) return S_OK;
    if (site) site->AddRef();
    releaseSite();
    site_ = site;
    return S_OK;
}

HRESULT FlashControl::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = site_;
    if (site_) site_->AddRef();
    return S_OK;
}

HRESULT FlashControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

HRESULT FlashControl::Close(DWORD) {
    stopTimer();
    InPlaceDeactivate();
    events_.disconnectAll();
    releaseSite();
    traceSink_ = nullptr;
    traceContext_ = nullptr;
    return S_OK;
}

HRESULT FlashControl::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

HRESULT FlashControl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT FlashControl::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

HRESULT FlashControl::GetClipboardData(DWORD, IDataObject** data) {
    if (data) *data = nullptr;
    return E_NOTIMPL;
}

HRESULT FlashControl::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND, LPCRECT) {
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
    case OLEIVERB_INPLACEACTIVATE: break;
    case OLEIVERB_HIDE: return InPlaceDeactivate();
    case OLEIVERB_OPEN: return E_NOTIMPL;
    default: return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
    if (inPlaceSite_) return S_OK;
    IOleClientSite* site = activeSite ? activeSite : site_;
    if (!site) return E_UNEXPECTED;

    // Windowless in place, or not at all: this control has no window of its own.
    IOleInPlaceSiteWindowless* windowless = nullptr;
    if (FAILED(site->QueryInterface(IID_IOleInPlaceSiteWindowless, reinterpret_cast<void**>(&windowless))) ||
        !windowless)
        return E_NOINTERFACE;
    if (windowless->CanInPlaceActivate() != S_OK || windowless->CanWindowlessActivate() != S_OK) {
        windowless->Release();
        return E_FAIL;
    }
    BOOL noRedraw = FALSE;
    HRESULT hr = windowless->OnInPlaceActivateEx(&noRedraw, kActivateWindowless);
    if (FAILED(hr)) {
        windowless->Release();
        return hr;
    }
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = nullptr;
    RECT position = objectRect_, clip = objectRect_;
    OLEINPLACEFRAMEINFO frameInfo = {};
    frameInfo.cb = sizeof frameInfo;
    if (SUCCEEDED(windowless->GetWindowContext(&frame, &document, &position, &clip, &frameInfo)))
        SetObjectRects(&position, &clip);
    if (frame) frame->Release();
    if (document) document->Release();
    inPlaceSite_ = windowless;
    if (!noRedraw) pendingInvalidate_ = true;
    invalidateIfChanged();
    return S_OK;
}

HRESULT FlashControl::EnumVerbs(IEnumOLEVERB** verbs) {
    if (verbs) *verbs = nullptr;
    return OLEOBJ_E_NOVERBS;
}

HRESULT FlashControl::Update() { return S_OK; }
HRESULT FlashControl::IsUpToDate() { return S_OK; }

HRESULT FlashControl::GetUserClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_ShockwaveFlash;
    return S_OK;
}

HRESULT FlashControl::GetUserType(DWORD, LPOLESTR* userType) {
    if (userType) *userType = nullptr;
    return E_NOTIMPL;
}

HRESULT FlashControl::SetExtent(DWORD drawAspect, SIZEL* size) {
    if (drawAspect != DVASPECT_CONTENT) return kDvEDvaspect;
    if (!size) return E_POINTER;
    extent_ = *size;
    return S_OK;
}

HRESULT FlashControl::GetExtent(DWORD drawAspect, SIZEL* size) {
    if (drawAspect != DVASPECT_CONTENT) return kDvEDvaspect;
    if (!size) return E_POINTER;
    if (extent_.cx > 0 && extent_.cy > 0) {
        *size = extent_;
    } else if (const swf::Movie* movie = player_.movie()) {
        size->cx = himetricFromPixels(movie->header.stage.width() / swf::kTwipsPerPixel);
        size->cy = himetricFromPixels(movie->header.stage.height() / swf::kTwipsPerPixel);
    } else {
        size->cx = himetricFromPixels(objectRect_.right - objectRect_.left);
        size->cy = himetricFromPixels(objectRect_.bottom - objectRect_.top);
    }
    return S_OK;
}

HRESULT FlashControl::Advise(IAdviseSink*, DWORD* connection) {
    if (connection) *connection = 0;
    return kOleEAdviseNotSupported;
}

HRESULT FlashControl::Unadvise(DWORD) { return kOleEAdviseNotSupported; }

HRESULT FlashControl::EnumAdvise(IEnumSTATDATA** advise) {
    if (advise) *advise = nullptr;
    return kOleEAdviseNotSupported;
}

HRESULT FlashControl::GetMiscStatus(DWORD, DWORD* status) {
    if (!status) return E_POINTER;
    *status = kMiscStatus;
    return S_OK;
}

HRESULT FlashControl::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// ---- IViewObjectEx ----------------------------------------------------------------------------

HRESULT FlashControl::Draw(DWORD drawAspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC drawDC, LPCRECTL bounds,
                           LPCRECTL, DRAWCONTINUEPROC, ULONG_PTR) {
    if (drawAspect != DVASPECT_CONTENT) return kDvEDvaspect;
    if (!drawDC) return E_INVALIDARG;
    RECTL area =
        bounds ? *bounds : RECTL{objectRect_.left, objectRect_.top, objectRect_.right, objectRect_.bottom};
    HGDIOBJ bitmap = GetCurrentObject(drawDC, OBJ_BITMAP);
    DIBSECTION dib = {};
    if (!bitmap || GetObjectA(bitmap, sizeof dib, &dib) != static_cast<int>(sizeof dib) || !dib.dsBm.bmBits ||
        dib.dsBm.bmBitsPixel != 32)
        return E_INVALIDARG;  // only 32-bit DIB sections can be drawn into
    const int width = dib.dsBmih.biWidth;
    const int height = dib.dsBmih.biHeight < 0 ? -dib.dsBmih.biHeight : dib.dsBmih.biHeight;
    const bool bottomUp = dib.dsBmih.biHeight > 0;
    const int stride = dib.dsBm.bmWidthBytes > 0 ? dib.dsBm.bmWidthBytes : width * 4;
    if (width <= 0 || height <= 0 || stride < width * 4) return E_INVALIDARG;

    // The visible part of the bounds; the picture is laid out over the whole bounds.
    const LONG left = std::max<LONG>(area.left, 0), top = std::max<LONG>(area.top, 0);
    const LONG right = std::min<LONG>(area.right, width), bottom = std::min<LONG>(area.bottom, height);
    if (left >= right || top >= bottom) return S_OK;
    auto* pixels = static_cast<uint8_t*>(dib.dsBm.bmBits);
    const LONG firstRow = bottomUp ? height - bottom : top;
    uint8_t* origin = pixels + static_cast<size_t>(firstRow) * stride + static_cast<size_t>(left) * 4;

    return guarded([&] {
        render::Canvas canvas(origin, right - left, bottom - top, stride, bottomUp);
        canvas.setQuality(quality_);
        swf::Matrix fit = player_.stage().fit(area.right - area.left, area.bottom - area.top);
        swf::Matrix toDevice = swf::Matrix::translate(area.left - left, area.top - top) * fit;
        if (player_.hasMovie()) {
            player_.render(canvas, !transparent_, toDevice);
        } else {
            if (!transparent_) canvas.fill(swf::Rgba{255, 255, 255, 255});
            canvas.finish();
        }
        return S_OK;
    });
}

HRESULT FlashControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colorSet) {
    if (colorSet) *colorSet = nullptr;
    return S_FALSE;
}

HRESULT FlashControl::Freeze(DWORD, LONG, void*, DWORD* freeze) {
    if (freeze) *freeze = 0;
    return E_NOTIMPL;
}

HRESULT FlashControl::Unfreeze(DWORD) { return E_NOTIMPL; }
HRESULT FlashControl::SetAdvise(DWORD, DWORD, IAdviseSink*) { return kOleEAdviseNotSupported; }

HRESULT FlashControl::GetAdvise(DWORD* aspects, DWORD* adviseFlags, IAdviseSink** sink) {
    if (aspects) *aspects = 0;
    if (adviseFlags) *adviseFlags = 0;
    if (sink) *sink = nullptr;
    return S_OK;
}

HRESULT FlashControl::GetExtent(DWORD drawAspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
    return GetExtent(drawAspect, size);
}

HRESULT FlashControl::GetRect(DWORD, LPRECTL rect) {
    if (rect) *rect = RECTL{0, 0, 0, 0};
    return E_NOTIMPL;
}

HRESULT FlashControl::GetViewStatus(DWORD* status) {
    if (!status) return E_POINTER;
    *status = transparent_ ? 0 : VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
    return S_OK;
}

HRESULT FlashControl::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG, DWORD* hitResult) {
    if (!hitResult || !bounds) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return kDvEDvaspect;
    bool inside = location.x >= bounds->left && location.x < bounds->right && location.y >= bounds->top &&
                  location.y < bounds->bottom;
    *hitResult = inside ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

HRESULT FlashControl::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG, DWORD* hitResult) {
    if (!hitResult || !bounds || !location) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return kDvEDvaspect;
    bool overlap = location->left < bounds->right && location->right > bounds->left &&
                   location->top < bounds->bottom && location->bottom > bounds->top;
    *hitResult = overlap ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

HRESULT FlashControl::GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) {
    return E_NOTIMPL;
}

// ---- IOleInPlaceObjectWindowless --------------------------------------------------------------

HRESULT FlashControl::GetWindow(HWND* window) {
    if (window) *window = nullptr;
    return E_FAIL;  // windowless
}

HRESULT FlashControl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

HRESULT FlashControl::InPlaceDeactivate() {
    if (!inPlaceSite_) return S_OK;
    IOleInPlaceSiteWindowless* site = inPlaceSite_;
    inPlaceSite_ = nullptr;
    site->OnInPlaceDeactivateEx(TRUE);
    site->Release();
    return S_OK;
}

HRESULT FlashControl::UIDeactivate() { return S_OK; }

HRESULT FlashControl::SetObjectRects(LPCRECT position, LPCRECT) {
    if (!position) return E_INVALIDARG;
    objectRect_ = *position;
    player_.stage().setViewport(position->right - position->left, position->bottom - position->top);
    invalidateIfChanged();
    return S_OK;
}

HRESULT FlashControl::ReactivateAndUndo() { return E_NOTIMPL; }

HRESULT FlashControl::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (result) *result = 0;
    const int x = GET_X_LPARAM(lParam) - objectRect_.left;
    const int y = GET_Y_LPARAM(lParam) - objectRect_.top;
    Busy busy(*this);
    return guarded([&] {
        switch (msg) {
        case WM_MOUSEMOVE: player_.mouseMove(x, y); break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            player_.mouseMove(x, y);
            player_.mouseButton(true);
            break;
        case WM_LBUTTONUP:
            player_.mouseMove(x, y);
            player_.mouseButton(false);
            break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MOUSEWHEEL: player_.mouseMove(x, y); break;
        case WM_KEYDOWN: player_.keyDown(static_cast<int>(wParam)); break;
        case WM_KEYUP: player_.keyUp(static_cast<int>(wParam)); break;
        case WM_CHAR: player_.character(static_cast<uint32_t>(wParam)); break;
        default: return S_FALSE;
        }
        invalidateIfChanged();
        return S_OK;
    });
}

HRESULT FlashControl::GetDropTarget(IDropTarget** dropTarget) {
    if (dropTarget) *dropTarget = nullptr;
    return E_NOTIMPL;
}

// ---- IConnectionPointContainer ----------------------------------------------------------------

HRESULT FlashControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (points) *points = nullptr;
    return E_NOTIMPL;
}

HRESULT FlashControl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    if (riid != DIID__IShockwaveFlashEvents) {
        *point = nullptr;
        return CONNECT_E_NOCONNECTION;
    }
    *point = &events_;
    events_.AddRef();
    return S_OK;
}

// ---- IPersistStreamInit -----------------------------------------------------------------------

HRESULT FlashControl::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_ShockwaveFlash;
    return S_OK;
}

HRESULT FlashControl::IsDirty() { return S_FALSE; }

HRESULT FlashControl::Load(LPSTREAM stream) {
    if (!stream) return E_POINTER;
    return guardedLoad([&]() -> HRESULT {
        uint8_t header[8];
        ULONG got = 0;
        if (FAILED(stream->Read(header, sizeof header, &got)) || got != sizeof header)
            return STG_E_READFAULT;  // shorter than the header
        auto le32 = [](const uint8_t* p) {
            return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                   static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        };
        if (le32(header) != kStreamSignature) return E_INVALIDARG;
        const uint32_t length = le32(header + 4);
        if (length > kMaxMovieBytes) return E_OUTOFMEMORY;
        std::vector<uint8_t> bytes;
        // Read in pieces: the length field alone must not make the control allocate it all.
        while (bytes.size() < length) {
            size_t chunk = std::min<size_t>(length - bytes.size(), 1u << 20);
            size_t at = bytes.size();
            bytes.resize(at + chunk);
            ULONG read = 0;
            HRESULT hr = stream->Read(bytes.data() + at, static_cast<ULONG>(chunk), &read);
            bytes.resize(at + read);
            if (FAILED(hr) || read == 0) break;
        }
        if (bytes.size() < length) return STG_E_READFAULT;  // the stream ends inside the movie
        movieUrl_.clear();
        player_.setUrl("");
        return loadMovieBytes(bytes);
    });
}

HRESULT FlashControl::Save(LPSTREAM, BOOL) { return E_NOTIMPL; }

HRESULT FlashControl::GetSizeMax(ULARGE_INTEGER* size) {
    if (size) size->QuadPart = 0;
    return E_NOTIMPL;
}

// Loading replaces the movie, so there is no state to reset beforehand.
HRESULT FlashControl::InitNew() { return S_OK; }

// ---- IDispatch --------------------------------------------------------------------------------

HRESULT FlashControl::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT FlashControl::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) {
    if (typeInfo) *typeInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT FlashControl::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT FlashControl::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return DISP_E_MEMBERNOTFOUND;
}

// ---- IShockwaveFlash --------------------------------------------------------------------------

HRESULT FlashControl::get_Movie(BSTR* path) {
    if (!path) return E_POINTER;
    *path = SysAllocStringLen(movieUrl_.c_str(), static_cast<UINT>(movieUrl_.size()));
    return *path ? S_OK : E_OUTOFMEMORY;
}

HRESULT FlashControl::put_Movie(BSTR path) {
    if (!path || SysStringLen(path) == 0) return E_INVALIDARG;
    return guardedLoad([&]() -> HRESULT {
        std::vector<uint8_t> bytes;
        HRESULT hr = readMovieFile(moviePathToFile(toUtf8(path)), bytes);
        if (hr != S_OK) return hr;
        player_.setUrl(toUtf8(path));  // the movie's files are found from there
        hr = loadMovieBytes(bytes);
        if (hr == S_OK) movieUrl_.assign(path, SysStringLen(path));
        return hr;
    });
}

HRESULT FlashControl::Play() {
    return guarded([&] {
        player_.play();
        return S_OK;
    });
}

HRESULT FlashControl::Stop() {
    return guarded([&] {
        player_.stop();
        return S_OK;
    });
}

HRESULT FlashControl::put_WMode(BSTR mode) {
    return guarded([&] { return setWindowMode(mode); });
}

HRESULT FlashControl::setWindowMode(BSTR mode) {
    std::string m = toUtf8(mode);
    std::transform(m.begin(), m.end(), m.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool transparent;
    if (m == "transparent")
        transparent = true;
    else if (m == "window" || m == "opaque" || m == "direct" || m == "gpu")
        transparent = false;
    else
        return E_INVALIDARG;
    if (transparent != transparent_) {
        transparent_ = transparent;
        player_.markPictureChanged();
        invalidateIfChanged();
    }
    return S_OK;
}

HRESULT FlashControl::SetVariable(BSTR name, BSTR value) {
    if (!name || SysStringLen(name) == 0) return E_INVALIDARG;
    Busy busy(*this);
    return guarded([&]() -> HRESULT {
        if (!player_.hasMovie()) return E_UNEXPECTED;
        bool ok = player_.setVariable(toUtf8(name), toUtf8(value));
        invalidateIfChanged();
        return ok ? S_OK : E_FAIL;
    });
}

HRESULT FlashControl::put_FlashVars(BSTR vars) {
    return guarded([&] {
        flashVars_ = toUtf8(vars);
        player_.setFlashVars(flashVars_);
        return S_OK;
    });
}

HRESULT FlashControl::CallFunction(BSTR request, BSTR* response) {
    if (!response) return E_POINTER;
    *response = nullptr;
    Busy busy(*this);
    return guarded([&]() -> HRESULT {
        std::string reply;
        bool ok = player_.callFunction(toUtf8(request), reply);
        invalidateIfChanged();
        if (!ok) return E_FAIL;  // no such callback
        *response = allocBstr(reply);
        return *response ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT FlashControl::SetReturnValue(BSTR value) {
    if (flashCallDepth_ == 0) return E_UNEXPECTED;  // no FlashCall is being answered
    return guarded([&] {
        returnValue_ = toUtf8(value);
        return S_OK;
    });
}

// ---- IFlashPlayerHarness ----------------------------------------------------------------------

HRESULT FlashControl::SetTraceSink(FlashTraceSink sink, void* context) {
    traceSink_ = sink;
    traceContext_ = sink ? context : nullptr;
    return S_OK;
}

HRESULT FlashControl::SetQuality(int quality) {
    switch (quality) {
    case 0: quality_ = render::Quality::Low; break;
    case 1: quality_ = render::Quality::Medium; break;
    case 2: quality_ = render::Quality::High; break;
    default: return E_INVALIDARG;
    }
    player_.markPictureChanged();
    invalidateIfChanged();
    return S_OK;
}

HRESULT FlashControl::SetFixedDate(double utcMs, double offsetMinutes) {
    fixedUtcMs_ = utcMs;
    fixedOffsetMinutes_ = offsetMinutes;
    return S_OK;
}

HRESULT FlashControl::SetNavigationLog(BOOL enabled) {
    logNavigation_ = enabled != FALSE;
    return S_OK;
}

// ---- services for the core --------------------------------------------------------------------

void FlashControl::trace(const std::string& line) { trace(line.c_str()); }

namespace {

// One line of the debug output, "Quorbel: <kind>: <text>\n", built without allocating: a line about
// memory running out must still be told. A longer text is cut.
void debugLine(const char* kind, const char* text) noexcept {
    char line[2048];
    std::snprintf(line, sizeof line, "Quorbel: %s: %s\n", kind, text);
    const size_t length = std::strlen(line);
    if (length == sizeof line - 1) line[length - 1] = '\n';
    OutputDebugStringA(line);
}

}  // namespace

void FlashControl::trace(const char* line) noexcept {
    if (traceSink_) traceSink_(traceContext_, line);
    debugLine("trace", line);
}

void FlashControl::unsupported(const std::string& what) { debugLine("warning", what.c_str()); }

void FlashControl::failure(const std::string& why) { failure(why.c_str()); }

void FlashControl::failure(const char* why) noexcept {
    if (traceSink_) traceSink_(traceContext_, why);
    debugLine("error", why);
}

void FlashControl::fsCommand(const std::string& command, const std::string& args) {
    std::vector<VARIANT> v(2);
    for (VARIANT& a : v) VariantInit(&a);
    v[0].vt = VT_BSTR;
    v[0].bstrVal = allocBstr(args);
    v[1].vt = VT_BSTR;
    v[1].bstrVal = allocBstr(command);
    events_.fire(ShockwaveFlashObjects::DISPID_FSCOMMAND, v);
    for (VARIANT& a : v) VariantClear(&a);
}

std::optional<std::string> FlashControl::externalCall(const std::string& request) {
    std::vector<VARIANT> v(1);
    VariantInit(&v[0]);
    v[0].vt = VT_BSTR;
    v[0].bstrVal = allocBstr(request);
    std::optional<std::string> outer = std::move(returnValue_);
    returnValue_.reset();
    ++flashCallDepth_;
    events_.fire(ShockwaveFlashObjects::DISPID_FLASHCALL, v);
    --flashCallDepth_;
    VariantClear(&v[0]);
    std::optional<std::string> answer = std::move(returnValue_);
    returnValue_ = std::move(outer);
    return answer;
}

bool FlashControl::externalInterfaceAvailable() const { return events_.connected(); }

void FlashControl::navigate(const std::string& url, const std::string& target, const std::string& method,
                            const std::vector<std::pair<std::string, std::string>>& vars) {
    if (!logNavigation_) return;
    trace("Navigator::navigate_to_url:");
    trace("  URL: " + url);
    trace("  Target: " + target);
    if (!method.empty()) trace("  Method: " + method);
    for (const auto& [name, value] : vars)
        trace(std::string("  Param: ").append(name).append("=").append(value));
}

double FlashControl::movieMs() const {
    return static_cast<double>(static_cast<DWORD>(GetTickCount() - loadTick_));
}

double FlashControl::nowUtcMs() const {
    if (fixedUtcMs_) return *fixedUtcMs_ + movieMs();
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

double FlashControl::localOffsetMinutes(double utcMs) const {
    if (fixedUtcMs_) return fixedOffsetMinutes_;
    std::time_t t = static_cast<std::time_t>(utcMs / 1000);
    std::tm local = {};
    if (!localtime_r(&t, &local)) return 0;
    return static_cast<double>(local.tm_gmtoff) / 60.0;
}

// A load that runs out of memory says so in the trace log, with a line that takes no memory.
template <class F>
HRESULT FlashControl::guardedLoad(F&& load) {
    const HRESULT hr = guarded(std::forward<F>(load));
    if (hr == E_OUTOFMEMORY) failure("Error loading the movie: out of memory");
    return hr;
}

// ---- reading movie files ----------------------------------------------------------------------

namespace {

struct FileDescriptor {
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

}  // namespace

// Only regular files are read: the descriptor is opened without blocking (a FIFO with no writer
// would wait for one for ever) and checked before anything is read from it.
HRESULT FlashControl::readMovieFile(const std::string& file, std::vector<uint8_t>& bytes) {
    FileDescriptor in(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info = {};
    if (in.fd < 0 || fstat(in.fd, &info) != 0) {
        failure("Error opening URL '" + file + "'");
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    if (!S_ISREG(info.st_mode)) {
        failure("Error opening URL '" + file + "': " + fileKind(info.st_mode) + ", not a movie file");
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    }
    if (static_cast<uint64_t>(info.st_size) > kMaxMovieBytes) {
        failure("Error opening URL '" + file + "': larger than a movie may be");
        return E_OUTOFMEMORY;
    }
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = read(in.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < bytes.size()) {
        failure("Error opening URL '" + file + "': the file could not be read whole");
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    return S_OK;
}

// ---- playing ----------------------------------------------------------------------------------

HRESULT FlashControl::loadMovieBytes(const std::vector<uint8_t>& bytes) {
    std::string error;
    std::shared_ptr<const swf::Movie> movie = player_.read(bytes.data(), bytes.size(), &error);
    if (!movie) {  // the movie that plays (if any) plays on
        failure("Error loading the movie: " + error);
        return E_FAIL;
    }
    if (busy_ > 0) {
        // Asked from inside the movie's own call (an event handler loading another movie): the
        // running scripts must finish first.
        pendingMovie_ = std::move(movie);
        return S_OK;
    }
    return startMovie(std::move(movie)) ? S_OK : E_OUTOFMEMORY;
}

bool FlashControl::startMovie(std::shared_ptr<const swf::Movie> movie) {
    Busy busy(*this);
    stopTimer();
    loadTick_ = GetTickCount();  // the first frame runs inside load and may ask for the time
    const bool started = player_.load(std::move(movie));
    if (started) startTimer();
    invalidateIfChanged();
    return started;
}

FlashControl::Busy::Busy(FlashControl& c) : control(c) {
    control.AddRef();
    ++control.busy_;
}

FlashControl::Busy::~Busy() {
    if (--control.busy_ == 0 && control.pendingMovie_) {
        std::shared_ptr<const swf::Movie> next = std::move(control.pendingMovie_);
        control.pendingMovie_.reset();
        guarded([&] {  // a destructor: a start that fails leaves no movie, and nothing is thrown
            control.startMovie(std::move(next));
            return S_OK;
        });
    }
    control.Release();
}

void FlashControl::startTimer() {
    clock_.start(GetTickCount(), player_.frameRate());
    timer_ = SetTimer(nullptr, 0, clock_.timerIntervalMs(), timerProc);
    if (!timer_) return;
    try {
        timerOwners()[timer_] = this;
    } catch (...) {  // a timer nobody owns would tick for ever
        KillTimer(nullptr, timer_);
        timer_ = 0;
        throw;
    }
}

void FlashControl::stopTimer() {
    if (!timer_) return;
    KillTimer(nullptr, timer_);
    timerOwners().erase(timer_);
    timer_ = 0;
}

void FlashControl::onTimer() {
    Busy busy(*this);  // an event sink may let go of the control while a frame runs
    guarded([&] {
        int due = clock_.take(GetTickCount());
        for (int i = 0; i < due && timer_ && !pendingMovie_; ++i) player_.tick();
        invalidateIfChanged();
        return S_OK;
    });
}

void FlashControl::invalidateIfChanged() {
    if (player_.takePictureChanged()) pendingInvalidate_ = true;
    if (pendingInvalidate_ && inPlaceSite_) {
        pendingInvalidate_ = false;
        inPlaceSite_->InvalidateRect(nullptr, FALSE);
    }
}

void FlashControl::releaseSite() {
    if (inPlaceSite_) {
        inPlaceSite_->Release();
        inPlaceSite_ = nullptr;
    }
    if (site_) {
        IOleClientSite* site = site_;
        site_ = nullptr;
        site->Release();
    }
}

}  // namespace control
