// The registry and the player host's life: creation, lookup, removal, construction order and its error
// reports, the inert host, destruction order, QueryInterface and the reference count.
#include <climits>

#include <Horde3D.h>

#include "engine_spy.h"
#include "quorbel.h"
#include "test_support.h"

using namespace qbltest;
using ShockwaveFlashObjects::DIID__IShockwaveFlashEvents;

namespace {

class HostLifecycle : public LibraryTest {};

TEST_F(HostLifecycle, RegistryCreatesFindsAndRemovesHosts) {
    EXPECT_EQ(qblCreate(0, 0, 0, 4, 4, nullptr), 0);
    EXPECT_EQ(qblGetQuorbel(0), nullptr);
    EXPECT_TRUE(callLog().empty()) << "texture 0 must create nothing";

    int texture = qblCreateTexture("registry-texture", 32, 16);
    ASSERT_NE(texture, 0);
    EXPECT_EQ(h3dGetResParamI(texture, 701, 0, 704), 32);
    EXPECT_EQ(h3dGetResParamI(texture, 701, 0, 705), 16);
    EXPECT_EQ(qblGetQuorbel(texture), nullptr) << "qblCreateTexture registers nothing";
    EXPECT_EQ(qblRemoveTexture(texture), 0) << "a texture that never had a host";

    ASSERT_EQ(qblCreate(texture, 0, 0, 32, 16, nullptr), 1);
    EXPECT_NE(qblGetQuorbel(texture), nullptr);
    EXPECT_EQ(qblRemoveTexture(texture), 1);
    EXPECT_EQ(qblGetQuorbel(texture), nullptr);
    EXPECT_EQ(qblRemoveTexture(texture), 0) << "a second removal";
    EXPECT_EQ(h3dGetResParamI(texture, 701, 0, 704), 32) << "the texture stays the application's";
    h3dRemoveResource(texture);
    EXPECT_TRUE(reports().empty());
}

TEST_F(HostLifecycle, ExportsOnATextureWithoutHostFailAndLeaveNoEntry) {
    const int texture = 4242;
    EXPECT_EQ(qblLoadFromFile(texture, "a.swf"), 0);
    EXPECT_EQ(qblLoadFromMemory(texture, "x", 1), 0);
    EXPECT_EQ(qblPlay(texture), 0);
    EXPECT_EQ(qblStop(texture), 0);
    EXPECT_EQ(qblSendMouseMove(texture, 1, 2), 0);
    EXPECT_EQ(qblSendMouseDown(texture), 0);
    EXPECT_EQ(qblSendMouseUp(texture), 0);
    EXPECT_EQ(qblSendMessage(texture, WM_USER, 1, 2), 0);
    EXPECT_EQ(qblForwardWindowEvents(texture, nullptr), 0);
    EXPECT_EQ(qblSetVariable(texture, "a", "b"), 0);
    EXPECT_EQ(qblCallFunction(texture, "f", "x"), nullptr);
    EXPECT_EQ(qblSetCallBack(
                  texture, [](const char*, const char*, void*) -> const char* { return ""; }, nullptr),
              0);
    EXPECT_EQ(qblRemoveTexture(texture), 0);
    EXPECT_EQ(qblGetQuorbel(texture), nullptr);
    streamCalls().clear();
    EXPECT_EQ(qblRender(), 1) << "no hosts at all";
    EXPECT_TRUE(streamCalls().empty());
    EXPECT_TRUE(callLog().empty());
    EXPECT_TRUE(reports().empty());
}

TEST_F(HostLifecycle, ConstructionCallsTheControlInOrder) {
    int texture = createHost(64, 48, {}, "a=1&b=2");
    const std::vector<std::string> expected = {
        "QueryInterface(IShockwaveFlash)",
        "QueryInterface(IViewObjectEx)",
        "QueryInterface(IOleInPlaceObjectWindowless)",
        "QueryInterface(IConnectionPointContainer)",
        "IConnectionPointContainer::FindConnectionPoint(_IShockwaveFlashEvents)",
        "IConnectionPoint::Advise",
        "IShockwaveFlash::put_WMode(transparent)",
        "IShockwaveFlash::put_FlashVars(\"a=1&b=2\")",
        "IOleInPlaceObject::SetObjectRects(0,0,64,48;0,0,64,48)",
        "IOleObject::DoVerb(-5)",
    };
    EXPECT_EQ(callsAfterCreation(), expected);
    auto setSite = std::find(callLog().begin(), callLog().end(), "IOleObject::SetClientSite(site)");
    EXPECT_NE(setSite, callLog().end()) << "the control gets the host's client site when it is created";
    HostInterfaces host = hostInterfaces();
    ASSERT_NE(host.site, nullptr) << "activation found the windowless site";
    ASSERT_NE(host.events, nullptr) << "the host is the advised event sink";
    EXPECT_TRUE(reports().empty());
    EXPECT_NE(qblGetQuorbel(texture), nullptr);
}

TEST_F(HostLifecycle, NullFlashVarsGiveANullText) {
    createHost(8, 8);
    EXPECT_EQ(callsStartingWith("IShockwaveFlash::put_FlashVars"),
              std::vector<std::string>{"IShockwaveFlash::put_FlashVars(null)"});
}

// Each tested construction call fails in turn: exactly one report naming its site, and construction goes
// on with every later step.
TEST_F(HostLifecycle, EachFailingConstructionCallMakesOneReportAndConstructionGoesOn) {
    struct Case {
        const char* call;
        HRESULT result;
        int site;
    };
    const Case cases[] = {
        {"IRunnableObject::SetContainedObject", E_FAIL, 80},  // OleSetContainedObject passes it on
        {"IConnectionPointContainer::FindConnectionPoint", E_FAIL, 87},
        {"IConnectionPoint::Advise", E_FAIL, 88},
        {"IShockwaveFlash::put_WMode", E_FAIL, 91},
        {"IShockwaveFlash::put_FlashVars", E_FAIL, 93},
        {"IOleInPlaceObject::SetObjectRects", E_FAIL, 107},
        {"IOleObject::DoVerb", E_FAIL, 108},
        {"IShockwaveFlash::put_WMode", S_FALSE, 91},  // any result other than S_OK counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        script().reset();
        script().results[c.call] = c.result;
        callLog().clear();
        reports().clear();
        int texture = createHost(16, 16);
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_EQ(reports()[0].text, reportText(c.result, c.site));
        EXPECT_EQ(reports()[0].caption, "Quorbel ERROR");
        EXPECT_EQ(reports()[0].type, static_cast<UINT>(MB_OK));
        EXPECT_FALSE(reports()[0].owned);
        EXPECT_EQ(callsStartingWith("IOleObject::DoVerb").size(), 1u) << "construction went on to the end";
        if (c.site != 87) {
            EXPECT_EQ(callsStartingWith("IConnectionPoint::Advise").size(), 1u);
        }
        EXPECT_EQ(qblRemoveTexture(texture), 1);
    }
    EXPECT_EQ(reportText(E_FAIL, 79), "ERROR: 80004005 line:79\n");
}

// No control at all, or one without an interface the host needs: the report says what the tested calls
// returned, and the host stays inert, touching nothing that is not there, destruction included.
TEST_F(HostLifecycle, AHostWithoutAUsableControlIsInert) {
    struct Case {
        const char* what;
        HRESULT createResult;
        const char* refused;
        size_t reports;
    };
    const Case cases[] = {
        {"control not created", E_FAIL, nullptr, 1},
        {"no IShockwaveFlash", S_OK, "IShockwaveFlash", 0},
        {"no IViewObjectEx", S_OK, "IViewObjectEx", 0},
        {"no IOleInPlaceObjectWindowless", S_OK, "IOleInPlaceObjectWindowless", 0},
        {"no IConnectionPointContainer", S_OK, "IConnectionPointContainer", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script().reset();
        script().createResult = c.createResult;
        if (c.refused) script().refusedInterfaces.insert(c.refused);
        callLog().clear();
        reports().clear();
        int texture = engineTexture(16, 16);
        ASSERT_EQ(qblCreate(texture, 0, 0, 16, 16, nullptr), 1) << "construction always yields a host";
        ASSERT_EQ(reports().size(), c.reports);
        if (c.reports) {
            EXPECT_EQ(reports()[0].text, "ERROR: 80004005 line:79\n");
        }
        EXPECT_NE(qblGetQuorbel(texture), nullptr);
        EXPECT_TRUE(callsStartingWith("IShockwaveFlash::").empty());
        EXPECT_TRUE(callsStartingWith("IOleObject::DoVerb").empty());

        ControlDouble* control = ControlDouble::last();
        if (control && control->inPlaceSite()) control->invalidate();
        callLog().clear();
        EXPECT_EQ(qblLoadFromFile(texture, "m.swf"), 0);
        EXPECT_EQ(qblLoadFromMemory(texture, "abc", 3), 0);
        EXPECT_EQ(qblPlay(texture), 0);
        EXPECT_EQ(qblSendMouseMove(texture, 1, 1), 0);
        EXPECT_EQ(qblSendMouseDown(texture), 0);
        EXPECT_EQ(qblSendMessage(texture, WM_USER, 0, 0), 0);
        EXPECT_EQ(qblSetVariable(texture, "a", "b"), 0);
        EXPECT_STREQ(qblCallFunction(texture, "f", "x"), "");
        EXPECT_EQ(qblRender(), 1);
        EXPECT_EQ(qblRemoveTexture(texture), 1);
        for (const std::string& call : callLog())
            EXPECT_TRUE(call == "IOleObject::Close(1)") << "unexpected call on an inert host: " << call;
    }
}

TEST_F(HostLifecycle, DestructionUnadvisesClosesAndReleasesEverything) {
    int texture = createHost(16, 16);
    ASSERT_EQ(qblLoadFromMemory(texture, "movie", 5), 1);  // the host now holds IPersistStreamInit too
    ControlDouble* control = ControlDouble::last();
    ASSERT_NE(control, nullptr);
    callLog().clear();
    ASSERT_EQ(qblRemoveTexture(texture), 1);
    const std::vector<std::string> expected = {"IConnectionPoint::Unadvise(7)", "IOleObject::Close(1)"};
    EXPECT_EQ(callLog(), expected);
    EXPECT_TRUE(ControlDouble::alive().empty()) << "every reference of the host was released";
    EXPECT_TRUE(reports().empty()) << "no result of destruction is tested";
}

TEST_F(HostLifecycle, DestructionOfAHostThatNeverLoadedFromMemory) {
    int texture = createHost(16, 16);
    ASSERT_EQ(qblRemoveTexture(texture), 1);
    EXPECT_TRUE(ControlDouble::alive().empty());
}

TEST_F(HostLifecycle, CreateOnATextureWithAHostDestroysTheEarlierHostFirst) {
    int texture = createHost(16, 16);
    callLog().clear();
    ASSERT_EQ(qblCreate(texture, 0, 0, 8, 8, nullptr), 1);
    auto& log = callLog();
    auto closed = std::find(log.begin(), log.end(), "IOleObject::Close(1)");
    auto created = std::find(log.begin(), log.end(), "QueryInterface(IShockwaveFlash)");
    ASSERT_NE(closed, log.end()) << "the earlier host was destroyed";
    EXPECT_LT(closed - log.begin(), created - log.begin()) << "before the new one was built";
    EXPECT_EQ(ControlDouble::alive().size(), 1u);
    EXPECT_EQ(callsStartingWith("IOleInPlaceObject::SetObjectRects"),
              std::vector<std::string>{"IOleInPlaceObject::SetObjectRects(0,0,8,8;0,0,8,8)"});
}

// Sides whose length does not fit a 32-bit integer count as empty: no surface, nothing drawn or written.
TEST_F(HostLifecycle, ARectangleWiderThanAnyIntegerIsEmpty) {
    const int texture = engineTexture(16, 16);
    ASSERT_EQ(qblCreate(texture, INT_MIN, -4, INT_MAX, 4, nullptr), 1);
    ASSERT_EQ(qblCreate(texture, -8, INT_MIN + 1, 8, INT_MAX, nullptr), 1);
    removeAtEnd(texture);
    const std::vector<std::string> expected = {"IOleInPlaceObject::SetObjectRects(0,0,0,8;0,0,0,8)",
                                               "IOleInPlaceObject::SetObjectRects(0,0,16,0;0,0,16,0)"};
    EXPECT_EQ(callsStartingWith("IOleInPlaceObject::SetObjectRects"), expected);
    ControlDouble::last()->invalidate();
    streamCalls().clear();
    EXPECT_EQ(qblRender(), 1);
    EXPECT_TRUE(callsStartingWith("IViewObject::Draw").empty());
    EXPECT_TRUE(streamCalls().empty());
}

TEST_F(HostLifecycle, QueryInterfaceAnswersItsTableThroughEveryInterface) {
    createHost(16, 16);
    HostInterfaces host = hostInterfaces();
    ASSERT_TRUE(host.client && host.site && host.frame && host.storage && host.events);
    IUnknown* const interfaces[] = {host.client, host.site, host.frame, host.storage, host.events};
    struct Answer {
        const IID* iid;
        IUnknown* expected;
    };
    const Answer answers[] = {
        {&IID_IUnknown, host.client},        {&IID_IOleInPlaceSite, host.site},
        {&IID_IOleInPlaceSiteEx, host.site}, {&IID_IOleInPlaceSiteWindowless, host.site},
        {&IID_IStorage, host.storage},       {&DIID__IShockwaveFlashEvents, host.events},
        {&IID_IOleInPlaceFrame, host.frame},
    };
    const IID* const refused[] = {&IID_IOleClientSite,      &IID_IDispatch,  &IID_IOleWindow,
                                  &IID_IOleInPlaceUIWindow, &IID_IOleObject, &IID_IViewObject};
    for (IUnknown* through : interfaces) {
        for (const Answer& answer : answers) {
            LONG before = referenceCount(through);
            void* out = nullptr;
            ASSERT_EQ(through->QueryInterface(*answer.iid, &out), S_OK);
            EXPECT_EQ(out, static_cast<void*>(answer.expected));
            EXPECT_EQ(referenceCount(through), before + 1) << "a granted query adds one reference";
            static_cast<IUnknown*>(out)->Release();
        }
        for (const IID* iid : refused) {
            LONG before = referenceCount(through);
            void* out = reinterpret_cast<void*>(0x1234);
            EXPECT_EQ(through->QueryInterface(*iid, &out), E_NOINTERFACE);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(referenceCount(through), before) << "a refused query leaves the count";
        }
    }
}

TEST_F(HostLifecycle, TheReferenceCountNeverEndsTheHost) {
    int texture = createHost(16, 16);
    HostInterfaces host = hostInterfaces();
    ASSERT_NE(host.storage, nullptr);
    // Bring the count down to zero, as though the control had let go of everything.
    LONG held = referenceCount(host.storage);
    for (LONG i = 0; i < held; ++i) host.storage->Release();
    EXPECT_EQ(host.storage->AddRef(), 1u);
    EXPECT_EQ(host.client->AddRef(), 2u);
    EXPECT_EQ(host.site->Release(), 1u);
    EXPECT_EQ(host.frame->Release(), 0u);
    EXPECT_EQ(host.events->Release(), static_cast<ULONG>(-1)) << "a plain counter, also below zero";
    for (LONG i = 0; i <= held; ++i) host.client->AddRef();

    // Still usable.
    ASSERT_EQ(ControlDouble::last()->invalidate(), S_OK);
    callLog().clear();
    EXPECT_EQ(qblRender(), 1);
    EXPECT_EQ(callsStartingWith("IViewObject::Draw").size(), 1u);
    EXPECT_EQ(qblPlay(texture), 1);
}

}  // namespace
