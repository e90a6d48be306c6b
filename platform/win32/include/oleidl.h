// OLE document interfaces: windows, client sites, OLE objects, in-place activation and view objects.
#pragma once

#include "objidl.h"

struct IOleContainer;
struct IDataObject;
struct IEnumOLEVERB;
struct IAdviseSink;
struct IEnumSTATDATA;
struct IOleInPlaceActiveObject;
struct IOleInPlaceFrame;
struct IOleInPlaceUIWindow;
struct tagLOGPALETTE;
typedef struct tagLOGPALETTE LOGPALETTE;
struct tagDVTARGETDEVICE;
typedef struct tagDVTARGETDEVICE DVTARGETDEVICE;

typedef RECT BORDERWIDTHS;
typedef LPRECT LPBORDERWIDTHS;
typedef LPCRECT LPCBORDERWIDTHS;
typedef struct tagOleMenuGroupWidths {
    LONG width[6];
} OLEMENUGROUPWIDTHS, *LPOLEMENUGROUPWIDTHS;
typedef HGLOBAL HOLEMENU;

typedef struct tagOIFI {
    UINT cb;
    BOOL fMDIApp;
    HWND hwndFrame;
    HACCEL haccel;
    UINT cAccelEntries;
} OLEINPLACEFRAMEINFO, *LPOLEINPLACEFRAMEINFO;

#define OLEIVERB_PRIMARY 0
#define OLEIVERB_SHOW (-1)
#define OLEIVERB_OPEN (-2)
#define OLEIVERB_HIDE (-3)
#define OLEIVERB_UIACTIVATE (-4)
#define OLEIVERB_INPLACEACTIVATE (-5)
#define OLECLOSE_SAVEIFDIRTY 0
#define OLECLOSE_NOSAVE 1
#define OLECLOSE_PROMPTSAVE 2
#define OLERENDER_NONE 0
#define OLERENDER_DRAW 1
#define DVASPECT_CONTENT 1

struct IOleWindow : IUnknown {
    STDMETHOD(GetWindow)(HWND* window) = 0;
    STDMETHOD(ContextSensitiveHelp)(BOOL enterMode) = 0;
};

struct IOleClientSite : IUnknown {
    STDMETHOD(SaveObject)() = 0;
    STDMETHOD(GetMoniker)(DWORD assign, DWORD whichMoniker, IMoniker** moniker) = 0;
    STDMETHOD(GetContainer)(IOleContainer** container) = 0;
    STDMETHOD(ShowObject)() = 0;
    STDMETHOD(OnShowWindow)(BOOL show) = 0;
    STDMETHOD(RequestNewObjectLayout)() = 0;
};

struct IOleObject : IUnknown {
    STDMETHOD(SetClientSite)(IOleClientSite* site) = 0;
    STDMETHOD(GetClientSite)(IOleClientSite** site) = 0;
    STDMETHOD(SetHostNames)(LPCOLESTR containerApp, LPCOLESTR containerObject) = 0;
    STDMETHOD(Close)(DWORD saveOption) = 0;
    STDMETHOD(SetMoniker)(DWORD whichMoniker, IMoniker* moniker) = 0;
    STDMETHOD(GetMoniker)(DWORD assign, DWORD whichMoniker, IMoniker** moniker) = 0;
    STDMETHOD(InitFromData)(IDataObject* data, BOOL creation, DWORD reserved) = 0;
    STDMETHOD(GetClipboardData)(DWORD reserved, IDataObject** data) = 0;
    STDMETHOD(DoVerb)
    (LONG verb, LPMSG msg, IOleClientSite* activeSite, LONG index, HWND parent, LPCRECT position) = 0;
    STDMETHOD(EnumVerbs)(IEnumOLEVERB** verbs) = 0;
    STDMETHOD(Update)() = 0;
    STDMETHOD(IsUpToDate)() = 0;
    STDMETHOD(GetUserClassID)(CLSID* clsid) = 0;
    STDMETHOD(GetUserType)(DWORD form, LPOLESTR* userType) = 0;
    STDMETHOD(SetExtent)(DWORD drawAspect, SIZEL* size) = 0;
    STDMETHOD(GetExtent)(DWORD drawAspect, SIZEL* size) = 0;
    STDMETHOD(Advise)(IAdviseSink* sink, DWORD* connection) = 0;
    STDMETHOD(Unadvise)(DWORD connection) = 0;
    STDMETHOD(EnumAdvise)(IEnumSTATDATA** advise) = 0;
    STDMETHOD(GetMiscStatus)(DWORD aspect, DWORD* status) = 0;
    STDMETHOD(SetColorScheme)(LOGPALETTE* palette) = 0;
};

struct IOleInPlaceUIWindow : IOleWindow {
    STDMETHOD(GetBorder)(LPRECT border) = 0;
    STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS widths) = 0;
    STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS widths) = 0;
    STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* activeObject, LPCOLESTR objectName) = 0;
};

struct IOleInPlaceFrame : IOleInPlaceUIWindow {
    STDMETHOD(InsertMenus)(HMENU sharedMenu, LPOLEMENUGROUPWIDTHS widths) = 0;
    STDMETHOD(SetMenu)(HMENU sharedMenu, HOLEMENU oleMenu, HWND activeObject) = 0;
    STDMETHOD(RemoveMenus)(HMENU sharedMenu) = 0;
    STDMETHOD(SetStatusText)(LPCOLESTR statusText) = 0;
    STDMETHOD(EnableModeless)(BOOL enable) = 0;
    STDMETHOD(TranslateAccelerator)(LPMSG msg, WORD id) = 0;
};

struct IOleInPlaceObject : IOleWindow {
    STDMETHOD(InPlaceDeactivate)() = 0;
    STDMETHOD(UIDeactivate)() = 0;
    STDMETHOD(SetObjectRects)(LPCRECT position, LPCRECT clip) = 0;
    STDMETHOD(ReactivateAndUndo)() = 0;
};

struct IOleInPlaceSite : IOleWindow {
    STDMETHOD(CanInPlaceActivate)() = 0;
    STDMETHOD(OnInPlaceActivate)() = 0;
    STDMETHOD(OnUIActivate)() = 0;
    STDMETHOD(GetWindowContext)
    (IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position, LPRECT clip,
     LPOLEINPLACEFRAMEINFO frameInfo) = 0;
    STDMETHOD(Scroll)(SIZE extent) = 0;
    STDMETHOD(OnUIDeactivate)(BOOL undoable) = 0;
    STDMETHOD(OnInPlaceDeactivate)() = 0;
    STDMETHOD(DiscardUndoState)() = 0;
    STDMETHOD(DeactivateAndUndo)() = 0;
    STDMETHOD(OnPosRectChange)(LPCRECT position) = 0;
};

typedef BOOL(STDMETHODCALLTYPE* DRAWCONTINUEPROC)(ULONG_PTR);

struct IViewObject : IUnknown {
    STDMETHOD(Draw)
    (DWORD drawAspect, LONG index, void* aspect, DVTARGETDEVICE* targetDevice, HDC targetDC, HDC drawDC,
     LPCRECTL bounds, LPCRECTL metafileBounds, DRAWCONTINUEPROC keepDrawing, ULONG_PTR keepDrawingValue) = 0;
    STDMETHOD(GetColorSet)
    (DWORD drawAspect, LONG index, void* aspect, DVTARGETDEVICE* targetDevice, HDC targetDC,
     LOGPALETTE** colorSet) = 0;
    STDMETHOD(Freeze)(DWORD drawAspect, LONG index, void* aspect, DWORD* freeze) = 0;
    STDMETHOD(Unfreeze)(DWORD freeze) = 0;
    STDMETHOD(SetAdvise)(DWORD aspects, DWORD adviseFlags, IAdviseSink* sink) = 0;
    STDMETHOD(GetAdvise)(DWORD* aspects, DWORD* adviseFlags, IAdviseSink** sink) = 0;
};

struct IViewObject2 : IViewObject {
    STDMETHOD(GetExtent)(DWORD drawAspect, LONG index, DVTARGETDEVICE* targetDevice, LPSIZEL size) = 0;
};

extern "C" {

extern const IID IID_IOleWindow;
extern const IID IID_IOleClientSite;
extern const IID IID_IOleObject;
extern const IID IID_IOleInPlaceUIWindow;
extern const IID IID_IOleInPlaceFrame;
extern const IID IID_IOleInPlaceObject;
extern const IID IID_IOleInPlaceSite;
extern const IID IID_IViewObject;
extern const IID IID_IViewObject2;

}  // extern "C"
