// The container interfaces that the control asks its site for. Almost every answer is fixed; together
// they make the control in-place active and windowless, without a DC, a window, menus or UI activation,
// and have it report picture changes through InvalidateRect.
#include "quorbel_host.h"

// ---- IOleClientSite ----
HRESULT Quorbel::SaveObject() { return E_NOTIMPL; }

HRESULT Quorbel::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT Quorbel::GetContainer(IOleContainer** container) {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
}

HRESULT Quorbel::ShowObject() { return S_OK; }
HRESULT Quorbel::OnShowWindow(BOOL) { return E_NOTIMPL; }
HRESULT Quorbel::RequestNewObjectLayout() { return E_NOTIMPL; }

// ---- IOleWindow (site and frame): there is no window ----
HRESULT Quorbel::GetWindow(HWND* window) {
    if (window) *window = nullptr;
    return E_FAIL;
}

HRESULT Quorbel::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// ---- IOleInPlaceSite ----
HRESULT Quorbel::CanInPlaceActivate() { return S_OK; }
HRESULT Quorbel::OnInPlaceActivate() { return S_OK; }
HRESULT Quorbel::OnUIActivate() { return S_OK; }

// The control sits at the origin of the surface, so its drawing and mouse coordinates are surface pixels.
HRESULT Quorbel::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) {
    if (frame) {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
    }
    if (document) *document = nullptr;
    if (frameInfo) {
        frameInfo->fMDIApp = FALSE;
        frameInfo->hwndFrame = nullptr;
        frameInfo->haccel = nullptr;
        frameInfo->cAccelEntries = 0;
    }
    if (position) *position = objectRect_;
    if (clip) *clip = objectRect_;
    return S_OK;
}

HRESULT Quorbel::Scroll(SIZE) { return E_NOTIMPL; }
HRESULT Quorbel::OnUIDeactivate(BOOL) { return S_OK; }
HRESULT Quorbel::OnInPlaceDeactivate() { return S_OK; }
HRESULT Quorbel::DiscardUndoState() { return E_NOTIMPL; }
HRESULT Quorbel::DeactivateAndUndo() { return E_NOTIMPL; }
HRESULT Quorbel::OnPosRectChange(LPCRECT) { return S_OK; }

// ---- IOleInPlaceSiteEx ----
HRESULT Quorbel::OnInPlaceActivateEx(BOOL* noRedraw, DWORD) {
    if (noRedraw) *noRedraw = FALSE;
    return S_OK;
}

HRESULT Quorbel::OnInPlaceDeactivateEx(BOOL) { return S_FALSE; }
HRESULT Quorbel::RequestUIActivate() { return S_FALSE; }

// ---- IOleInPlaceSiteWindowless ----
HRESULT Quorbel::CanWindowlessActivate() { return S_OK; }
HRESULT Quorbel::GetCapture() { return S_FALSE; }
HRESULT Quorbel::SetCapture(BOOL) { return S_FALSE; }
HRESULT Quorbel::GetFocus() { return S_OK; }
HRESULT Quorbel::SetFocus(BOOL) { return S_OK; }
HRESULT Quorbel::GetDC(LPCRECT, DWORD, HDC*) { return S_FALSE; }
HRESULT Quorbel::ReleaseDC(HDC) { return S_FALSE; }

// Any invalidation, of any part, asks for one full redraw at the next qblRender.
HRESULT Quorbel::InvalidateRect(LPCRECT, BOOL) {
    setNeedsRedraw(true);
    return S_OK;
}

HRESULT Quorbel::InvalidateRgn(HRGN, BOOL) { return S_OK; }
HRESULT Quorbel::ScrollRect(INT, INT, LPCRECT, LPCRECT) { return E_NOTIMPL; }
HRESULT Quorbel::AdjustRect(LPRECT) { return S_FALSE; }
HRESULT Quorbel::OnDefWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) { return S_FALSE; }

// ---- IOleInPlaceUIWindow and IOleInPlaceFrame ----
HRESULT Quorbel::GetBorder(LPRECT) { return E_NOTIMPL; }
HRESULT Quorbel::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT Quorbel::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT Quorbel::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return S_OK; }
HRESULT Quorbel::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
HRESULT Quorbel::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }
HRESULT Quorbel::RemoveMenus(HMENU) { return E_NOTIMPL; }
HRESULT Quorbel::SetStatusText(LPCOLESTR) { return S_OK; }
HRESULT Quorbel::EnableModeless(BOOL) { return S_OK; }
HRESULT Quorbel::TranslateAccelerator(LPMSG, WORD) { return E_NOTIMPL; }

// ---- IStorage: the control's storage keeps nothing ----
HRESULT Quorbel::CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream**) { return E_NOTIMPL; }
HRESULT Quorbel::OpenStream(const OLECHAR*, void*, DWORD, DWORD, IStream**) { return E_NOTIMPL; }
HRESULT Quorbel::CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage**) { return E_NOTIMPL; }
HRESULT Quorbel::OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage**) { return E_NOTIMPL; }
HRESULT Quorbel::CopyTo(DWORD, const IID*, SNB, IStorage*) { return E_NOTIMPL; }
HRESULT Quorbel::MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) { return E_NOTIMPL; }
HRESULT Quorbel::Commit(DWORD) { return E_NOTIMPL; }
HRESULT Quorbel::Revert() { return E_NOTIMPL; }
HRESULT Quorbel::EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) { return E_NOTIMPL; }
HRESULT Quorbel::DestroyElement(const OLECHAR*) { return E_NOTIMPL; }
HRESULT Quorbel::RenameElement(const OLECHAR*, const OLECHAR*) { return E_NOTIMPL; }
HRESULT Quorbel::SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*) {
    return E_NOTIMPL;
}
HRESULT Quorbel::SetClass(REFCLSID) { return S_OK; }
HRESULT Quorbel::SetStateBits(DWORD, DWORD) { return E_NOTIMPL; }
HRESULT Quorbel::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }

// ---- IDispatch of the event sink (Invoke is the script bridge's) ----
HRESULT Quorbel::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT Quorbel::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT Quorbel::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
