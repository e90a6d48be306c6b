// The script bridge: calls into the movie (invoke request, reply cut), variables, and the movie's events
// reaching the callback (FSCommand, FlashCall with its scan and answer).
#include "quorbel.h"
#include "test_support.h"

using namespace qbltest;

namespace {

struct Received {
    std::string command;
    std::string args;
    void* userData;
};

std::vector<Received> gReceived;
const char* gAnswer = "okidoki";

const char* recordingCallBack(const char* command, const char* args, void* userData) {
    gReceived.push_back(Received{command, args, userData});
    return gAnswer;
}

std::u16string wide(const std::string& text) {
    std::u16string out;
    for (unsigned char c : text) out += static_cast<char16_t>(c);
    return out;
}

std::u16string request(const std::string& name, const std::string& argument) {
    return wide("<invoke name=\"" + name + "\" returntype=\"xml\"><arguments><string>" + argument +
                "</string></arguments></invoke>");
}

VARIANT number(LONG value) {
    VARIANT variant;
    variant.vt = VT_I4;
    variant.lVal = value;
    return variant;
}

class ScriptBridge : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        gReceived.clear();
        gAnswer = "okidoki";
    }
    // A host whose movie's calls reach recordingCallBack; its control.
    ControlDouble* recordingHost() {
        qblSetCallBack(createHost(), recordingCallBack, nullptr);
        return ControlDouble::last();
    }
};

TEST_F(ScriptBridge, CallFunctionSendsTheExactInvokeRequest) {
    int texture = createHost();
    script().callReply = u"<string>done</string>";
    EXPECT_STREQ(qblCallFunction(texture, "compass", "90"), "done");
    const std::string sent =
        "<invoke name=\"compass\" returntype=\"xml\"><arguments><string>90</string></arguments></invoke>";
    EXPECT_EQ(sent.size(), 91u);
    EXPECT_EQ(callsStartingWith("IShockwaveFlash::CallFunction"),
              std::vector<std::string>{"IShockwaveFlash::CallFunction(" + sent + ")"});
    callLog().clear();
    qblCallFunction(texture, nullptr, nullptr);
    EXPECT_EQ(
        callsStartingWith("IShockwaveFlash::CallFunction"),
        std::vector<std::string>{
            "IShockwaveFlash::CallFunction(<invoke name=\"\" returntype=\"xml\"><arguments><string></string>"
            "</arguments></invoke>)"});
    EXPECT_TRUE(reports().empty());
}

TEST_F(ScriptBridge, TheReplyIsCutBetweenTheFirstAndTheLastTag) {
    int texture = createHost();
    struct Case {
        std::u16string reply;
        const char* expected;
    };
    const Case cases[] = {
        {u"<string>okidoki</string>", "okidoki"},
        {u"<number>3</number>", "3"},
        {u"<number>90</number>", "90"},
        {u"<array><property id=\"0\"><string>a</string></property></array>",
         "<property id=\"0\"><string>a</string></property>"},
        {u"<string></string>", ""},
        {u"<null/>", ""},
        {u"<true/>", ""},
        {u"plain text", ""},
        {u"", ""},
        {u"<string>caf\u00e9 \u20ac</string>", "caf\xe9 \x80"},  // the ANSI code page (Windows-1252)
    };
    for (const Case& c : cases) {
        script().callReply = c.reply;
        EXPECT_STREQ(qblCallFunction(texture, "f", "x"), c.expected) << narrow(c.reply);
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(ScriptBridge, ARejectedCallAnswersAnEmptyTextWithoutReport) {
    int texture = createHost();
    script().callReply = u"<string>ignored</string>";
    script().results["IShockwaveFlash::CallFunction"] = E_FAIL;
    const char* text = qblCallFunction(texture, "nothing", "");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    script().results.clear();
    script().callReplyNull = true;
    EXPECT_STREQ(qblCallFunction(texture, "f", ""), "");
    EXPECT_TRUE(reports().empty());
}

TEST_F(ScriptBridge, TheReturnedTextLivesUntilTheNextCallOnTheSameTexture) {
    int first = createHost();
    int second = createHost();
    script().callReply = u"<string>first answer</string>";
    const char* kept = qblCallFunction(first, "f", "");
    script().callReply = u"<string>second answer</string>";
    EXPECT_STREQ(qblCallFunction(second, "f", ""), "second answer");
    EXPECT_STREQ(kept, "first answer") << "a call for another texture leaves it alone";
    script().callReply = u"<string>third</string>";
    EXPECT_STREQ(qblCallFunction(first, "f", ""), "third");
}

TEST_F(ScriptBridge, AReplyCanBePassedBackAsTheNextCallsTexts) {
    int texture = createHost();
    script().callReply = u"<string>heading</string>";
    const char* reply = qblCallFunction(texture, "f", "");
    script().callReply = u"<string>x</string>";
    qblCallFunction(texture, reply, reply);
    EXPECT_EQ(
        callsStartingWith("IShockwaveFlash::CallFunction").back(),
        "IShockwaveFlash::CallFunction(<invoke name=\"heading\" returntype=\"xml\"><arguments><string>heading"
        "</string></arguments></invoke>)");
}

TEST_F(ScriptBridge, RequestPiecesUseTheAnsiCodePage) {
    int texture = createHost();
    script().callReply = u"<string>x</string>";
    qblCallFunction(texture, "caf\xe9", "\x80");
    std::vector<std::string> calls = callsStartingWith("IShockwaveFlash::CallFunction");
    ASSERT_EQ(calls.size(), 1u);
    // The euro sign (0x80 in Windows-1252) is U+20AC, which the log shows as '?'; e-acute is U+00E9.
    EXPECT_NE(calls[0].find("name=\"caf\xe9\""), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find("<string>?</string>"), std::string::npos) << calls[0];
}

TEST_F(ScriptBridge, SetVariableConvertsAndReports) {
    int texture = createHost();
    EXPECT_EQ(qblSetVariable(texture, "score", "12"), 1);
    EXPECT_EQ(qblSetVariable(texture, nullptr, nullptr), 1);
    script().results["IShockwaveFlash::SetVariable"] = E_FAIL;
    EXPECT_EQ(qblSetVariable(texture, "a", "b"), 0);
    const std::vector<std::string> expected = {"IShockwaveFlash::SetVariable(score=12)",
                                               "IShockwaveFlash::SetVariable(=)",
                                               "IShockwaveFlash::SetVariable(a=b)"};
    EXPECT_EQ(callsStartingWith("IShockwaveFlash::SetVariable"), expected);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text, "ERROR: 80004005 line:594\n");
}

TEST_F(ScriptBridge, SetCallBackInstallsReplacesAndSwitchesOff) {
    int texture = createHost();
    ControlDouble* control = ControlDouble::last();
    int first = 1, second = 2;
    EXPECT_EQ(qblSetCallBack(texture, recordingCallBack, &first), 1);
    EXPECT_EQ(qblSetCallBack(texture, recordingCallBack, &second), 1);
    control->fireFSCommand(u"menu", u"open");
    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gReceived[0].command, "menu");
    EXPECT_EQ(gReceived[0].args, "open");
    EXPECT_EQ(gReceived[0].userData, &second) << "the second call replaced the user pointer";

    EXPECT_EQ(qblSetCallBack(texture, nullptr, &first), 0);
    EXPECT_EQ(control->fireFSCommand(u"menu", u"close"), S_OK);
    EXPECT_EQ(control->fireFlashCall(request("compass", "1")), S_OK);
    EXPECT_EQ(gReceived.size(), 1u) << "no callback: events are dropped";
    EXPECT_TRUE(callsStartingWith("IShockwaveFlash::SetReturnValue").empty())
        << "and a FlashCall gets no result";
}

TEST_F(ScriptBridge, AFlashCallIsAnsweredWithTheCallbackText) {
    int texture = createHost();
    ControlDouble* control = ControlDouble::last();
    int data = 0;
    qblSetCallBack(texture, recordingCallBack, &data);
    struct Case {
        const char* answer;
        const char* element;
    };
    const Case cases[] = {
        {"okidoki", "<string>okidoki</string>"},
        {nullptr, "<string></string>"},
        {"a<b&c", "<string>a<b&c</string>"},  // not escaped
    };
    for (const Case& c : cases) {
        gAnswer = c.answer;
        EXPECT_EQ(control->fireFlashCall(request("compass", "90")), S_OK);
        EXPECT_EQ(narrow(control->returnValue()), c.element);
    }
    ASSERT_EQ(gReceived.size(), 3u);
    EXPECT_EQ(gReceived[0].command, "compass");
    EXPECT_EQ(gReceived[0].args, "90");
    EXPECT_EQ(gReceived[0].userData, &data);
    EXPECT_TRUE(reports().empty());

    script().results["IShockwaveFlash::SetReturnValue"] = E_FAIL;
    EXPECT_EQ(control->fireFlashCall(request("compass", "90")), S_OK) << "still handled";
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text, "ERROR: 80004005 line:320\n");
}

// What the callback receives for requests the scan matches in part, or not at all.
TEST_F(ScriptBridge, TheFlashCallScanHandsOverWhatMatched) {
    ControlDouble* control = recordingHost();
    const std::string longName(300, 'n');
    const std::string longArgument(300, 'a');
    struct Case {
        const char* what;
        std::u16string request;
        std::string name;
        std::string argument;
    };
    const Case cases[] = {
        {"an entity", request("f", "a&lt;b"), "f", "a&lt;b"},
        {"no argument", wide("<invoke name=\"f\" returntype=\"xml\"><arguments></arguments></invoke>"), "f",
         ""},
        {"no arguments element", wide("<invoke name=\"f\" returntype=\"xml\"></invoke>"), "f", ""},
        {"an empty argument", request("f", ""), "f", ""},
        {"a number argument",
         wide("<invoke name=\"f\" returntype=\"xml\"><arguments><number>3</number></arguments></invoke>"),
         "f", ""},
        {"two arguments",
         wide("<invoke name=\"f\" "
              "returntype=\"xml\"><arguments><string>a</string><string>b</string></arguments>"
              "</invoke>"),
         "f", "a"},
        {"blanks where the pattern has them",
         wide("<invoke\n  name=\"f\"returntype=\"xml\"><arguments><string>x y</string></arguments></invoke>"),
         "f", "x y"},
        {"an empty name", request("", "x"), "", ""},
        {"no invoke at all", wide("hello"), "", ""},
        {"an empty request", u"", "", ""},
        {"a character beyond Latin-1", request("f", "\xe9") + u"\u0100", "", ""},
        {"Latin-1 characters", request("caf\xe9", "\xff"), "caf\xe9", "\xff"},
        {"a name of 300 characters", request(longName, "x"), longName.substr(0, 255), "x"},
        {"an argument of 300 characters", request("f", longArgument), "f", longArgument.substr(0, 255)},
        {"a request of more than 1023 characters", request("f", std::string(1100, 'b')), "f",
         std::string(255, 'b')},
    };
    for (const Case& c : cases) {
        gReceived.clear();
        EXPECT_EQ(control->fireFlashCall(c.request), S_OK) << c.what;
        ASSERT_EQ(gReceived.size(), 1u) << c.what;
        EXPECT_EQ(gReceived[0].command, c.name) << c.what;
        EXPECT_EQ(gReceived[0].args, c.argument) << c.what;
    }
}

TEST_F(ScriptBridge, FSCommandNeedsTwoStrings) {
    ControlDouble* control = recordingHost();
    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"menu");
    EXPECT_EQ(control->fire(150, {text}), S_OK);
    EXPECT_EQ(control->fire(150, {number(3), text}), S_OK);
    EXPECT_EQ(control->fire(150, {text, number(3)}), S_OK);
    EXPECT_EQ(control->fire(150, {text, text, text}), S_OK);
    EXPECT_EQ(control->fire(150, {}), S_OK);
    EXPECT_TRUE(gReceived.empty());
    SysFreeString(text.bstrVal);

    control->fireFSCommand(u"brightness", std::u16string(300, u'9'));
    control->fireFSCommand(u"cmd\u0101", u"x");
    ASSERT_EQ(gReceived.size(), 2u);
    EXPECT_EQ(gReceived[0].command, "brightness");
    EXPECT_EQ(gReceived[0].args, std::string(255, '9')) << "cut at 255";
    EXPECT_EQ(gReceived[1].command, "") << "a character beyond Latin-1 empties the text";
    EXPECT_EQ(gReceived[1].args, "x");
    EXPECT_TRUE(callsStartingWith("IShockwaveFlash::SetReturnValue").empty())
        << "an FSCommand gets no answer";
}

TEST_F(ScriptBridge, OtherEventsAreAcknowledgedOrRefused) {
    ControlDouble* control = recordingHost();
    EXPECT_EQ(control->fire(-609, {number(4)}), S_OK);
    EXPECT_EQ(control->fire(1958, {number(4)}), S_OK);
    EXPECT_EQ(control->fire(151, {number(4)}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(control->fire(0, {}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(control->fire(197, {}), S_OK) << "a FlashCall without its argument is an empty request";
    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gReceived[0].command, "");
    EXPECT_TRUE(reports().empty());
}

}  // namespace
