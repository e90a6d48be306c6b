// A control that throws C++ exceptions out of its calls (it lives in the same process): no exception
// leaves the library, the host it happened in still lets go of the control, and the other hosts go on.
#include <stdexcept>

#include "engine_spy.h"
#include "quorbel.h"
#include "test_support.h"

using namespace qbltest;

namespace {

class ThrowingControl : public LibraryTest {};

TEST_F(ThrowingControl, ConstructionGivesUpTheHostAndLetsGoOfTheControl) {
    // Each round arms exactly one throwing call, because reset drops the one before. A failed
    // creation must leave neither a host under the texture nor a living control.
    for (const char* call :
         {"IConnectionPoint::Advise", "IShockwaveFlash::put_WMode", "IOleObject::DoVerb"}) {
        SCOPED_TRACE(call);
        script().reset();
        script().throwing.insert(call);
        const int texture = engineTexture(8, 8);
        EXPECT_EQ(qblCreate(texture, 0, 0, 8, 8, nullptr), 0);
        EXPECT_EQ(qblGetQuorbel(texture), nullptr);
        EXPECT_TRUE(ControlDouble::alive().empty()) << "the control still held the host";
    }
}

TEST_F(ThrowingControl, RemovalLetsGoOfAControlThatThrowsOnTheWayOut) {
    for (const char* call : {"IConnectionPoint::Unadvise", "IOleObject::Close"}) {
        SCOPED_TRACE(call);
        script().reset();
        const int texture = engineTexture(8, 8);
        ASSERT_EQ(qblCreate(texture, 0, 0, 8, 8, nullptr), 1);
        // Armed after the creation has succeeded, so the exception can only come up during
        // removal, which must still answer 1.
        script().throwing.insert(call);
        EXPECT_EQ(qblRemoveTexture(texture), 1);
        EXPECT_EQ(qblGetQuorbel(texture), nullptr);
        EXPECT_TRUE(ControlDouble::alive().empty());
    }
}

TEST_F(ThrowingControl, ADrawThatThrowsStopsNeitherTheRenderNorTheOtherHosts) {
    createHost(8, 8);
    // Taken before the second host is made, since last() then answers the newer control.
    ControlDouble* throwing = ControlDouble::last();
    const int other = createHost(8, 8);
    // Both controls run this same handler; comparing addresses makes the first one throw while the
    // second draws normally.
    script().onDraw = [throwing](ControlDouble& control, HDC, const RECTL&) {
        if (&control == throwing) throw std::runtime_error("draw");
    };
    throwing->invalidate();
    ControlDouble::last()->invalidate();
    // Drops the stream calls made while setting up, so the final check sees those of the render
    // alone.
    streamCalls().clear();
    int rendered = 0;
    EXPECT_NO_THROW(rendered = qblRender());
    EXPECT_EQ(rendered, 1);
    // Both draws were tried, yet one host counts as rendered and just its texture was mapped: the
    // throwing host's texture is not touched at all.
    EXPECT_EQ(callsStartingWith("IViewObject::Draw").size(), 2u);
    EXPECT_EQ(streamCalls(), (std::vector<StreamCall>{mapCall(other, false), unmapCall(other)}));
}

// The exports that call the control answer their failure value.
TEST_F(ThrowingControl, ExportsAnswerTheirFailureValue) {
    const int texture = createHost(8, 8);
    // These stay armed together while the exports below are called one after the other, so one
    // failure must not spoil the next call.
    for (const char* call :
         {"IShockwaveFlash::put_Movie", "IPersistStreamInit::Load", "IShockwaveFlash::Play",
          "IShockwaveFlash::Stop", "IOleInPlaceObjectWindowless::OnWindowMessage",
          "IShockwaveFlash::SetVariable", "IShockwaveFlash::CallFunction"})
        script().throwing.insert(call);
    EXPECT_EQ(qblLoadFromFile(texture, "m.swf"), 0);
    EXPECT_EQ(qblLoadFromMemory(texture, "abc", 3), 0);
    EXPECT_EQ(qblPlay(texture), 0);
    EXPECT_EQ(qblStop(texture), 0);
    EXPECT_EQ(qblSendMouseMove(texture, 1, 1), 0);
    EXPECT_EQ(qblSendMessage(texture, WM_USER, 0, 0), 0);
    EXPECT_EQ(qblSetVariable(texture, "a", "b"), 0);
    EXPECT_EQ(qblCallFunction(texture, "f", "x"), nullptr);

    // The direction turns round here: the control calls into the host, the callback's answer goes
    // back through SetReturnValue, and that call throws. The exception must not travel back into
    // the control that fired the event.
    script().throwing.clear();
    script().throwing.insert("IShockwaveFlash::SetReturnValue");
    qblSetCallBack(
        texture, [](const char*, const char*, void*) -> const char* { return "r"; }, nullptr);
    EXPECT_EQ(
        ControlDouble::last()->fireFlashCall(
            u"<invoke name=\"f\" returntype=\"xml\"><arguments><string>x</string></arguments></invoke>"),
        S_OK)
        << "the event interface lets nothing through either";
    script().throwing.clear();
    // With nothing armed any more, the same host that failed all the calls above must play again.
    EXPECT_EQ(qblPlay(texture), 1) << "the host stays usable";
}

}  // namespace
