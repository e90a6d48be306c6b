// The player as an OLE control: activated in place and windowless by its container, it plays one
// movie (core::Player) on a Windows-layer timer, asks its site to redraw (InvalidateRect) only when
// the picture changed, draws into the DIB section behind the DC that IViewObject::Draw gets, takes
// mouse and keys through OnWindowMessage and fires FSCommand/FlashCall to its event sinks.
#pragma once

#include <ShockwaveFlashObjects.h>
#include <ole2.h>

#include <optional>
#include <string>
#include <vector>

#include "core/frame_clock.h"
#include "core/player.h"
#include "flashplayer/harness.h"
#include "render/canvas.h"

namespace control {

class FlashControl;

// The connection point for _IShockwaveFlashEvents. It lives inside the control and shares the
// control's reference count.
class EventPoint final : public IConnectionPoint {
  public:
    explicit EventPoint(FlashControl& owner) : owner_(owner) {}
    ~EventPoint();

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetConnectionInterface)(IID* iid) override;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) override;
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) override;
    STDMETHOD(Unadvise)(DWORD cookie) override;
    STDMETHOD(EnumConnections)(IEnumConnections** connections) override;

    bool connected() const { return !sinks_.empty(); }
    // Calls Invoke on every sink; `args` in dispatch order (last argument first).
    void fire(DISPID id, std::vector<VARIANT>& args);
    void disconnectAll();

  private:
    FlashControl& owner_;
    std::vector<std::pair<DWORD, IDispatch*>> sinks_;
    DWORD nextCookie_ = 1;
};

class FlashControl final : public IOleObject,
                           public IViewObjectEx,
                           public IOleInPlaceObjectWindowless,
                           public IConnectionPointContainer,
                           public IPersistStreamInit,
                           public ShockwaveFlashObjects::IShockwaveFlash,
                           public IFlashPlayerHarness,
                           private core::TraceSink,
                           private core::HostCalls,
                           private core::Clock {
  public:
    FlashControl();
    ~FlashControl();

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IOleObject
    STDMETHOD(SetClientSite)(IOleClientSite* site) override;
    STDMETHOD(GetClientSite)(IOleClientSite** site) override;
    STDMETHOD(SetHostNames)(LPCOLESTR containerApp, LPCOLESTR containerObject) override;
    STDMETHOD(Close)(DWORD saveOption) override;
    STDMETHOD(SetMoniker)(DWORD whichMoniker, IMoniker* moniker) override;
    STDMETHOD(GetMoniker)(DWORD assign, DWORD whichMoniker, IMoniker** moniker) override;
    STDMETHOD(InitFromData)(IDataObject* data, BOOL creation, DWORD reserved) override;
    STDMETHOD(GetClipboardData)(DWORD reserved, IDataObject** data) override;
    STDMETHOD(DoVerb)
    (LONG verb, LPMSG msg, IOleClientSite* activeSite, LONG index, HWND parent, LPCRECT position) override;
    STDMETHOD(EnumVerbs)(IEnumOLEVERB** verbs) override;
    STDMETHOD(Update)() override;
    STDMETHOD(IsUpToDate)() override;
    STDMETHOD(GetUserClassID)(CLSID* clsid) override;
    STDMETHOD(GetUserType)(DWORD form, LPOLESTR* userType) override;
    STDMETHOD(SetExtent)(DWORD drawAspect, SIZEL* size) override;
    STDMETHOD(GetExtent)(DWORD drawAspect, SIZEL* size) override;
    STDMETHOD(Advise)(IAdviseSink* sink, DWORD* connection) override;
    STDMETHOD(Unadvise)(DWORD connection) override;
    STDMETHOD(EnumAdvise)(IEnumSTATDATA** advise) override;
    STDMETHOD(GetMiscStatus)(DWORD aspect, DWORD* status) override;
    STDMETHOD(SetColorScheme)(LOGPALETTE* palette) override;

    // IViewObject, IViewObject2, IViewObjectEx
    STDMETHOD(Draw)
    (DWORD drawAspect, LONG index, void* aspect, DVTARGETDEVICE* targetDevice, HDC targetDC, HDC drawDC,
     LPCRECTL bounds, LPCRECTL metafileBounds, DRAWCONTINUEPROC keepDrawing,
     ULONG_PTR keepDrawingValue) override;
    STDMETHOD(GetColorSet)
    (DWORD drawAspect, LONG index, void* aspect, DVTARGETDEVICE* targetDevice, HDC targetDC,
     LOGPALETTE** colorSet) override;
    STDMETHOD(Freeze)(DWORD drawAspect, LONG index, void* aspect, DWORD* freeze) override;
    STDMETHOD(Unfreeze)(DWORD freeze) override;
    STDMETHOD(SetAdvise)(DWORD aspects, DWORD adviseFlags, IAdviseSink* sink) override;
    STDMETHOD(GetAdvise)(DWORD* aspects, DWORD* adviseFlags, IAdviseSink** sink) override;
    STDMETHOD(GetExtent)(DWORD drawAspect, LONG index, DVTARGETDEVICE* targetDevice, LPSIZEL size) override;
    STDMETHOD(GetRect)(DWORD aspect, LPRECTL rect) override;
    STDMETHOD(GetViewStatus)(DWORD* status) override;
    STDMETHOD(QueryHitPoint)
    (DWORD aspect, LPCRECT bounds, POINT location, LONG closeHint, DWORD* hitResult) override;
    STDMETHOD(QueryHitRect)
    (DWORD aspect, LPCRECT bounds, LPCRECT location, LONG closeHint, DWORD* hitResult) override;
    STDMETHOD(GetNaturalExtent)
    (DWORD aspect, LONG index, DVTARGETDEVICE* targetDevice, HDC targetDC, DVEXTENTINFO* extentInfo,
     LPSIZEL size) override;

    // IOleWindow, IOleInPlaceObject, IOleInPlaceObjectWindowless
    STDMETHOD(GetWindow)(HWND* window) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL enterMode) override;
    STDMETHOD(InPlaceDeactivate)() override;
    STDMETHOD(UIDeactivate)() override;
    STDMETHOD(SetObjectRects)(LPCRECT position, LPCRECT clip) override;
    STDMETHOD(ReactivateAndUndo)() override;
    STDMETHOD(OnWindowMessage)(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    STDMETHOD(GetDropTarget)(IDropTarget** dropTarget) override;

    // IConnectionPointContainer
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** points) override;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** point) override;

    // IPersist, IPersistStreamInit
    STDMETHOD(GetClassID)(CLSID* clsid) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(LPSTREAM stream) override;
    STDMETHOD(Save)(LPSTREAM stream, BOOL clearDirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;
    STDMETHOD(InitNew)() override;

    // IDispatch (of IShockwaveFlash: early-bound callers only)
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** typeInfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    STDMETHOD(Invoke)
    (DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
     EXCEPINFO* exception, UINT* argError) override;

    // IShockwaveFlash
    STDMETHOD(get_Movie)(BSTR* path) override;
    STDMETHOD(put_Movie)(BSTR path) override;
    STDMETHOD(Play)() override;
    STDMETHOD(Stop)() override;
    STDMETHOD(put_WMode)(BSTR mode) override;
    STDMETHOD(SetVariable)(BSTR name, BSTR value) override;
    STDMETHOD(put_FlashVars)(BSTR vars) override;
    STDMETHOD(CallFunction)(BSTR request, BSTR* response) override;
    STDMETHOD(SetReturnValue)(BSTR value) override;

    // IFlashPlayerHarness
    STDMETHOD(SetTraceSink)(FlashTraceSink sink, void* context) override;
    STDMETHOD(SetQuality)(int quality) override;
    STDMETHOD(SetFixedDate)(double utcMs, double offsetMinutes) override;
    STDMETHOD(SetNavigationLog)(BOOL enabled) override;

    // The layer's timer calls back here.
    void onTimer();

  private:
    // core::TraceSink, core::HostCalls
    // Each line goes to the trace sink and, as "Quorbel: trace: ...", to the debug output.
    void trace(const std::string& line) override;
    void trace(const char* line) noexcept;
    // "Quorbel: warning: ..." to the debug output alone.
    void unsupported(const std::string& what) override;
    // Why a load failed: a line of the trace log, and "Quorbel: error: ..." in the debug output.
    void failure(const std::string& why);
    void failure(const char* why) noexcept;
    void fsCommand(const std::string& command, const std::string& args) override;
    std::optional<std::string> externalCall(const std::string& request) override;
    bool externalInterfaceAvailable() const override;
    void navigate(const std::string& url, const std::string& target, const std::string& method,
                  const std::vector<std::pair<std::string, std::string>>& vars) override;
    // core::Clock
    double movieMs() const override;
    double nowUtcMs() const override;
    double localOffsetMinutes(double utcMs) const override;

    // The bytes of a regular file; anything else (a folder, a pipe, a device) is refused with
    // a line in the trace log saying why.
    HRESULT readMovieFile(const std::string& file, std::vector<uint8_t>& bytes);
    HRESULT setWindowMode(BSTR mode);
    template <class F>
    HRESULT guardedLoad(F&& load);
    HRESULT loadMovieBytes(const std::vector<uint8_t>& bytes);
    // False when the movie could not start (the player is then empty and no timer runs).
    bool startMovie(std::shared_ptr<const swf::Movie> movie);
    // Held while the player runs scripts: keeps the control alive, and a movie loaded from
    // inside (an event handler) starts when the outermost call is done.
    struct Busy {
        explicit Busy(FlashControl& c);
        ~Busy();
        FlashControl& control;
    };
    void startTimer();
    void stopTimer();
    // Asks the site to redraw when the picture changed (now or while it could not be asked).
    void invalidateIfChanged();
    void releaseSite();

    ULONG refs_ = 1;
    EventPoint events_;
    IOleClientSite* site_ = nullptr;
    IOleInPlaceSiteWindowless* inPlaceSite_ = nullptr;  // set while in-place active
    RECT objectRect_ = {0, 0, 0, 0};
    SIZEL extent_ = {0, 0};  // HIMETRIC, 0 until set
    bool transparent_ = false;
    bool pendingInvalidate_ = false;
    std::u16string movieUrl_;
    std::string flashVars_;
    core::Player player_;
    core::FrameClock clock_;
    UINT_PTR timer_ = 0;
    render::Quality quality_ = render::Quality::High;
    FlashTraceSink traceSink_ = nullptr;
    void* traceContext_ = nullptr;
    DWORD loadTick_ = 0;
    std::optional<double> fixedUtcMs_;  // SetFixedDate: the wall clock at load time
    double fixedOffsetMinutes_ = 0;
    bool logNavigation_ = false;
    int busy_ = 0;
    std::shared_ptr<const swf::Movie> pendingMovie_;
    // FlashCall being delivered: SetReturnValue answers the innermost one.
    int flashCallDepth_ = 0;
    std::optional<std::string> returnValue_;
};

}  // namespace control
