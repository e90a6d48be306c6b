// Input forwarding: the mouse calls with their button guard and packing, window messages, a subclassed
// application window, and finding the application's window.
#include "quorbel.h"
#include "test_support.h"

using namespace qbltest;

namespace {

const char kMessages[] = "IOleInPlaceObjectWindowless::OnWindowMessage";

std::string message(UINT msg, WPARAM wParam, unsigned long long lParam) {
    char text[128];
    std::snprintf(text, sizeof text, "%s(0x%x,0x%llx,0x%llx)", kMessages, msg,
                  static_cast<unsigned long long>(wParam), lParam);
    return text;
}

class InputForwarding : public LibraryTest {
  protected:
    std::vector<std::string> messages() { return callsStartingWith(kMessages); }
};

TEST_F(InputForwarding, TheButtonGuardSendsOnePressAndOneRelease) {
    int texture = createHost();
    EXPECT_EQ(qblSendMouseUp(texture), 0) << "a release without a press";
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(qblSendMouseMove(texture, 10, 20), 1);
    EXPECT_EQ(qblSendMouseDown(texture), 1);
    EXPECT_EQ(qblSendMouseDown(texture), 0) << "already down: nothing sent";
    EXPECT_EQ(qblSendMouseMove(texture, 11, 21), 1);
    EXPECT_EQ(qblSendMouseUp(texture), 1);
    EXPECT_EQ(qblSendMouseUp(texture), 0);
    EXPECT_EQ(qblSendMouseMove(texture, 12, 22), 1);
    const std::vector<std::string> expected = {
        message(WM_MOUSEMOVE, 0, 0x0014000A), message(WM_LBUTTONDOWN, 1, 0x0014000A),
        message(WM_MOUSEMOVE, 1, 0x0015000B), message(WM_LBUTTONUP, 0, 0x0015000B),
        message(WM_MOUSEMOVE, 0, 0x0016000C),
    };
    EXPECT_EQ(messages(), expected);
    EXPECT_TRUE(reports().empty());
}

TEST_F(InputForwarding, CoordinatesKeepTheirLowSixteenBits) {
    int texture = createHost();
    qblSendMouseMove(texture, -1, 70000);
    qblSendMouseMove(texture, 65536 + 5, -2);
    qblSendMouseDown(texture);
    const std::vector<std::string> expected = {message(WM_MOUSEMOVE, 0, 0x1170FFFF),
                                               message(WM_MOUSEMOVE, 0, 0xFFFE0005),
                                               message(WM_LBUTTONDOWN, 1, 0xFFFE0005)};
    EXPECT_EQ(messages(), expected);
}

TEST_F(InputForwarding, SendMessagePassesEverythingAndTouchesNoButtonState) {
    int texture = createHost();
    script().messageResult = 42;
    EXPECT_EQ(qblSendMessage(texture, WM_LBUTTONDOWN, 7, 0x12345678), 42);
    EXPECT_EQ(messages(), std::vector<std::string>{message(WM_LBUTTONDOWN, 7, 0x12345678)});
    script().messageResult = 0;
    EXPECT_EQ(qblSendMouseUp(texture), 0) << "qblSendMessage did not press the button";
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_TRUE(reports().empty());
}

TEST_F(InputForwarding, ResultsAndReports) {
    int texture = createHost();
    script().messageResult = 1;  // the control handled the message with a non-zero result
    EXPECT_EQ(qblSendMouseMove(texture, 1, 1), 0);
    EXPECT_EQ(qblSendMouseDown(texture), 0);
    EXPECT_EQ(qblSendMouseUp(texture), 0);
    EXPECT_TRUE(reports().empty());

    script().messageResult = 0;
    script().writeMessageResult = false;  // a failing control leaves the result alone: it counts as 0
    script().results[kMessages] = E_FAIL;
    EXPECT_EQ(qblSendMouseMove(texture, 1, 1), 1);
    EXPECT_EQ(qblSendMouseDown(texture), 1);
    EXPECT_EQ(qblSendMouseUp(texture), 1);
    EXPECT_EQ(qblSendMessage(texture, WM_USER, 0, 0), 0);
    script().results[kMessages] = S_FALSE;
    EXPECT_EQ(qblSendMessage(texture, WM_USER, 0, 0), 0);
    std::vector<std::string> texts;
    for (const Report& report : reports()) texts.push_back(report.text);
    const std::vector<std::string> expected = {"ERROR: 80004005 line:508\n", "ERROR: 80004005 line:524\n",
                                               "ERROR: 80004005 line:499\n", "ERROR: 1 line:499\n"};
    EXPECT_EQ(texts, expected) << "the press reports nothing";
}

// ---- Subclassed windows ----

struct WindowRecord {
    std::vector<UINT> messages;
};
WindowRecord gWindowRecord;

LRESULT CALLBACK applicationWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    gWindowRecord.messages.push_back(msg);
    if (msg == WM_USER + 1) return 77;
    return DefWindowProcA(window, msg, wParam, lParam);
}

class WindowForwarding : public InputForwarding {
  protected:
    void SetUp() override {
        InputForwarding::SetUp();
        gWindowRecord = WindowRecord{};
        static bool registered = false;
        if (!registered) {
            WNDCLASSA windowClass{};
            windowClass.lpfnWndProc = &applicationWindowProc;
            windowClass.hInstance = GetModuleHandleA(nullptr);
            windowClass.lpszClassName = "QuorbelTestWindow";
            ASSERT_NE(RegisterClassA(&windowClass), 0);
            registered = true;
        }
    }
    void TearDown() override {
        script().reset();  // the destruction messages must not reach the test's hooks
        for (HWND window : windows_)
            if (IsWindow(window)) DestroyWindow(window);
        InputForwarding::TearDown();
    }
    HWND makeWindow(bool visible = true, HINSTANCE instance = GetModuleHandleA(nullptr)) {
        HWND window = CreateWindowExA(0, "QuorbelTestWindow", "test", visible ? WS_VISIBLE : 0, 0, 0, 100,
                                      100, nullptr, nullptr, instance, nullptr);
        windows_.push_back(window);
        return window;
    }
    std::vector<HWND> windows_;
};

TEST_F(WindowForwarding, MessagesReachTheControlFirstAndTheWindowSecond) {
    int texture = createHost();
    HWND window = makeWindow();
    ASSERT_NE(window, nullptr);
    SetWindowLongPtrA(window, GWLP_USERDATA, 0x1234);
    EXPECT_EQ(qblForwardWindowEvents(texture, window), 1);
    EXPECT_NE(GetWindowLongPtrA(window, GWLP_USERDATA), 0x1234) << "the slot is taken over";
    callLog().clear();
    gWindowRecord.messages.clear();
    script().messageResult = 5;
    script().onWindowMessage = [](ControlDouble&, UINT msg) {
        EXPECT_TRUE(gWindowRecord.messages.empty() || gWindowRecord.messages.back() != msg)
            << "the control gets each message before the window";
    };
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 2, 3), 77) << "the window's own answer";
    EXPECT_EQ(messages(), std::vector<std::string>{message(WM_USER + 1, 2, 3)});
    EXPECT_EQ(gWindowRecord.messages, std::vector<UINT>{WM_USER + 1});

    // Its destruction messages go both ways too.
    callLog().clear();
    gWindowRecord.messages.clear();
    DestroyWindow(window);
    EXPECT_EQ(messages(), (std::vector<std::string>{message(WM_DESTROY, 0, 0), message(WM_NCDESTROY, 0, 0)}));
    EXPECT_EQ(gWindowRecord.messages, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_TRUE(reports().empty()) << "forwarded messages report nothing";
}

TEST_F(WindowForwarding, RemovingTheHostGivesTheWindowBack) {
    int texture = createHost();
    HWND window = makeWindow();
    const LONG_PTR procedure = GetWindowLongPtrA(window, GWLP_WNDPROC);
    SetWindowLongPtrA(window, GWLP_USERDATA, 0x1234);
    qblForwardWindowEvents(texture, window);
    ASSERT_EQ(qblRemoveTexture(texture), 1);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), procedure);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 0x1234);
    callLog().clear();
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 0, 0), 77);
    EXPECT_TRUE(messages().empty());
}

// The application subclasses the window again on top of the forwarding: removing the host cannot give
// the window its procedure back, and the messages that still pass through must not reach the freed host.
WNDPROC gBelowApplicationProc = nullptr;
LRESULT CALLBACK subclassOnTop(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcA(gBelowApplicationProc, window, msg, wParam, lParam);
}

TEST_F(WindowForwarding, AWindowSubclassedAgainOnTopOutlivesItsHost) {
    int texture = createHost();
    HWND window = makeWindow();
    qblForwardWindowEvents(texture, window);
    gBelowApplicationProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&subclassOnTop)));
    ASSERT_EQ(qblRemoveTexture(texture), 1);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&subclassOnTop));
    callLog().clear();
    gWindowRecord.messages.clear();
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 0, 0), 77)
        << "the chain still ends in the window's procedure";
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(gWindowRecord.messages, std::vector<UINT>{WM_USER + 1});
    EXPECT_EQ(qblForwardWindowEvents(createHost(), window), 1);
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 0, 0), 77);
    EXPECT_TRUE(messages().empty()) << "a window still in the chain is not forwarded twice";
    DestroyWindow(window);
}

TEST_F(WindowForwarding, AWindowForwardsToOneHostOnly) {
    int first = createHost();
    ControlDouble* firstControl = ControlDouble::last();
    int second = createHost();
    HWND window = makeWindow();
    EXPECT_EQ(qblForwardWindowEvents(first, window), 1);
    EXPECT_EQ(qblForwardWindowEvents(second, window), 1) << "refused, still 1";
    EXPECT_EQ(qblForwardWindowEvents(first, window), 1) << "the same host again: refused as well";
    int reached = 0;
    script().onWindowMessage = [&](ControlDouble& control, UINT) {
        EXPECT_EQ(&control, firstControl);
        ++reached;
    };
    callLog().clear();
    gWindowRecord.messages.clear();
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 0, 0), 77);
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(gWindowRecord.messages.size(), 1u) << "no loop through the forwarding procedure";
    EXPECT_EQ(qblForwardWindowEvents(first, nullptr), 1) << "not a window: nothing done";
}

// The movie answers a forwarded message with an event whose callback removes the movie: the window's own
// procedure still answers that message, and the window is given back once the host is gone.
int gForwardedTexture = 0;
const char* removeForwardedHost(const char*, const char*, void*) {
    qblRemoveTexture(gForwardedTexture);
    return "";
}

TEST_F(WindowForwarding, ACallbackRemovesTheHostDuringAForwardedMessage) {
    gForwardedTexture = createHost();
    HWND window = makeWindow();
    const LONG_PTR procedure = GetWindowLongPtrA(window, GWLP_WNDPROC);
    qblForwardWindowEvents(gForwardedTexture, window);
    qblSetCallBack(gForwardedTexture, removeForwardedHost, nullptr);
    script().onWindowMessage = [](ControlDouble& control, UINT msg) {
        if (msg == WM_USER + 1) control.fireFSCommand(u"quit", u"");
    };
    gWindowRecord.messages.clear();
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 0, 0), 77);
    EXPECT_EQ(gWindowRecord.messages, std::vector<UINT>{WM_USER + 1});
    EXPECT_EQ(qblGetQuorbel(gForwardedTexture), nullptr);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), procedure);
    callLog().clear();
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 0, 0), 77);
    EXPECT_TRUE(messages().empty());
}

TEST_F(WindowForwarding, AControlThatThrowsStillLetsTheWindowAnswer) {
    int texture = createHost();
    HWND window = makeWindow();
    qblForwardWindowEvents(texture, window);
    script().throwing.insert(kMessages);
    gWindowRecord.messages.clear();
    LRESULT answer = 0;
    EXPECT_NO_THROW(answer = SendMessageA(window, WM_USER + 1, 0, 0));
    EXPECT_EQ(answer, 77);
    EXPECT_EQ(gWindowRecord.messages, std::vector<UINT>{WM_USER + 1});
}

TEST_F(WindowForwarding, OneHostForwardsSeveralWindows) {
    int texture = createHost();
    HWND a = makeWindow();
    HWND b = makeWindow();
    qblForwardWindowEvents(texture, a);
    qblForwardWindowEvents(texture, b);
    EXPECT_EQ(SendMessageA(a, WM_USER + 1, 0, 0), 77);
    EXPECT_EQ(SendMessageA(b, WM_USER + 1, 0, 0), 77);
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(WindowForwarding, GetAppWindowFindsTheFirstVisibleWindowOfTheProgram) {
    EXPECT_EQ(qblGetAppWindow(), nullptr) << "no window at all";
    makeWindow(false);
    makeWindow(true, reinterpret_cast<HINSTANCE>(0x4000));
    EXPECT_EQ(qblGetAppWindow(), nullptr) << "hidden, or of another instance";
    HWND first = makeWindow(true);
    makeWindow(true);
    EXPECT_EQ(qblGetAppWindow(), first);
}

}  // namespace
