// A scripted stand-in for the movie control, registered under the control's CLSID: it records every call
// the library makes on it, in order, answers each with the result the test chose, and calls back into
// its site as the control would (invalidations, events, drawing into the host's DC).
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <ShockwaveFlashObjects.h>
#include <ole2.h>

namespace qbltest {

class ControlDouble;

// What every control created from now on does; reset by ControlScript::reset.
struct ControlScript {
    HRESULT createResult = S_OK;              // the class factory's answer (S_OK: a control is made)
    std::map<std::string, HRESULT> results;   // "Interface::Method" -> result (default S_OK)
    std::map<std::string, int> passesFirst;   // calls that answer S_OK before results applies
    std::set<std::string> refusedInterfaces;  // interface names its QueryInterface refuses
    std::set<std::string> throwing;           // "Interface::Method" calls that throw instead of answering
    std::u16string callReply;                 // CallFunction's reply text
    bool callReplyNull = false;               // CallFunction hands out no BSTR at all
    LRESULT messageResult = 0;                // OnWindowMessage's message result
    bool writeMessageResult = true;           // OnWindowMessage writes its result out-parameter
    std::function<void(ControlDouble&, HDC, const RECTL&)> onDraw;  // what Draw does besides recording
    std::function<void(ControlDouble&, UINT)> onWindowMessage;      // what OnWindowMessage does besides
    std::function<void(ControlDouble&)> onCallFunction;             // runs inside CallFunction

    void reset() { *this = ControlScript(); }
};

ControlScript& script();

// Every call recorded by every control, in order: "IOleObject::DoVerb(-5)" and the like.
std::vector<std::string>& callLog();
// The entries of callLog() starting with prefix (e.g. "IShockwaveFlash::").
std::vector<std::string> callsStartingWith(const std::string& prefix);
// The entries of callLog() from the host's first query on the control it created (what OleCreate does
// before that is the Windows layer's business).
std::vector<std::string> callsAfterCreation();

// Registers the factory under the control's CLSID (once per process).
void registerControlDouble();

class ControlDouble : public IOleObject,
                      public ShockwaveFlashObjects::IShockwaveFlash,
                      public IViewObjectEx,
                      public IOleInPlaceObjectWindowless,
                      public IConnectionPointContainer,
                      public IPersistStreamInit,
                      public IRunnableObject {
  public:
    ControlDouble();
    virtual ~ControlDouble();

    // The controls alive now, oldest first.
    static std::vector<ControlDouble*>& alive();
    static ControlDouble* last() { return alive().empty() ? nullptr : alive().back(); }

    // Calls into the host, as the control makes them.
    HRESULT invalidate(const RECT* rect = nullptr, BOOL erase = FALSE);
    HRESULT fire(DISPID member, std::vector<VARIANT> argumentsLastFirst);
    HRESULT fireFSCommand(const std::u16string& command, const std::u16string& args);
    HRESULT fireFlashCall(const std::u16string& request);

    IOleClientSite* clientSite() const { return clientSite_; }
    IOleInPlaceSiteWindowless* inPlaceSite() const { return inPlaceSite_; }
    IDispatch* eventSink() const { return sink_; }
    // The bytes of the last stream given to Load.
    const std::vector<unsigned char>& loadedStream() const { return loadedStream_; }
    // What the last SetReturnValue got.
    const std::u16string& returnValue() const { return returnValue_; }
    LONG references() const { return refs_; }

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IOleObject
    STDMETHOD(SetClientSite)(IOleClientSite* site) override;
    STDMETHOD(GetClientSite)(IOleClientSite** site) override;
    STDMETHOD(SetHostNames)(LPCOLESTR, LPCOLESTR) override;
    STDMETHOD(Close)(DWORD saveOption) override;
    STDMETHOD(SetMoniker)(DWORD, IMoniker*) override;
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker**) override;
    STDMETHOD(InitFromData)(IDataObject*, BOOL, DWORD) override;
    STDMETHOD(GetClipboardData)(DWORD, IDataObject**) override;
    STDMETHOD(DoVerb)
    (LONG verb, LPMSG, IOleClientSite* activeSite, LONG index, HWND parent, LPCRECT position) override;
    STDMETHOD(EnumVerbs)(IEnumOLEVERB**) override;
    STDMETHOD(Update)() override;
    STDMETHOD(IsUpToDate)() override;
    STDMETHOD(GetUserClassID)(CLSID*) override;
    STDMETHOD(GetUserType)(DWORD, LPOLESTR*) override;
    STDMETHOD(SetExtent)(DWORD, SIZEL*) override;
    STDMETHOD(GetExtent)(DWORD, SIZEL*) override;
    STDMETHOD(Advise)(IAdviseSink*, DWORD*) override;
    STDMETHOD(Unadvise)(DWORD) override;
    STDMETHOD(EnumAdvise)(IEnumSTATDATA**) override;
    STDMETHOD(GetMiscStatus)(DWORD, DWORD*) override;
    STDMETHOD(SetColorScheme)(LOGPALETTE*) override;

    // IDispatch (of IShockwaveFlash)
    STDMETHOD(GetTypeInfoCount)(UINT*) override;
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override;
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;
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

    // IViewObjectEx
    STDMETHOD(Draw)
    (DWORD aspect, LONG index, void*, DVTARGETDEVICE* device, HDC targetDC, HDC drawDC, LPCRECTL bounds,
     LPCRECTL metafileBounds, DRAWCONTINUEPROC keepDrawing, ULONG_PTR keepDrawingValue) override;
    STDMETHOD(GetColorSet)(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override;
    STDMETHOD(Freeze)(DWORD, LONG, void*, DWORD*) override;
    STDMETHOD(Unfreeze)(DWORD) override;
    STDMETHOD(SetAdvise)(DWORD, DWORD, IAdviseSink*) override;
    STDMETHOD(GetAdvise)(DWORD*, DWORD*, IAdviseSink**) override;
    STDMETHOD(GetExtent)(DWORD, LONG, DVTARGETDEVICE*, LPSIZEL) override;
    STDMETHOD(GetRect)(DWORD, LPRECTL) override;
    STDMETHOD(GetViewStatus)(DWORD*) override;
    STDMETHOD(QueryHitPoint)(DWORD, LPCRECT, POINT, LONG, DWORD*) override;
    STDMETHOD(QueryHitRect)(DWORD, LPCRECT, LPCRECT, LONG, DWORD*) override;
    STDMETHOD(GetNaturalExtent)(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) override;

    // IOleInPlaceObjectWindowless
    STDMETHOD(GetWindow)(HWND*) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL) override;
    STDMETHOD(InPlaceDeactivate)() override;
    STDMETHOD(UIDeactivate)() override;
    STDMETHOD(SetObjectRects)(LPCRECT position, LPCRECT clip) override;
    STDMETHOD(ReactivateAndUndo)() override;
    STDMETHOD(OnWindowMessage)(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    STDMETHOD(GetDropTarget)(IDropTarget**) override;

    // IConnectionPointContainer
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints**) override;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** point) override;

    // IPersistStreamInit
    STDMETHOD(GetClassID)(CLSID*) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(LPSTREAM stream) override;
    STDMETHOD(Save)(LPSTREAM, BOOL) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER*) override;
    STDMETHOD(InitNew)() override;

    // IRunnableObject
    STDMETHOD(GetRunningClass)(LPCLSID) override;
    STDMETHOD(Run)(IBindCtx*) override;
    STDMETHOD_(BOOL, IsRunning)() override;
    STDMETHOD(LockRunning)(BOOL, BOOL) override;
    STDMETHOD(SetContainedObject)(BOOL contained) override;

  private:
    // The event connection point: its own object (IOleObject has an Unadvise of the same shape), sharing
    // the control's reference count.
    class EventPoint : public IConnectionPoint {
      public:
        explicit EventPoint(ControlDouble& control) : control_(control) {}
        STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
        STDMETHOD_(ULONG, AddRef)() override { return control_.AddRef(); }
        STDMETHOD_(ULONG, Release)() override { return control_.Release(); }
        STDMETHOD(GetConnectionInterface)(IID*) override;
        STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer**) override;
        STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) override;
        STDMETHOD(Unadvise)(DWORD cookie) override;
        STDMETHOD(EnumConnections)(IEnumConnections**) override;

      private:
        ControlDouble& control_;
    };

    // Holds a reference across a call back into the site, however that call ends (a hook may throw).
    class KeepAlive {
      public:
        explicit KeepAlive(ControlDouble& control) : control_(control) { control_.AddRef(); }
        KeepAlive(const KeepAlive&) = delete;
        KeepAlive& operator=(const KeepAlive&) = delete;
        ~KeepAlive() { control_.Release(); }

      private:
        ControlDouble& control_;
    };

    HRESULT record(const std::string& call, const std::string& detail = std::string());

    LONG refs_ = 0;
    IOleClientSite* clientSite_ = nullptr;
    IOleInPlaceSiteWindowless* inPlaceSite_ = nullptr;
    IDispatch* sink_ = nullptr;
    EventPoint eventPoint_{*this};
    std::vector<unsigned char> loadedStream_;
    std::u16string returnValue_;
};

// Narrow text of a wide one for test messages and logs (characters above U+00FF become '?').
std::string narrow(const OLECHAR* text);
std::string narrow(const std::u16string& text);

}  // namespace qbltest
