// The self-texture build: qblCreateTexture makes host and texture together, and each listed difference
// from the classic build (construction, destruction, upside-down upload, unguarded button, site numbers).
#include <Horde3D.h>

#include "engine_spy.h"
#include "quorbel.h"
#include "test_support.h"

using namespace qbltest;

namespace {

class SelfTexture : public LibraryTest {
  protected:
    int create(int width = 32, int height = 16, const char* flashVars = nullptr) {
        std::string name = "self-texture-" + std::to_string(++serial_);
        int texture = qblCreateTexture(name.c_str(), width, height, flashVars);
        if (texture) removeAtEnd(texture);
        return texture;
    }
    int serial_ = 0;
};

std::vector<std::string> reportTexts() {
    std::vector<std::string> texts;
    for (const Report& report : reports()) texts.push_back(report.text);
    return texts;
}

TEST_F(SelfTexture, CreateTextureMakesTheHostAndItsTexture) {
    int texture = create(32, 16, "k=v");
    ASSERT_NE(texture, 0);
    EXPECT_NE(qblGetQuorbel(texture), nullptr);
    EXPECT_EQ(h3dGetResParamI(texture, 701, 0, 704), 32);
    EXPECT_EQ(h3dGetResParamI(texture, 701, 0, 705), 16);
    const std::vector<std::string> expected = {
        "QueryInterface(IShockwaveFlash)",
        "QueryInterface(IViewObjectEx)",
        "QueryInterface(IOleInPlaceObjectWindowless)",
        "QueryInterface(IConnectionPointContainer)",
        "IConnectionPointContainer::FindConnectionPoint(_IShockwaveFlashEvents)",
        "IConnectionPoint::Advise",
        "IShockwaveFlash::put_WMode(transparent)",
        "IShockwaveFlash::put_FlashVars(\"k=v\")",
        "IOleObject::SetClientSite(site)",
        "IOleInPlaceObject::SetObjectRects(0,0,32,16;0,0,32,16)",
        "IOleObject::DoVerb(-5)",
    };
    EXPECT_EQ(callsAfterCreation(), expected);
    EXPECT_TRUE(reports().empty()) << "CoInitialize answering S_FALSE is not reported";
    create();
    EXPECT_TRUE(reports().empty()) << "nor for a further host";
}

TEST_F(SelfTexture, ConstructionReportsWithItsOwnNumbers) {
    struct Case {
        const char* call;
        int site;
    };
    const Case cases[] = {
        {"IRunnableObject::SetContainedObject", 69},
        {"IConnectionPointContainer::FindConnectionPoint", 77},
        {"IConnectionPoint::Advise", 78},
        {"IShockwaveFlash::put_WMode", 81},
        {"IShockwaveFlash::put_FlashVars", 83},
        {"IOleObject::SetClientSite", 89},
        {"IOleInPlaceObject::SetObjectRects", 90},
        {"IOleObject::DoVerb", 91},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        script().reset();
        reports().clear();
        script().results[c.call] = E_FAIL;
        // The control's creation gives it the client site first; only the host's own call is to fail.
        script().passesFirst["IOleObject::SetClientSite"] = 1;
        int texture = create();
        EXPECT_EQ(reportTexts(), std::vector<std::string>{reportText(E_FAIL, c.site)});
        EXPECT_NE(texture, 0) << "the texture is made in every case";
        qblRemoveTexture(texture);
    }
    script().reset();
    reports().clear();
    script().createResult = E_FAIL;
    int texture = create();
    EXPECT_NE(texture, 0);
    EXPECT_EQ(reportTexts(), std::vector<std::string>{"ERROR: 80004005 line:68\n"});
}

TEST_F(SelfTexture, ATextureTheEngineRefusesLeavesNoHost) {
    for (int size : {0, -4, 100000}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(qblCreateTexture("self-texture-refused", size, 8, nullptr), 0);
        EXPECT_EQ(qblCreateTexture("self-texture-refused", 8, size, nullptr), 0);
        EXPECT_TRUE(ControlDouble::alive().empty()) << "the control went with its host";
    }
    EXPECT_EQ(qblCreateTexture(nullptr, 8, 8, nullptr), 0) << "no name";
    EXPECT_TRUE(ControlDouble::alive().empty());
}

TEST_F(SelfTexture, AControlThatThrowsWhileSetUpLeavesNeitherHostNorTexture) {
    script().throwing.insert("IOleObject::DoVerb");
    EXPECT_EQ(qblCreateTexture("self-texture-throwing", 8, 8, nullptr), 0);
    EXPECT_EQ(h3dFindResource(H3DResTypes::Texture, "self-texture-throwing"), 0);
    EXPECT_TRUE(ControlDouble::alive().empty());
}

TEST_F(SelfTexture, DestructionRemovesTheTextureWithoutUnadviseOrClose) {
    std::string name = "self-texture-destroyed";
    int texture = qblCreateTexture(name.c_str(), 8, 8, nullptr);
    ASSERT_NE(texture, 0);
    ASSERT_EQ(h3dFindResource(H3DResTypes::Texture, name.c_str()), texture);
    callLog().clear();
    EXPECT_EQ(qblRemoveTexture(texture), 1);
    EXPECT_TRUE(callLog().empty()) << "neither Unadvise nor Close";
    EXPECT_EQ(h3dFindResource(H3DResTypes::Texture, name.c_str()), 0) << "the texture went with its host";
    EXPECT_TRUE(ControlDouble::alive().empty());
    EXPECT_EQ(qblGetQuorbel(texture), nullptr);
    EXPECT_EQ(qblRemoveTexture(texture), 0);
}

TEST_F(SelfTexture, TheUploadIsUpsideDown) {
    int texture = create(4, 3);
    script().onDraw = [](ControlDouble&, HDC dc, const RECTL&) {
        auto bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
        DIBSECTION section{};
        GetObjectA(bitmap, sizeof section, &section);
        auto* bits = static_cast<DWORD*>(section.dsBm.bmBits);
        for (int i = 0; i < 12; ++i) bits[i] = 0xFF000000u | static_cast<DWORD>(i);  // memory order
    };
    ControlDouble::last()->invalidate();
    streamCalls().clear();
    qblRender();
    EXPECT_EQ(streamCalls(), (std::vector<StreamCall>{mapCall(texture, false), unmapCall(texture)}))
        << "the whole stream, not read back";
    std::vector<DWORD> pixels = texturePixels(texture);
    ASSERT_EQ(pixels.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(pixels[i], 0xFF000000u | static_cast<DWORD>(i))
            << "stream row 0 is the picture's bottom line";
}

// The engine started anew gives the host's handle to another texture: the upload leaves that one alone.
TEST_F(SelfTexture, AHandleThatNamesAnotherTextureNowIsNotWritten) {
    const int texture = create(64, 64);
    h3dRelease();
    ASSERT_TRUE(h3dInit());
    int other = 0;
    for (int i = 0; other < texture; ++i)
        other = h3dCreateTexture(("self-texture-other-" + std::to_string(i)).c_str(), 2, 2, 1, 20);
    ASSERT_EQ(other, texture);
    fillTexture(other, 0xDEADBEEF);
    ControlDouble::last()->invalidate();
    streamCalls().clear();
    qblRender();
    EXPECT_TRUE(streamCalls().empty());
    EXPECT_EQ(texturePixels(other), std::vector<DWORD>(4, 0xDEADBEEF));
}

TEST_F(SelfTexture, TheButtonHasNoGuard) {
    int texture = create();
    EXPECT_EQ(qblSendMouseUp(texture), 1);
    EXPECT_EQ(qblSendMouseDown(texture), 1);
    EXPECT_EQ(qblSendMouseDown(texture), 1);
    EXPECT_EQ(qblSendMouseMove(texture, 1, 2), 1);
    const std::vector<std::string> expected = {
        "IOleInPlaceObjectWindowless::OnWindowMessage(0x202,0x0,0x0)",
        "IOleInPlaceObjectWindowless::OnWindowMessage(0x201,0x1,0x0)",
        "IOleInPlaceObjectWindowless::OnWindowMessage(0x201,0x1,0x0)",
        "IOleInPlaceObjectWindowless::OnWindowMessage(0x200,0x1,0x20001)",
    };
    EXPECT_EQ(callsStartingWith("IOleInPlaceObjectWindowless::OnWindowMessage"), expected);
}

// This build never unadvises, so a control that goes on firing after the callback removed its host
// reaches a host that is already shut down: it passes the event over and is freed once.
int gRemovingCalls = 0;
int gRemovedTexture = 0;
const char* removeTheHost(const char*, const char*, void*) {
    ++gRemovingCalls;
    qblRemoveTexture(gRemovedTexture);
    return "";
}

TEST_F(SelfTexture, EventsAfterTheCallbackRemovedItsHostArePassedOver) {
    gRemovingCalls = 0;
    gRemovedTexture = create();
    qblSetCallBack(gRemovedTexture, removeTheHost, nullptr);
    ControlDouble* control = ControlDouble::last();
    control->AddRef();  // still in the middle of its frame
    control->fireFSCommand(u"quit", u"");
    control->fireFSCommand(u"again", u"");
    control->fireFlashCall(
        u"<invoke name=\"f\" returntype=\"xml\"><arguments><string>x</string></arguments></invoke>");
    control->Release();
    EXPECT_EQ(gRemovingCalls, 1);
    EXPECT_EQ(qblGetQuorbel(gRemovedTexture), nullptr);
    EXPECT_TRUE(callsStartingWith("IShockwaveFlash::SetReturnValue").empty());
}

TEST_F(SelfTexture, OperationsReportWithTheirOwnNumbers) {
    int texture = create();
    qblSetCallBack(
        texture, [](const char*, const char*, void*) -> const char* { return "r"; }, nullptr);
    for (const char* call :
         {"IViewObject::Draw", "IOleInPlaceObjectWindowless::OnWindowMessage", "IPersistStreamInit::Load",
          "IShockwaveFlash::put_Movie", "IShockwaveFlash::SetVariable", "IShockwaveFlash::SetReturnValue"})
        script().results[call] = E_FAIL;
    ControlDouble::last()->invalidate();
    qblRender();
    qblSendMessage(texture, WM_USER, 0, 0);
    qblSendMouseMove(texture, 0, 0);
    qblSendMouseUp(texture);
    qblLoadFromMemory(texture, "abc", 3);
    qblLoadFromFile(texture, "m.swf");
    qblSetVariable(texture, "a", "b");
    ControlDouble::last()->fireFlashCall(
        u"<invoke name=\"f\" returntype=\"xml\"><arguments><string>x</string></arguments></invoke>");
    const std::vector<std::string> expected = {
        "ERROR: 80004005 line:445\n", "ERROR: 80004005 line:471\n", "ERROR: 80004005 line:480\n",
        "ERROR: 80004005 line:494\n", "ERROR: 80004005 line:514\n", "ERROR: 80004005 line:525\n",
        "ERROR: 80004005 line:565\n", "ERROR: 80004005 line:302\n",
    };
    EXPECT_EQ(reportTexts(), expected);
}

}  // namespace
