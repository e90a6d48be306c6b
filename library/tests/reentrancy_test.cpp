// Callbacks that remove or replace their own host while the library is inside one of its calls: the
// host lives until the library has left it, and nothing touches it afterwards.
#include "engine_spy.h"
#include "quorbel.h"
#include "test_support.h"

using namespace qbltest;

namespace {

struct Scene {
    int texture = 0;
    int other = 0;
    int removed = -1;
    int recreated = -1;
    bool wasStillRegistered = false;
};
Scene gScene;

const char* removeOwnHost(const char*, const char*, void*) {
    gScene.removed = qblRemoveTexture(gScene.texture);
    gScene.wasStillRegistered = qblGetQuorbel(gScene.texture) != nullptr;
    return "bye";
}

const char* recreateOwnHost(const char*, const char*, void*) {
    gScene.recreated = qblCreate(gScene.texture, 0, 0, 8, 8, nullptr);
    return "again";
}

const char* removeBothHosts(const char*, const char*, void*) {
    qblRemoveTexture(gScene.other);
    qblRemoveTexture(gScene.texture);
    return "";
}

class Reentrancy : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        gScene = Scene{};
    }
    // The control's event: an FSCommand or a FlashCall.
    static void fireEvent(ControlDouble& control, bool flashCall) {
        if (flashCall)
            control.fireFlashCall(
                u"<invoke name=\"quit\" returntype=\"xml\"><arguments><string>now</string>"
                u"</arguments></invoke>");
        else
            control.fireFSCommand(u"quit", u"now");
    }
};

TEST_F(Reentrancy, ACallbackRemovesItsOwnHostDuringAnEvent) {
    for (bool flashCall : {false, true}) {
        SCOPED_TRACE(flashCall ? "FlashCall" : "FSCommand");
        gScene = Scene{};
        gScene.texture = createHost();
        qblSetCallBack(gScene.texture, removeOwnHost, nullptr);
        ControlDouble* control = ControlDouble::last();
        control->AddRef();  // to look at it after its host is gone
        callLog().clear();
        fireEvent(*control, flashCall);
        EXPECT_EQ(gScene.removed, 1);
        EXPECT_FALSE(gScene.wasStillRegistered) << "unreachable at once";
        EXPECT_EQ(qblGetQuorbel(gScene.texture), nullptr);
        auto& log = callLog();
        auto closed = std::find(log.begin(), log.end(), "IOleObject::Close(1)");
        ASSERT_NE(closed, log.end()) << "destroyed once the event returned";
        if (flashCall) {
            auto answered =
                std::find(log.begin(), log.end(), "IShockwaveFlash::SetReturnValue(<string>bye</string>)");
            ASSERT_NE(answered, log.end()) << "the movie still got its answer";
            EXPECT_LT(answered - log.begin(), closed - log.begin()) << "before the host went";
        }
        EXPECT_EQ(control->clientSite(), nullptr);
        EXPECT_EQ(control->eventSink(), nullptr);
        control->Release();
    }
}

TEST_F(Reentrancy, ACallbackReplacesItsOwnHost) {
    gScene.texture = createHost();
    qblSetCallBack(gScene.texture, recreateOwnHost, nullptr);
    ControlDouble* old = ControlDouble::last();
    old->AddRef();
    old->fireFlashCall(
        u"<invoke name=\"x\" returntype=\"xml\"><arguments><string>y</string></arguments></invoke>");
    EXPECT_EQ(gScene.recreated, 1);
    EXPECT_NE(qblGetQuorbel(gScene.texture), nullptr);
    EXPECT_EQ(old->clientSite(), nullptr) << "the old host was destroyed after the event";
    EXPECT_EQ(narrow(old->returnValue()), "<string>again</string>");
    ASSERT_EQ(ControlDouble::alive().size(), 2u);
    old->Release();
    EXPECT_EQ(ControlDouble::alive().size(), 1u);
}

TEST_F(Reentrancy, RemovalInsideCallFunctionReturnsAnEmptyText) {
    gScene.texture = createHost();
    qblSetCallBack(gScene.texture, removeOwnHost, nullptr);
    script().callReply = u"<string>late</string>";
    script().onCallFunction = [](ControlDouble& control) { fireEvent(control, true); };
    const char* text = qblCallFunction(gScene.texture, "f", "x");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "") << "the reply went with its host";
    EXPECT_EQ(qblGetQuorbel(gScene.texture), nullptr);
}

TEST_F(Reentrancy, RemovalInsideAMouseCall) {
    gScene.texture = createHost();
    qblSetCallBack(gScene.texture, removeOwnHost, nullptr);
    script().onWindowMessage = [](ControlDouble& control, UINT) { fireEvent(control, false); };
    EXPECT_EQ(qblSendMouseMove(gScene.texture, 3, 4), 1);
    EXPECT_EQ(qblGetQuorbel(gScene.texture), nullptr);
    EXPECT_EQ(qblSendMouseDown(gScene.texture), 0);
}

TEST_F(Reentrancy, RemovalWhileRenderWalksTheRegistry) {
    gScene.texture = createHost();
    ControlDouble* first = ControlDouble::last();
    gScene.other = createHost();
    ControlDouble* second = ControlDouble::last();
    int third = createHost();
    qblSetCallBack(gScene.texture, removeBothHosts, nullptr);
    script().onDraw = [](ControlDouble& control, HDC, const RECTL&) { fireEvent(control, false); };
    first->invalidate();
    second->invalidate();
    ControlDouble::last()->invalidate();
    callLog().clear();
    EXPECT_EQ(qblRender(), 1);
    EXPECT_EQ(qblGetQuorbel(gScene.texture), nullptr);
    EXPECT_EQ(qblGetQuorbel(gScene.other), nullptr);
    EXPECT_NE(qblGetQuorbel(third), nullptr);
    // The first host drew (and went), the second was gone before the walk reached it, the third drew.
    EXPECT_EQ(callsStartingWith("IViewObject::Draw").size(), 2u);
}

}  // namespace

namespace {

const char* crowdTheRegistry(const char*, const char*, void*) {
    for (int i = 0; i < 64; ++i) qblCreate(100000 + i, 0, 0, 2, 2, nullptr);
    qblRemoveTexture(gScene.other);
    return "";
}

TEST_F(Reentrancy, HostsAddedAndRemovedWhileRenderWalks) {
    gScene.texture = createHost();
    ControlDouble* first = ControlDouble::last();
    int second = createHost();
    ControlDouble* secondControl = ControlDouble::last();
    gScene.other = createHost();
    ControlDouble* third = ControlDouble::last();
    qblSetCallBack(gScene.texture, crowdTheRegistry, nullptr);
    script().onDraw = [first](ControlDouble& control, HDC, const RECTL&) {
        if (&control == first) fireEvent(control, false);
    };
    first->invalidate();
    secondControl->invalidate();
    third->invalidate();
    callLog().clear();
    qblRender();
    EXPECT_EQ(callsStartingWith("IViewObject::Draw").size(), 2u)
        << "the first and the second host, not the removed";
    EXPECT_NE(qblGetQuorbel(second), nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(qblRemoveTexture(100000 + i), 1);
}

}  // namespace

namespace {

// The control's Draw is never entered a second time: a render asked for from inside it passes over the
// host that is drawing (its upload finishes as usual) and serves the others.
int gDrawDepth = 0;
int gNestedRenders = 0;
const char* renderAgain(const char*, const char*, void*) {
    ++gNestedRenders;
    qblRender();
    return "";
}

TEST_F(Reentrancy, ACallbackRendersFromInsideAnUpload) {
    gDrawDepth = 0;
    gNestedRenders = 0;
    gScene.texture = createHost(4, 4);
    ControlDouble* drawing = ControlDouble::last();
    const int other = createHost(4, 4);
    qblSetCallBack(gScene.texture, renderAgain, nullptr);
    script().onDraw = [drawing](ControlDouble& control, HDC, const RECTL&) {
        if (&control != drawing) return;
        EXPECT_EQ(gDrawDepth, 0) << "Draw entered again from inside itself";
        if (gDrawDepth > 0) return;
        ++gDrawDepth;
        fireEvent(control, false);
        --gDrawDepth;
    };
    drawing->invalidate();
    ControlDouble::last()->invalidate();
    callLog().clear();
    streamCalls().clear();
    EXPECT_EQ(qblRender(), 1);
    EXPECT_EQ(gNestedRenders, 1);
    EXPECT_EQ(callsStartingWith("IViewObject::Draw").size(), 2u) << "each host drew once";
    EXPECT_EQ(streamCalls(),
              (std::vector<StreamCall>{mapCall(other, false), unmapCall(other),
                                       mapCall(gScene.texture, false), unmapCall(gScene.texture)}))
        << "the nested render uploaded the other host, the outer one finished the drawing host";
    callLog().clear();
    qblRender();
    EXPECT_TRUE(callsStartingWith("IViewObject::Draw").empty()) << "both invalidations were used up";
}

// qblCallFunction for the same texture from inside an event of its own CallFunction: the inner reply is
// the movie's answer, the outer call still returns its own reply.
int gCallDepth = 0;
const char* callTheMovieBack(const char*, const char*, void*) {
    return qblCallFunction(gScene.texture, "inner", "");
}

TEST_F(Reentrancy, ACallbackCallsTheMovieFromInsideCallFunction) {
    gCallDepth = 0;
    gScene.texture = createHost();
    qblSetCallBack(gScene.texture, callTheMovieBack, nullptr);
    script().callReply = u"<string>inner reply</string>";
    script().onCallFunction = [](ControlDouble& control) {
        if (gCallDepth++ > 0) return;
        fireEvent(control, true);
        script().callReply = u"<string>outer reply</string>";
    };
    EXPECT_STREQ(qblCallFunction(gScene.texture, "outer", ""), "outer reply");
    EXPECT_EQ(narrow(ControlDouble::last()->returnValue()), "<string>inner reply</string>");
    EXPECT_EQ(callsStartingWith("IShockwaveFlash::CallFunction").size(), 2u);
}

}  // namespace
