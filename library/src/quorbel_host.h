// The player host: one embedded movie control with its drawing surface and per-movie state, and the
// complete OLE container that the control sees (client site, windowless in-place site, in-place frame,
// storage, event sink). Its life is run by the registry, never by its COM reference count.
#pragma once

#include <string>

#include <ShockwaveFlashObjects.h>
#include <ole2.h>

#include "quorbel.h"
#include "text_conversion.h"

// Where a host's movie lands: the classic build gets an existing texture and a rectangle of it; the
// self-texture build gets the name and size of a texture that the host creates itself.
struct HostPlacement {
    int texture;
    RECT rect;
    const char* textureName;
};

class Quorbel : public IOleClientSite,
                public IOleInPlaceSiteWindowless,
                public IOleInPlaceFrame,
                public IStorage,
                public ShockwaveFlashObjects::_IShockwaveFlashEvents {
  public:
    Quorbel(const HostPlacement& placement, const char* flashVars);
    Quorbel(const Quorbel&) = delete;
    Quorbel& operator=(const Quorbel&) = delete;
    virtual ~Quorbel();

    // Construction ran out of memory: the host is to be deleted at once and never registered.
    bool abandoned() const { return abandoned_; }
    // The control exists with every interface the host uses; an inert host does nothing at all.
    bool live() const { return live_; }
    int textureHandle() const { return texture_; }
    void forgetTexture() { texture_ = 0; }

    // Ends the host: at once when the library is not inside one of its calls, else when the outermost of
    // them returns. A host ended on the way out of its own call is shut down then (control closed and
    // released) but its memory is kept until the next export outside every host call, because the control
    // may still hold and release the interface it was calling through (an event sink, for one).
    void retire();
    bool retired() const { return retired_; }
    // Frees the hosts that were shut down inside a call, once no host call is running.
    static void freeEndedHosts();
    // Marks the library as inside a call of this host for the scope of the object.
    class Call {
      public:
        explicit Call(Quorbel& host) : host_(host) {
            ++host_.callDepth_;
            ++activeCalls();
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        ~Call() {
            --activeCalls();
            // A host already shut down (a call that came in during or after its destruction) is not ended twice.
            if (--host_.callDepth_ == 0 && host_.retired_ && !host_.shutDown_) host_.endAfterCall();
        }

      private:
        Quorbel& host_;
    };

    // Frame capture and texture upload.
    bool needsUpload() const { return needsRedraw_; }
    void uploadFrame();
    // How many hosts have an invalidation waiting: the render walk stops once it has met them all.
    static int uploadsPending() { return pendingUploads(); }

    // Movie loading and playback.
    int loadFromFile(const char* path);
    int loadFromMemory(const void* data, int size);
#ifndef QBL_SELF_TEXTURE
    int play();
    int stop();
#endif

    // Input.
    int sendMouseMove(int x, int y);
    int sendMouseDown();
    int sendMouseUp();
    LRESULT sendMessage(UINT message, WPARAM wParam, LPARAM lParam);
    int forwardWindowEvents(HWND window);
    // A message of a window that forwards to this host: to the control, result ignored.
    void passWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Script bridge.
    int setCallBack(CallBackFunc function, void* userData);
    const char* callFunction(const char* name, const char* argument);
    int setVariable(const char* name, const char* value);

    // IUnknown, shared by all five interfaces.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IOleClientSite
    STDMETHOD(SaveObject)() override;
    STDMETHOD(GetMoniker)(DWORD assign, DWORD whichMoniker, IMoniker** moniker) override;
    STDMETHOD(GetContainer)(IOleContainer** container) override;
    STDMETHOD(ShowObject)() override;
    STDMETHOD(OnShowWindow)(BOOL show) override;
    STDMETHOD(RequestNewObjectLayout)() override;

    // IOleWindow, for the in-place site and the in-place frame alike.
    STDMETHOD(GetWindow)(HWND* window) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL enterMode) override;

    // IOleInPlaceSite
    STDMETHOD(CanInPlaceActivate)() override;
    STDMETHOD(OnInPlaceActivate)() override;
    STDMETHOD(OnUIActivate)() override;
    STDMETHOD(GetWindowContext)
    (IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position, LPRECT clip,
     LPOLEINPLACEFRAMEINFO frameInfo) override;
    STDMETHOD(Scroll)(SIZE extent) override;
    STDMETHOD(OnUIDeactivate)(BOOL undoable) override;
    STDMETHOD(OnInPlaceDeactivate)() override;
    STDMETHOD(DiscardUndoState)() override;
    STDMETHOD(DeactivateAndUndo)() override;
    STDMETHOD(OnPosRectChange)(LPCRECT position) override;

    // IOleInPlaceSiteEx
    STDMETHOD(OnInPlaceActivateEx)(BOOL* noRedraw, DWORD flags) override;
    STDMETHOD(OnInPlaceDeactivateEx)(BOOL noRedraw) override;
    STDMETHOD(RequestUIActivate)() override;

    // IOleInPlaceSiteWindowless
    STDMETHOD(CanWindowlessActivate)() override;
    STDMETHOD(GetCapture)() override;
    STDMETHOD(SetCapture)(BOOL capture) override;
    STDMETHOD(GetFocus)() override;
    STDMETHOD(SetFocus)(BOOL focus) override;
    STDMETHOD(GetDC)(LPCRECT rect, DWORD flags, HDC* dc) override;
    STDMETHOD(ReleaseDC)(HDC dc) override;
    STDMETHOD(InvalidateRect)(LPCRECT rect, BOOL erase) override;
    STDMETHOD(InvalidateRgn)(HRGN region, BOOL erase) override;
    STDMETHOD(ScrollRect)(INT dx, INT dy, LPCRECT scroll, LPCRECT clip) override;
    STDMETHOD(AdjustRect)(LPRECT rect) override;
    STDMETHOD(OnDefWindowMessage)(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // IOleInPlaceUIWindow
    STDMETHOD(GetBorder)(LPRECT border) override;
    STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS widths) override;
    STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS widths) override;
    STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* activeObject, LPCOLESTR objectName) override;

    // IOleInPlaceFrame
    STDMETHOD(InsertMenus)(HMENU sharedMenu, LPOLEMENUGROUPWIDTHS widths) override;
    STDMETHOD(SetMenu)(HMENU sharedMenu, HOLEMENU oleMenu, HWND activeObject) override;
    STDMETHOD(RemoveMenus)(HMENU sharedMenu) override;
    STDMETHOD(SetStatusText)(LPCOLESTR statusText) override;
    STDMETHOD(EnableModeless)(BOOL enable) override;
    STDMETHOD(TranslateAccelerator)(LPMSG msg, WORD id) override;

    // IStorage
    STDMETHOD(CreateStream)
    (const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream) override;
    STDMETHOD(OpenStream)
    (const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream) override;
    STDMETHOD(CreateStorage)
    (const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** storage) override;
    STDMETHOD(OpenStorage)
    (const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
     IStorage** storage) override;
    STDMETHOD(CopyTo)(DWORD excludeCount, const IID* excludeIids, SNB exclude, IStorage* target) override;
    STDMETHOD(MoveElementTo)
    (const OLECHAR* name, IStorage* target, const OLECHAR* newName, DWORD flags) override;
    STDMETHOD(Commit)(DWORD flags) override;
    STDMETHOD(Revert)() override;
    STDMETHOD(EnumElements)
    (DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** elements) override;
    STDMETHOD(DestroyElement)(const OLECHAR* name) override;
    STDMETHOD(RenameElement)(const OLECHAR* oldName, const OLECHAR* newName) override;
    STDMETHOD(SetElementTimes)
    (const OLECHAR* name, const FILETIME* created, const FILETIME* accessed,
     const FILETIME* modified) override;
    STDMETHOD(SetClass)(REFCLSID clsid) override;
    STDMETHOD(SetStateBits)(DWORD bits, DWORD mask) override;
    STDMETHOD(Stat)(STATSTG* statistics, DWORD flags) override;

    // IDispatch of _IShockwaveFlashEvents
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** typeInfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    STDMETHOD(Invoke)
    (DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
     EXCEPINFO* exception, UINT* argError) override;

  private:
    // The movie's last CallFunction reply: the wide text and its narrow copy, freed together.
    struct CallResponse {
        qbl::Bstr wide;
        std::string narrow;
    };

    void constructControl(const char* flashVars);
    void createSurface();
    void createOwnTexture(const char* name);
    // textureWidth, textureHeight and partialUpdate from the engine's texture as it is now.
    void readTextureSize();
    // Stores result in lastResult and reports it unless it is S_OK; detail (may be null) names what the
    // call was about, for the debug output's line.
    void check(HRESULT result, int site, const char* detail = nullptr);
    void onFSCommand(const DISPPARAMS* params);
    void onFlashCall(const DISPPARAMS* params);
    void releaseForwardedWindows();
    // The destruction steps; the memory stays. Runs once.
    void shutDown();
    void endAfterCall();
    // Host calls running now, over all hosts.
    static int& activeCalls();
    // The hosts that ended after a call, waiting for freeEndedHosts.
    static Quorbel*& endedHosts();
    static int& pendingUploads();
    void setNeedsRedraw(bool value);

    LONG refCount_ = 0;
    RECT targetRect_{};
    RECT objectRect_{};
    HDC surfaceDc_ = nullptr;
    HBITMAP surfaceBitmap_ = nullptr;
    DWORD* surfacePixels_ = nullptr;
    DWORD eventCookie_ = 0;
    int texture_ = 0;
    HRESULT lastResult_ = S_OK;
    CallBackFunc callBack_ = nullptr;
    void* callBackData_ = nullptr;
    CallResponse callResponse_;
    int mouseX_ = 0;
    int mouseY_ = 0;
    bool mouseDown_ = false;
    BITMAPINFO surfaceInfo_{};
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    bool partialUpdate_ = false;
    bool needsRedraw_ = false;
    ShockwaveFlashObjects::IShockwaveFlash* flash_ = nullptr;
    IOleObject* oleObject_ = nullptr;
    IViewObjectEx* viewObject_ = nullptr;
    IOleInPlaceObjectWindowless* windowlessObject_ = nullptr;
    IPersistStreamInit* persistStreamInit_ = nullptr;
    IConnectionPoint* connectionPoint_ = nullptr;

    bool live_ = false;
    bool uploading_ = false;
    int callDepth_ = 0;
    bool retired_ = false;
    bool abandoned_ = false;
    bool shutDown_ = false;
    Quorbel* nextEnded_ = nullptr;
};
