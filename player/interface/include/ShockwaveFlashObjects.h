// The Flash player control's scripting and event interfaces, as the container and the control both see
// them. Only the members that this project calls are declared, in the order they keep in the control's
// interface; the identifiers are the control's own.
//
// Strings passed in are BSTRs that stay the caller's; BSTRs handed out (get_Movie, CallFunction) become
// the caller's, to be freed with SysFreeString.
#pragma once

#include <ole2.h>

namespace ShockwaveFlashObjects {

// {D27CDB6E-AE6D-11CF-96B8-444553540000}
inline const CLSID CLSID_ShockwaveFlash = {
    0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {D27CDB6C-AE6D-11CF-96B8-444553540000}
inline const IID IID_IShockwaveFlash = {
    0xD27CDB6C, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {D27CDB6D-AE6D-11CF-96B8-444553540000}
inline const IID DIID__IShockwaveFlashEvents = {
    0xD27CDB6D, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Dispatch identifiers of the events the control fires on _IShockwaveFlashEvents.
enum : DISPID {
    DISPID_FSCOMMAND = 150,    // (BSTR command, BSTR args)
    DISPID_FLASHCALL = 197,    // (BSTR request): <invoke name="..." returntype="xml"><arguments>...
    DISPID_ONPROGRESS = 1958,  // (long percentDone)
    DISPID_ONREADYSTATECHANGE = DISPID_READYSTATECHANGE,  // (long newState)
};

struct IShockwaveFlash : IDispatch {
    STDMETHOD(get_Movie)(BSTR* path) = 0;
    STDMETHOD(put_Movie)(BSTR path) = 0;  // loads and plays the movie at path
    STDMETHOD(Play)() = 0;
    STDMETHOD(Stop)() = 0;
    STDMETHOD(put_WMode)(BSTR mode) = 0;  // "window", "opaque" or "transparent"
    STDMETHOD(SetVariable)(BSTR name, BSTR value) = 0;
    STDMETHOD(put_FlashVars)(BSTR vars) = 0;                    // "name=value&..." or null
    STDMETHOD(CallFunction)(BSTR request, BSTR* response) = 0;  // invoke request in, reply element out
    STDMETHOD(SetReturnValue)(BSTR value) = 0;  // answer element of the FlashCall being delivered
};

// The event interface is a dispinterface: all events arrive through IDispatch::Invoke.
struct _IShockwaveFlashEvents : IDispatch {};

}  // namespace ShockwaveFlashObjects
