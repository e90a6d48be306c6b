// Control interfaces: extended and windowless in-place sites and objects, IViewObjectEx, connection
// points and IPersistStreamInit.
#pragma once

#include "oleidl.h"

struct IDropTarget;
struct IEnumConnections;
struct IEnumConnectionPoints;
struct IConnectionPointContainer;
typedef struct tagExtentInfo DVEXTENTINFO;

struct IOleInPlaceSiteEx : IOleInPlaceSite {
    STDMETHOD(OnInPlaceActivateEx)(BOOL* noRedraw, DWORD flags) = 0;
    STDMETHOD(OnInPlaceDeactivateEx)(BOOL noRedraw) = 0;
    STDMETHOD(RequestUIActivate)() = 0;
};

struct IOleInPlaceSiteWindowless : IOleInPlaceSiteEx {
    STDMETHOD(CanWindowlessActivate)() = 0;
    STDMETHOD(GetCapture)() = 0;
    STDMETHOD(SetCapture)(BOOL capture) = 0;
    STDMETHOD(GetFocus)() = 0;
    STDMETHOD(SetFocus)(BOOL focus) = 0;
    STDMETHOD(GetDC)(LPCRECT rect, DWORD flags, HDC* dc) = 0;
    STDMETHOD(ReleaseDC)(HDC dc) = 0;
    STDMETHOD(InvalidateRect)(LPCRECT rect, BOOL erase) = 0;
    STDMETHOD(InvalidateRgn)(HRGN region, BOOL erase) = 0;
    STDMETHOD(ScrollRect)(INT dx, INT dy, LPCRECT scroll, LPCRECT clip) = 0;
    STDMETHOD(AdjustRect)(LPRECT rect) = 0;
    STDMETHOD(OnDefWindowMessage)(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
};

struct IOleInPlaceObjectWindowless : IOleInPlaceObject {
    STDMETHOD(OnWindowMessage)(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
    STDMETHOD(GetDropTarget)(IDropTarget** dropTarget) = 0;
};

struct IViewObjectEx : IViewObject2 {
    STDMETHOD(GetRect)(DWORD aspect, LPRECTL rect) = 0;
    STDMETHOD(GetViewStatus)(DWORD* status) = 0;
    STDMETHOD(QueryHitPoint)
    (DWORD aspect, LPCRECT bounds, POINT location, LONG closeHint, DWORD* hitResult) = 0;
    STDMETHOD(QueryHitRect)
    (DWORD aspect, LPCRECT bounds, LPCRECT location, LONG closeHint, DWORD* hitResult) = 0;
    STDMETHOD(GetNaturalExtent)
    (DWORD aspect, LONG index, DVTARGETDEVICE* targetDevice, HDC targetDC, DVEXTENTINFO* extentInfo,
     LPSIZEL size) = 0;
};

struct IConnectionPoint : IUnknown {
    STDMETHOD(GetConnectionInterface)(IID* iid) = 0;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) = 0;
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) = 0;
    STDMETHOD(Unadvise)(DWORD cookie) = 0;
    STDMETHOD(EnumConnections)(IEnumConnections** connections) = 0;
};

struct IConnectionPointContainer : IUnknown {
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** points) = 0;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** point) = 0;
};

struct IPersistStreamInit : IPersist {
    STDMETHOD(IsDirty)() = 0;
    STDMETHOD(Load)(LPSTREAM stream) = 0;
    STDMETHOD(Save)(LPSTREAM stream, BOOL clearDirty) = 0;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) = 0;
    STDMETHOD(InitNew)() = 0;
};

#define VIEWSTATUS_OPAQUE 1
#define VIEWSTATUS_SOLIDBKGND 2
#define HITRESULT_OUTSIDE 0
#define HITRESULT_HIT 3

extern "C" {

extern const IID IID_IOleInPlaceSiteEx;
extern const IID IID_IOleInPlaceSiteWindowless;
extern const IID IID_IOleInPlaceObjectWindowless;
extern const IID IID_IViewObjectEx;
extern const IID IID_IConnectionPoint;
extern const IID IID_IConnectionPointContainer;
extern const IID IID_IPersistStreamInit;

}  // extern "C"
