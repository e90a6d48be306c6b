// The container interfaces the host hands its control: the fixed answer of every method, which
// out-parameters it writes (all pre-filled with a marker), and the three methods with behaviour.
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

#include "quorbel.h"
#include "test_support.h"

using namespace qbltest;

namespace {

class ContainerSite : public LibraryTest {};

template <typename T>
T* marker() {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(0x5A5A5A50));
}

struct Outcome {
    HRESULT result;
    bool outputsAsExpected;
};

struct MethodCase {
    const char* method;
    HRESULT expected;
    std::function<Outcome(HostInterfaces&)> call;
};

bool sameRect(const RECT& a, const RECT& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<MethodCase> methodCases() {
    const RECT mark = {11, 22, 33, 44};
    const OLECHAR name[] = {'n', 0};
    return {
        // IOleClientSite
        {"SaveObject", E_NOTIMPL,
         [](HostInterfaces& h) {
             return Outcome{h.client->SaveObject(), true};
         }},
        {"GetMoniker", E_NOTIMPL,
         [](HostInterfaces& h) {
             IMoniker* m = marker<IMoniker>();
             return Outcome{h.client->GetMoniker(1, 1, &m), m == nullptr};
         }},
        {"GetContainer", E_NOINTERFACE,
         [](HostInterfaces& h) {
             IOleContainer* c = marker<IOleContainer>();
             return Outcome{h.client->GetContainer(&c), c == nullptr};
         }},
        {"ShowObject", S_OK,
         [](HostInterfaces& h) {
             return Outcome{h.client->ShowObject(), true};
         }},
        {"OnShowWindow", E_NOTIMPL,
         [](HostInterfaces& h) {
             return Outcome{h.client->OnShowWindow(TRUE), true};
         }},
        {"RequestNewObjectLayout", E_NOTIMPL,
         [](HostInterfaces& h) {
             return Outcome{h.client->RequestNewObjectLayout(), true};
         }},
        // IOleInPlaceSiteWindowless and its bases
        {"site GetWindow", E_FAIL,
         [](HostInterfaces& h) {
             HWND w = marker<HWND__>();
             return Outcome{h.site->GetWindow(&w), w == nullptr};
         }},
        {"site ContextSensitiveHelp", E_NOTIMPL,
         [](HostInterfaces& h) {
             return Outcome{h.site->ContextSensitiveHelp(TRUE), true};
         }},
        {"CanInPlaceActivate", S_OK,
         [](HostInterfaces& h) {
             return Outcome{h.site->CanInPlaceActivate(), true};
         }},
        {"OnInPlaceActivate", S_OK,
         [](HostInterfaces& h) {
             return Outcome{h.site->OnInPlaceActivate(), true};
         }},
        {"OnUIActivate", S_OK,
         [](HostInterfaces& h) {
             return Outcome{h.site->OnUIActivate(), true};
         }},
        {"Scroll", E_NOTIMPL,
         [](HostInterfaces& h) {
             return Outcome{h.site->Scroll(SIZE{3, 4}), true};
         }},
        {"OnUIDeactivate", S_OK,
         [](HostInterfaces& h) {
             return Outcome{h.site->OnUIDeactivate(TRUE), true};
         }},
        {"OnInPlaceDeactivate", S_OK,
         [](HostInterfaces& h) {
             return Outcome{h.site->OnInPlaceDeactivate(), true};
         }},
        {"DiscardUndoState", E_NOTIMPL,
         [](HostInterfaces& h) {
             return Outcome{h.site->DiscardUndoState(), true};
         }},
        {"DeactivateAndUndo", E_NOTIMPL,
         [](HostInterfaces& h) {
             return Outcome{h.site->DeactivateAndUndo(), true};
         }},
        {"OnPosRectChange", S_OK,
         [mark](HostInterfaces& h) {
             return Outcome{h.site->OnPosRectChange(&mark), true};
         }},
        {"OnInPlaceDeactivateEx", S_FALSE,
         [](HostInterfaces& h) {
             return Outcome{h.site->OnInPlaceDeactivateEx(TRUE), true};
         }},
        {"RequestUIActivate", S_FALSE,
         [](HostInterfaces& h) {
             return Outcome{h.site->RequestUIActivate(), true};
         }},
        {"CanWindowlessActivate", S_OK,
         [](HostInterfaces& h) {
             return Outcome{h.site->CanWindowlessActivate(), true};
         }},
        {"GetCapture", S_FALSE,
         [](HostInterfaces& h) {
             return Outcome{h.site->GetCapture(), true};
         }},
        {"SetCapture", S_FALSE,
         [](HostInterfaces& h) {
             return Outcome{h.site->SetCapture(TRUE), true};
         }},
        {"GetFocus", S_OK,
         [](HostInterfaces& h) {
             return Outcome{h.site->GetFocus(), true};
         }},
        {"SetFocus", S_OK,
         [](HostInterfaces& h) {
             return Outcome{h.site->SetFocus(FALSE), true};
         }},
        {"GetDC", S_FALSE,
         [mark](HostInterfaces& h) {
             HDC dc = marker<HDC__>();
             return Outcome{h.site->GetDC(&mark, 0, &dc), dc == marker<HDC__>()};
         }},
        {"ReleaseDC", S_FALSE,
         [](HostInterfaces& h) {
             return Outcome{h.site->ReleaseDC(marker<HDC__>()), true};
         }},
        {"ReleaseDC null", S_FALSE,
         [](HostInterfaces& h) {
             return Outcome{h.site->ReleaseDC(nullptr), true};
         }},
        {"InvalidateRgn", S_OK,
         [](HostInterfaces& h) {
             return Outcome{h.site->InvalidateRgn(marker<HRGN__>(), TRUE), true};
         }},
        {"ScrollRect", E_NOTIMPL,
         [mark](HostInterfaces& h) {
             return Outcome{h.site->ScrollRect(1, 2, &mark, &mark), true};
         }},
        {"AdjustRect", S_FALSE,
         [mark](HostInterfaces& h) {
             RECT r = mark;
             return Outcome{h.site->AdjustRect(&r), sameRect(r, mark)};
         }},
        {"OnDefWindowMessage", S_FALSE,
         [](HostInterfaces& h) {
             LRESULT result = 0x5A5A;
             return Outcome{h.site->OnDefWindowMessage(WM_USER, 1, 2, &result), result == 0x5A5A};
         }},
        // IOleInPlaceFrame and its bases
        {"frame GetWindow", E_FAIL,
         [](HostInterfaces& h) {
             HWND w = marker<HWND__>();
             return Outcome{h.frame->GetWindow(&w), w == nullptr};
         }},
        {"frame ContextSensitiveHelp", E_NOTIMPL,
         [](HostInterfaces& h) {
             return Outcome{h.frame->ContextSensitiveHelp(FALSE), true};
         }},
        {"GetBorder", E_NOTIMPL,
         [mark](HostInterfaces& h) {
             RECT r = mark;
             return Outcome{h.frame->GetBorder(&r), sameRect(r, mark)};
         }},
        {"RequestBorderSpace", E_NOTIMPL,
         [mark](HostInterfaces& h) {
             return Outcome{h.frame->RequestBorderSpace(&mark), true};
         }},
        {"SetBorderSpace", E_NOTIMPL,
         [mark](HostInterfaces& h) {
             return Outcome{h.frame->SetBorderSpace(&mark), true};
         }},
        {"SetActiveObject", S_OK,
         [name](HostInterfaces& h) {
             // The object is neither kept nor referenced.
             IUnknown* object = h.storage;
             LONG before = referenceCount(object);
             HRESULT result =
                 h.frame->SetActiveObject(reinterpret_cast<IOleInPlaceActiveObject*>(object), name);
             return Outcome{result, referenceCount(object) == before};
         }},
        {"InsertMenus", E_NOTIMPL,
         [](HostInterfaces& h) {
             OLEMENUGROUPWIDTHS widths = {{1, 2, 3, 4, 5, 6}};
             HRESULT result = h.frame->InsertMenus(marker<HMENU__>(), &widths);
             return Outcome{result, widths.width[0] == 1 && widths.width[5] == 6};
         }},
        {"SetMenu", S_OK,
         [](HostInterfaces& h) {
             return Outcome{h.frame->SetMenu(nullptr, nullptr, nullptr), true};
         }},
        {"RemoveMenus", E_NOTIMPL,
         [](HostInterfaces& h) {
             return Outcome{h.frame->RemoveMenus(nullptr), true};
         }},
        {"SetStatusText", S_OK,
         [name](HostInterfaces& h) {
             return Outcome{h.frame->SetStatusText(name), true};
         }},
        {"EnableModeless", S_OK,
         [](HostInterfaces& h) {
             return Outcome{h.frame->EnableModeless(TRUE), true};
         }},
        {"TranslateAccelerator", E_NOTIMPL,
         [](HostInterfaces& h) {
             MSG msg{};
             return Outcome{h.frame->TranslateAccelerator(&msg, 1), true};
         }},
        // IStorage
        {"CreateStream", E_NOTIMPL,
         [name](HostInterfaces& h) {
             IStream* s = marker<IStream>();
             return Outcome{h.storage->CreateStream(name, 0, 0, 0, &s), s == marker<IStream>()};
         }},
        {"OpenStream", E_NOTIMPL,
         [name](HostInterfaces& h) {
             IStream* s = marker<IStream>();
             return Outcome{h.storage->OpenStream(name, nullptr, 0, 0, &s), s == marker<IStream>()};
         }},
        {"CreateStorage", E_NOTIMPL,
         [name](HostInterfaces& h) {
             IStorage* s = marker<IStorage>();
             return Outcome{h.storage->CreateStorage(name, 0, 0, 0, &s), s == marker<IStorage>()};
         }},
        {"OpenStorage", E_NOTIMPL,
         [name](HostInterfaces& h) {
             IStorage* s = marker<IStorage>();
             return Outcome{h.storage->OpenStorage(name, nullptr, 0, nullptr, 0, &s),
                            s == marker<IStorage>()};
         }},
        {"CopyTo", E_NOTIMPL,
         [](HostInterfaces& h) {
             return Outcome{h.storage->CopyTo(0, nullptr, nullptr, marker<IStorage>()), true};
         }},
        {"MoveElementTo", E_NOTIMPL,
         [name](HostInterfaces& h) {
             return Outcome{h.storage->MoveElementTo(name, nullptr, name, 0), true};
         }},
        {"Commit", E_NOTIMPL,
         [](HostInterfaces& h) {
             return Outcome{h.storage->Commit(0), true};
         }},
        {"Revert", E_NOTIMPL,
         [](HostInterfaces& h) {
             return Outcome{h.storage->Revert(), true};
         }},
        {"EnumElements", E_NOTIMPL,
         [](HostInterfaces& h) {
             IEnumSTATSTG* e = marker<IEnumSTATSTG>();
             return Outcome{h.storage->EnumElements(0, nullptr, 0, &e), e == marker<IEnumSTATSTG>()};
         }},
        {"DestroyElement", E_NOTIMPL,
         [name](HostInterfaces& h) {
             return Outcome{h.storage->DestroyElement(name), true};
         }},
        {"RenameElement", E_NOTIMPL,
         [name](HostInterfaces& h) {
             return Outcome{h.storage->RenameElement(name, name), true};
         }},
        {"SetElementTimes", E_NOTIMPL,
         [name](HostInterfaces& h) {
             return Outcome{h.storage->SetElementTimes(name, nullptr, nullptr, nullptr), true};
         }},
        {"SetClass", S_OK,
         [](HostInterfaces& h) {
             return Outcome{h.storage->SetClass(IID_IStream), true};
         }},
        {"SetStateBits", E_NOTIMPL,
         [](HostInterfaces& h) {
             return Outcome{h.storage->SetStateBits(1, 1), true};
         }},
        {"Stat", E_NOTIMPL,
         [](HostInterfaces& h) {
             // Bytes, not a copy of the struct: a copy need not carry the padding.
             STATSTG stat;
             std::memset(&stat, 0x5A, sizeof stat);
             HRESULT result = h.storage->Stat(&stat, 0);
             unsigned char after[sizeof stat];
             std::memcpy(after, &stat, sizeof stat);
             bool untouched =
                 std::all_of(std::begin(after), std::end(after), [](unsigned char b) { return b == 0x5A; });
             return Outcome{result, untouched};
         }},
        // IDispatch of the event sink
        {"GetTypeInfoCount", E_NOTIMPL,
         [](HostInterfaces& h) {
             UINT count = 0x5A5A;
             return Outcome{h.events->GetTypeInfoCount(&count), count == 0x5A5A};
         }},
        {"GetTypeInfo", E_NOTIMPL,
         [](HostInterfaces& h) {
             ITypeInfo* info = marker<ITypeInfo>();
             return Outcome{h.events->GetTypeInfo(0, 0, &info), info == marker<ITypeInfo>()};
         }},
        {"GetIDsOfNames", E_NOTIMPL,
         [name](HostInterfaces& h) {
             OLECHAR* names[] = {const_cast<OLECHAR*>(name)};
             DISPID id = 0x5A5A;
             return Outcome{h.events->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id), id == 0x5A5A};
         }},
    };
}

TEST_F(ContainerSite, EveryMethodGivesItsFixedAnswerAndWritesOnlyItsOutParameters) {
    createHost(40, 30, {});
    HostInterfaces host = hostInterfaces();
    ASSERT_TRUE(host.client && host.site && host.frame && host.storage && host.events);
    for (const MethodCase& c : methodCases()) {
        Outcome outcome = c.call(host);
        EXPECT_EQ(outcome.result, c.expected) << c.method;
        EXPECT_TRUE(outcome.outputsAsExpected) << c.method << ": out-parameters";
    }
    // The same answers after the control has been closed.
    ControlDouble::last()->Close(OLECLOSE_NOSAVE);
    for (const MethodCase& c : methodCases())
        EXPECT_EQ(c.call(host).result, c.expected) << c.method << " after Close";

    callLog().clear();
    EXPECT_EQ(qblRender(), 1);
    EXPECT_TRUE(callsStartingWith("IViewObject::Draw").empty())
        << "no method but InvalidateRect asks for a redraw";
    EXPECT_TRUE(reports().empty()) << "no site method reports anything";
}

TEST_F(ContainerSite, GetWindowContextHandsOutTheFrameAndTheObjectRectangle) {
    createHost(1024, 768, {140, 150, 380, 340});
    HostInterfaces host = hostInterfaces();
    ASSERT_NE(host.site, nullptr);
    IOleInPlaceFrame* frames[2] = {};
    for (int i = 0; i < 2; ++i) {
        LONG before = referenceCount(host.frame);
        IOleInPlaceUIWindow* document = marker<IOleInPlaceUIWindow>();
        RECT position = {-1, -1, -1, -1};
        RECT clip = {-1, -1, -1, -1};
        OLEINPLACEFRAMEINFO info;
        info.cb = 0x77;
        info.fMDIApp = TRUE;
        info.hwndFrame = marker<HWND__>();
        info.haccel = marker<HACCEL__>();
        info.cAccelEntries = 9;
        ASSERT_EQ(host.site->GetWindowContext(&frames[i], &document, &position, &clip, &info), S_OK);
        EXPECT_EQ(frames[i], host.frame);
        EXPECT_EQ(referenceCount(host.frame), before + 1) << "the frame comes with a reference";
        EXPECT_EQ(document, nullptr);
        EXPECT_TRUE(sameRect(position, RECT{0, 0, 240, 190}));
        EXPECT_TRUE(sameRect(clip, RECT{0, 0, 240, 190}));
        EXPECT_EQ(info.cb, 0x77u) << "the size member stays the caller's";
        EXPECT_EQ(info.fMDIApp, FALSE);
        EXPECT_EQ(info.hwndFrame, nullptr);
        EXPECT_EQ(info.haccel, nullptr);
        EXPECT_EQ(info.cAccelEntries, 0u);
        frames[i]->Release();
        const RECT moved = {5, 5, 50, 50};
        EXPECT_EQ(host.site->OnPosRectChange(&moved), S_OK);  // acknowledged, not taken
    }
}

TEST_F(ContainerSite, OnInPlaceActivateExAsksTheControlToRedraw) {
    createHost(8, 8);
    HostInterfaces host = hostInterfaces();
    BOOL noRedraw = TRUE;
    EXPECT_EQ(host.site->OnInPlaceActivateEx(&noRedraw, 0xFF), S_OK);
    EXPECT_EQ(noRedraw, FALSE);
    EXPECT_EQ(host.site->OnInPlaceActivateEx(nullptr, 0), S_OK);
}

TEST_F(ContainerSite, AnyInvalidateRectAsksForExactlyOneRedraw) {
    createHost(8, 8);
    HostInterfaces host = hostInterfaces();
    const RECT part = {1, 1, 2, 2};
    EXPECT_EQ(host.site->InvalidateRect(nullptr, FALSE), S_OK);
    EXPECT_EQ(host.site->InvalidateRect(&part, TRUE), S_OK);
    EXPECT_EQ(host.site->InvalidateRect(&part, FALSE), S_OK);
    callLog().clear();
    qblRender();
    qblRender();
    EXPECT_EQ(callsStartingWith("IViewObject::Draw").size(), 1u);
}

}  // namespace
