#include "control_double.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

using namespace ShockwaveFlashObjects;

namespace qbltest {
namespace {

struct NamedIid {
    const IID* iid;
    const char* name;
};

const NamedIid kInterfaceNames[] = {
    {&IID_IUnknown, "IUnknown"},
    {&IID_IDispatch, "IDispatch"},
    {&IID_IOleObject, "IOleObject"},
    {&IID_IShockwaveFlash, "IShockwaveFlash"},
    {&IID_IViewObject, "IViewObject"},
    {&IID_IViewObject2, "IViewObject2"},
    {&IID_IViewObjectEx, "IViewObjectEx"},
    {&IID_IOleWindow, "IOleWindow"},
    {&IID_IOleInPlaceObject, "IOleInPlaceObject"},
    {&IID_IOleInPlaceObjectWindowless, "IOleInPlaceObjectWindowless"},
    {&IID_IConnectionPointContainer, "IConnectionPointContainer"},
    {&IID_IConnectionPoint, "IConnectionPoint"},
    {&IID_IPersist, "IPersist"},
    {&IID_IPersistStreamInit, "IPersistStreamInit"},
    {&IID_IRunnableObject, "IRunnableObject"},
    {&DIID__IShockwaveFlashEvents, "_IShockwaveFlashEvents"},
};

std::string interfaceName(REFIID riid) {
    for (const NamedIid& named : kInterfaceNames)
        if (riid == *named.iid) return named.name;
    return "other";
}

bool refused(const char* name) { return script().refusedInterfaces.count(name) != 0; }

std::string hex(unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

std::string rectText(const RECT* r) {
    if (!r) return "null";
    return std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
           std::to_string(r->bottom);
}

class Factory : public IClassFactory {
  public:
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }  // lives as long as the process
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) override {
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        if (script().createResult != S_OK) return script().createResult;
        auto* control = new ControlDouble;
        control->AddRef();
        HRESULT result = control->QueryInterface(riid, object);
        control->Release();
        return result;
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

}  // namespace

ControlScript& script() {
    static ControlScript current;
    return current;
}

std::vector<std::string>& callLog() {
    static std::vector<std::string> log;
    return log;
}

std::vector<std::string> callsStartingWith(const std::string& prefix) {
    std::vector<std::string> matching;
    for (const std::string& call : callLog())
        if (call.compare(0, prefix.size(), prefix) == 0) matching.push_back(call);
    return matching;
}

std::vector<std::string> callsAfterCreation() {
    const std::vector<std::string>& log = callLog();
    return std::vector<std::string>(std::find(log.begin(), log.end(), "QueryInterface(IShockwaveFlash)"),
                                    log.end());
}

void registerControlDouble() {
    static bool registered = false;
    if (registered) return;
    static Factory factory;
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_ShockwaveFlash, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    registered = true;
}

std::string narrow(const OLECHAR* text) {
    std::string out;
    if (text)
        for (const OLECHAR* c = text; *c; ++c) out += *c <= 0xFF ? static_cast<char>(*c) : '?';
    return out;
}

std::string narrow(const std::u16string& text) { return narrow(text.c_str()); }

// ---- ControlDouble ----

ControlDouble::ControlDouble() { alive().push_back(this); }

ControlDouble::~ControlDouble() {
    if (sink_) sink_->Release();
    if (inPlaceSite_) inPlaceSite_->Release();
    if (clientSite_) clientSite_->Release();
    auto& controls = alive();
    controls.erase(std::remove(controls.begin(), controls.end(), this), controls.end());
}

std::vector<ControlDouble*>& ControlDouble::alive() {
    static std::vector<ControlDouble*> controls;
    return controls;
}

HRESULT ControlDouble::record(const std::string& call, const std::string& detail) {
    callLog().push_back(detail.empty() ? call : call + "(" + detail + ")");
    if (script().throwing.count(call)) throw std::runtime_error(call + " threw");
    auto found = script().results.find(call);
    if (found == script().results.end()) return S_OK;
    int& passes = script().passesFirst[call];
    if (passes > 0) {
        --passes;
        return S_OK;
    }
    return found->second;
}

HRESULT ControlDouble::invalidate(const RECT* rect, BOOL erase) {
    if (!inPlaceSite_) return E_UNEXPECTED;
    KeepAlive keep(*this);
    return inPlaceSite_->InvalidateRect(rect, erase);
}

HRESULT ControlDouble::fire(DISPID member, std::vector<VARIANT> argumentsLastFirst) {
    if (!sink_) return E_UNEXPECTED;
    static const IID kNullIid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    DISPPARAMS params = {argumentsLastFirst.data(), nullptr, static_cast<UINT>(argumentsLastFirst.size()), 0};
    KeepAlive keep(*this);  // the host may let go of the control while the event is delivered
    IDispatch* sink = sink_;
    sink->AddRef();
    HRESULT result = sink->Invoke(member, kNullIid, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    sink->Release();
    return result;
}

HRESULT ControlDouble::fireFSCommand(const std::u16string& command, const std::u16string& args) {
    VARIANT arguments[2];
    arguments[0].vt = VT_BSTR;
    arguments[0].bstrVal = SysAllocStringLen(args.data(), static_cast<UINT>(args.size()));
    arguments[1].vt = VT_BSTR;
    arguments[1].bstrVal = SysAllocStringLen(command.data(), static_cast<UINT>(command.size()));
    HRESULT result = fire(DISPID_FSCOMMAND, {arguments[0], arguments[1]});
    SysFreeString(arguments[0].bstrVal);
    SysFreeString(arguments[1].bstrVal);
    return result;
}

HRESULT ControlDouble::fireFlashCall(const std::u16string& request) {
    VARIANT argument;
    argument.vt = VT_BSTR;
    argument.bstrVal = SysAllocStringLen(request.data(), static_cast<UINT>(request.size()));
    HRESULT result = fire(DISPID_FLASHCALL, {argument});
    SysFreeString(argument.bstrVal);
    return result;
}

HRESULT ControlDouble::QueryInterface(REFIID riid, void** object) {
    std::string name = interfaceName(riid);
    callLog().push_back("QueryInterface(" + name + ")");
    *object = nullptr;
    if (refused(name.c_str())) return E_NOINTERFACE;
    if (riid == IID_IUnknown || riid == IID_IOleObject)
        *object = static_cast<IOleObject*>(this);
    else if (riid == IID_IDispatch || riid == IID_IShockwaveFlash)
        *object = static_cast<IShockwaveFlash*>(this);
    else if (riid == IID_IViewObject || riid == IID_IViewObject2 || riid == IID_IViewObjectEx)
        *object = static_cast<IViewObjectEx*>(this);
    else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject ||
             riid == IID_IOleInPlaceObjectWindowless)
        *object = static_cast<IOleInPlaceObjectWindowless*>(this);
    else if (riid == IID_IConnectionPointContainer)
        *object = static_cast<IConnectionPointContainer*>(this);
    else if (riid == IID_IPersist || riid == IID_IPersistStreamInit)
        *object = static_cast<IPersistStreamInit*>(this);
    else if (riid == IID_IRunnableObject)
        *object = static_cast<IRunnableObject*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG ControlDouble::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG ControlDouble::Release() {
    LONG left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// IOleObject
HRESULT ControlDouble::SetClientSite(IOleClientSite* site) {
    HRESULT result = record("IOleObject::SetClientSite", site ? "site" : "null");
    if (site) site->AddRef();
    if (clientSite_) clientSite_->Release();
    clientSite_ = site;
    return result;
}
HRESULT ControlDouble::GetClientSite(IOleClientSite** site) {
    *site = nullptr;
    return record("IOleObject::GetClientSite");
}
HRESULT ControlDouble::SetHostNames(LPCOLESTR, LPCOLESTR) { return record("IOleObject::SetHostNames"); }
HRESULT ControlDouble::Close(DWORD saveOption) {
    HRESULT result = record("IOleObject::Close", std::to_string(saveOption));
    // A closed control lets go of its site.
    if (inPlaceSite_) inPlaceSite_->Release();
    inPlaceSite_ = nullptr;
    if (clientSite_) clientSite_->Release();
    clientSite_ = nullptr;
    return result;
}
HRESULT ControlDouble::SetMoniker(DWORD, IMoniker*) { return record("IOleObject::SetMoniker"); }
HRESULT ControlDouble::GetMoniker(DWORD, DWORD, IMoniker**) { return record("IOleObject::GetMoniker"); }
HRESULT ControlDouble::InitFromData(IDataObject*, BOOL, DWORD) { return record("IOleObject::InitFromData"); }
HRESULT ControlDouble::GetClipboardData(DWORD, IDataObject**) {
    return record("IOleObject::GetClipboardData");
}
HRESULT ControlDouble::DoVerb(LONG verb, LPMSG msg, IOleClientSite* activeSite, LONG index, HWND parent,
                              LPCRECT position) {
    std::string detail = std::to_string(verb);
    if (msg || index != 0 || parent || position || activeSite != clientSite_)
        detail += ",unexpected arguments";
    HRESULT result = record("IOleObject::DoVerb", detail);
    if (result != S_OK || !activeSite) return result;
    // In-place activation as a windowless control asks its site.
    IOleInPlaceSiteWindowless* site = nullptr;
    activeSite->QueryInterface(IID_IOleInPlaceSiteWindowless, reinterpret_cast<void**>(&site));
    if (!site) return result;
    if (inPlaceSite_) inPlaceSite_->Release();
    inPlaceSite_ = site;
    site->CanWindowlessActivate();
    BOOL noRedraw = TRUE;
    site->OnInPlaceActivateEx(&noRedraw, 1);
    return result;
}
HRESULT ControlDouble::EnumVerbs(IEnumOLEVERB**) { return record("IOleObject::EnumVerbs"); }
HRESULT ControlDouble::Update() { return record("IOleObject::Update"); }
HRESULT ControlDouble::IsUpToDate() { return record("IOleObject::IsUpToDate"); }
HRESULT ControlDouble::GetUserClassID(CLSID*) { return record("IOleObject::GetUserClassID"); }
HRESULT ControlDouble::GetUserType(DWORD, LPOLESTR*) { return record("IOleObject::GetUserType"); }
HRESULT ControlDouble::SetExtent(DWORD, SIZEL*) { return record("IOleObject::SetExtent"); }
HRESULT ControlDouble::GetExtent(DWORD, SIZEL*) { return record("IOleObject::GetExtent"); }
HRESULT ControlDouble::Advise(IAdviseSink*, DWORD*) { return record("IOleObject::Advise"); }
HRESULT ControlDouble::Unadvise(DWORD) { return record("IOleObject::Unadvise"); }
HRESULT ControlDouble::EnumAdvise(IEnumSTATDATA**) { return record("IOleObject::EnumAdvise"); }
HRESULT ControlDouble::GetMiscStatus(DWORD, DWORD*) { return record("IOleObject::GetMiscStatus"); }
HRESULT ControlDouble::SetColorScheme(LOGPALETTE*) { return record("IOleObject::SetColorScheme"); }

// IDispatch of IShockwaveFlash
HRESULT ControlDouble::GetTypeInfoCount(UINT*) { return record("IShockwaveFlash::GetTypeInfoCount"); }
HRESULT ControlDouble::GetTypeInfo(UINT, LCID, ITypeInfo**) { return record("IShockwaveFlash::GetTypeInfo"); }
HRESULT ControlDouble::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return record("IShockwaveFlash::GetIDsOfNames");
}
HRESULT ControlDouble::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return record("IShockwaveFlash::Invoke");
}

// IShockwaveFlash
HRESULT ControlDouble::get_Movie(BSTR* path) {
    *path = nullptr;
    return record("IShockwaveFlash::get_Movie");
}
HRESULT ControlDouble::put_Movie(BSTR path) { return record("IShockwaveFlash::put_Movie", narrow(path)); }
HRESULT ControlDouble::Play() { return record("IShockwaveFlash::Play"); }
HRESULT ControlDouble::Stop() { return record("IShockwaveFlash::Stop"); }
HRESULT ControlDouble::put_WMode(BSTR mode) { return record("IShockwaveFlash::put_WMode", narrow(mode)); }
HRESULT ControlDouble::SetVariable(BSTR name, BSTR value) {
    return record("IShockwaveFlash::SetVariable", narrow(name) + "=" + narrow(value));
}
HRESULT ControlDouble::put_FlashVars(BSTR vars) {
    return record("IShockwaveFlash::put_FlashVars", vars ? "\"" + narrow(vars) + "\"" : "null");
}
HRESULT ControlDouble::CallFunction(BSTR request, BSTR* response) {
    HRESULT result = record("IShockwaveFlash::CallFunction", narrow(request));
    if (script().onCallFunction) script().onCallFunction(*this);
    const ControlScript& s = script();
    *response = s.callReplyNull
                    ? nullptr
                    : SysAllocStringLen(s.callReply.data(), static_cast<UINT>(s.callReply.size()));
    return result;
}
HRESULT ControlDouble::SetReturnValue(BSTR value) {
    returnValue_ = value ? std::u16string(value, SysStringLen(value)) : std::u16string();
    return record("IShockwaveFlash::SetReturnValue", narrow(value));
}

// IViewObjectEx
HRESULT ControlDouble::Draw(DWORD aspect, LONG index, void* aspectData, DVTARGETDEVICE* device, HDC targetDC,
                            HDC drawDC, LPCRECTL bounds, LPCRECTL metafileBounds,
                            DRAWCONTINUEPROC keepDrawing, ULONG_PTR keepDrawingValue) {
    std::string detail = std::to_string(aspect) + "," + std::to_string(index) + ",";
    if (bounds) {
        RECT r = {bounds->left, bounds->top, bounds->right, bounds->bottom};
        detail += rectText(&r);
    } else {
        detail += "null";
    }
    if (aspectData || device || targetDC || metafileBounds || keepDrawing || keepDrawingValue || !drawDC)
        detail += ",unexpected arguments";
    HRESULT result = record("IViewObject::Draw", detail);
    KeepAlive keep(*this);
    if (script().onDraw && bounds) script().onDraw(*this, drawDC, *bounds);
    return result;
}
HRESULT ControlDouble::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) {
    return record("IViewObject::GetColorSet");
}
HRESULT ControlDouble::Freeze(DWORD, LONG, void*, DWORD*) { return record("IViewObject::Freeze"); }
HRESULT ControlDouble::Unfreeze(DWORD) { return record("IViewObject::Unfreeze"); }
HRESULT ControlDouble::SetAdvise(DWORD, DWORD, IAdviseSink*) { return record("IViewObject::SetAdvise"); }
HRESULT ControlDouble::GetAdvise(DWORD*, DWORD*, IAdviseSink**) { return record("IViewObject::GetAdvise"); }
HRESULT ControlDouble::GetExtent(DWORD, LONG, DVTARGETDEVICE*, LPSIZEL) {
    return record("IViewObject2::GetExtent");
}
HRESULT ControlDouble::GetRect(DWORD, LPRECTL) { return record("IViewObjectEx::GetRect"); }
HRESULT ControlDouble::GetViewStatus(DWORD*) { return record("IViewObjectEx::GetViewStatus"); }
HRESULT ControlDouble::QueryHitPoint(DWORD, LPCRECT, POINT, LONG, DWORD*) {
    return record("IViewObjectEx::QueryHitPoint");
}
HRESULT ControlDouble::QueryHitRect(DWORD, LPCRECT, LPCRECT, LONG, DWORD*) {
    return record("IViewObjectEx::QueryHitRect");
}
HRESULT ControlDouble::GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) {
    return record("IViewObjectEx::GetNaturalExtent");
}

// IOleInPlaceObjectWindowless
HRESULT ControlDouble::GetWindow(HWND* window) {
    *window = nullptr;
    return record("IOleInPlaceObject::GetWindow");
}
HRESULT ControlDouble::ContextSensitiveHelp(BOOL) {
    return record("IOleInPlaceObject::ContextSensitiveHelp");
}
HRESULT ControlDouble::InPlaceDeactivate() { return record("IOleInPlaceObject::InPlaceDeactivate"); }
HRESULT ControlDouble::UIDeactivate() { return record("IOleInPlaceObject::UIDeactivate"); }
HRESULT ControlDouble::SetObjectRects(LPCRECT position, LPCRECT clip) {
    return record("IOleInPlaceObject::SetObjectRects", rectText(position) + ";" + rectText(clip));
}
HRESULT ControlDouble::ReactivateAndUndo() { return record("IOleInPlaceObject::ReactivateAndUndo"); }
HRESULT ControlDouble::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    HRESULT answer =
        record("IOleInPlaceObjectWindowless::OnWindowMessage",
               hex(msg) + "," + hex(wParam) + "," + hex(static_cast<unsigned long long>(lParam)));
    if (script().writeMessageResult && result) *result = script().messageResult;
    KeepAlive keep(*this);
    if (script().onWindowMessage) script().onWindowMessage(*this, msg);
    return answer;
}
HRESULT ControlDouble::GetDropTarget(IDropTarget**) {
    return record("IOleInPlaceObjectWindowless::GetDropTarget");
}

// IConnectionPointContainer
HRESULT ControlDouble::EnumConnectionPoints(IEnumConnectionPoints**) {
    return record("IConnectionPointContainer::EnumConnectionPoints");
}
HRESULT ControlDouble::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    HRESULT result = record("IConnectionPointContainer::FindConnectionPoint", interfaceName(riid));
    *point = nullptr;
    if (result == S_OK && riid == DIID__IShockwaveFlashEvents) {
        *point = &eventPoint_;
        AddRef();
    }
    return result;
}

// The event connection point
HRESULT ControlDouble::EventPoint::QueryInterface(REFIID riid, void** object) {
    if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
        *object = this;
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}
HRESULT ControlDouble::EventPoint::GetConnectionInterface(IID*) {
    return control_.record("IConnectionPoint::GetConnectionInterface");
}
HRESULT ControlDouble::EventPoint::GetConnectionPointContainer(IConnectionPointContainer**) {
    return control_.record("IConnectionPoint::GetConnectionPointContainer");
}
HRESULT ControlDouble::EventPoint::Advise(IUnknown* sink, DWORD* cookie) {
    HRESULT result = control_.record("IConnectionPoint::Advise");
    if (result != S_OK || !sink) return result;
    IDispatch* events = nullptr;
    sink->QueryInterface(DIID__IShockwaveFlashEvents, reinterpret_cast<void**>(&events));
    if (control_.sink_) control_.sink_->Release();
    control_.sink_ = events;
    *cookie = 7;
    return result;
}
HRESULT ControlDouble::EventPoint::Unadvise(DWORD cookie) {
    HRESULT result = control_.record("IConnectionPoint::Unadvise", std::to_string(cookie));
    if (control_.sink_) control_.sink_->Release();
    control_.sink_ = nullptr;
    return result;
}
HRESULT ControlDouble::EventPoint::EnumConnections(IEnumConnections**) {
    return control_.record("IConnectionPoint::EnumConnections");
}

// IPersistStreamInit
HRESULT ControlDouble::GetClassID(CLSID*) { return record("IPersistStreamInit::GetClassID"); }
HRESULT ControlDouble::IsDirty() { return record("IPersistStreamInit::IsDirty"); }
HRESULT ControlDouble::Load(LPSTREAM stream) {
    HRESULT result = record("IPersistStreamInit::Load");
    loadedStream_.clear();
    unsigned char chunk[4096];
    ULONG got = 0;
    while (stream && SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0)
        loadedStream_.insert(loadedStream_.end(), chunk, chunk + got);
    return result;
}
HRESULT ControlDouble::Save(LPSTREAM, BOOL) { return record("IPersistStreamInit::Save"); }
HRESULT ControlDouble::GetSizeMax(ULARGE_INTEGER*) { return record("IPersistStreamInit::GetSizeMax"); }
HRESULT ControlDouble::InitNew() { return record("IPersistStreamInit::InitNew"); }

HRESULT ControlDouble::GetRunningClass(LPCLSID) { return record("IRunnableObject::GetRunningClass"); }
HRESULT ControlDouble::Run(IBindCtx*) { return record("IRunnableObject::Run"); }
BOOL ControlDouble::IsRunning() {
    record("IRunnableObject::IsRunning");
    return TRUE;
}
HRESULT ControlDouble::LockRunning(BOOL, BOOL) { return record("IRunnableObject::LockRunning"); }
HRESULT ControlDouble::SetContainedObject(BOOL contained) {
    return record("IRunnableObject::SetContainedObject", std::to_string(contained));
}

}  // namespace qbltest
