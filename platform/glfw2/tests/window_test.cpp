// The GLFW 2 layer with real X windows: a private Xvfb (unless a display is given), real input
// through xdotool, close requests through the window manager protocol.
#include <GL/glfw.h>
#include <windows.h>

#include "wm_close.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

bool onPath(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool ownDisplay = false;  // the tests run on the Xvfb they started

// Starts Xvfb on a free display for the whole run when DISPLAY is unset.
class XvfbEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (std::getenv("DISPLAY") || !onPath("Xvfb")) return;
        // Xvfb now and then fails to report its display (several servers starting at once on
        // this machine); another try finds the next free one.
        for (int attempt = 0; attempt < 5 && !std::getenv("DISPLAY"); ++attempt) start();
    }
    void start() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // -noreset: a server that resets when a test's window closes refuses the next test.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                   "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) {
            setenv("DISPLAY", (":" + number).c_str(), 1);
            ownDisplay = true;
            return;
        }
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

  private:
    pid_t pid_ = -1;
};

void sh(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// Delivers events for a while, for input that has nothing to wait for.
void swapFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        glfwSwapBuffers();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Delivers events until pred holds or a second has passed.
template <typename Pred>
bool swapUntil(Pred pred) {
    for (int i = 0; i < 100; ++i) {
        glfwSwapBuffers();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::pair<int, int>> keys, buttons, positions;
int closeRequests = 0, closeAnswer = 0;

void GLFWCALL recordKey(int k, int a) { keys.emplace_back(k, a); }
void GLFWCALL recordButton(int b, int a) { buttons.emplace_back(b, a); }
void GLFWCALL recordPos(int x, int y) { positions.emplace_back(x, y); }
int GLFWCALL answerClose() {
    ++closeRequests;
    return closeAnswer;
}

struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Message> messages;
WNDPROC previous = nullptr;
LRESULT CALLBACK recordMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    messages.push_back({m, wp, lp});
    return CallWindowProcA(previous, w, m, wp, lp);
}

BOOL CALLBACK findOwnWindow(HWND w, LPARAM out) {
    if (GetWindowLongPtrA(w, GWLP_HINSTANCE) == reinterpret_cast<LONG_PTR>(GetModuleHandleA(nullptr)) &&
        IsWindowVisible(w)) {
        *reinterpret_cast<HWND*>(out) = w;
        return FALSE;
    }
    return TRUE;
}

// The program's visible window in the Windows layer, its messages recorded in messages.
HWND hookOwnWindow() {
    HWND w = nullptr;
    EnumWindows(findOwnWindow, reinterpret_cast<LPARAM>(&w));
    if (w)
        previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recordMessage)));
    return w;
}

// Asks the window to close the way a window manager does.
void requestClose() {
    FILE* p = popen("xdotool search --name '^GLFW Window$' | head -1", "r");
    ASSERT_NE(p, nullptr);
    unsigned long id = 0;
    const int found = fscanf(p, "%lu", &id);
    pclose(p);
    ASSERT_EQ(found, 1);
    ASSERT_TRUE(sendWindowManagerClose(id));
}

class Glfw2Window : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !onPath("xdotool")) GTEST_SKIP() << "needs an X display and xdotool";
        ASSERT_EQ(glfwInit(), 1);
        sh("xdotool mousemove 100 100");
        ASSERT_EQ(glfwOpenWindow(320, 240, 8, 8, 8, 8, 24, 8, GLFW_WINDOW), 1);
        keys.clear();
        buttons.clear();
        positions.clear();
        messages.clear();
        closeRequests = 0;
        closeAnswer = 0;
        swapFor(200);  // let the window map
    }
    void TearDown() override {
        glfwSetKeyCallback(nullptr);
        glfwSetMouseButtonCallback(nullptr);
        glfwSetMousePosCallback(nullptr);
        glfwSetWindowCloseCallback(nullptr);
        glfwTerminate();
    }
};

}  // namespace

TEST_F(Glfw2Window, OneWindowAtATime) {
    EXPECT_EQ(glfwOpenWindow(320, 240, 8, 8, 8, 8, 24, 8, GLFW_WINDOW), 0);
    glfwCloseWindow();
    EXPECT_EQ(glfwOpenWindow(320, 240, 8, 8, 8, 8, 24, 8, 0x1234), 0);  // not a mode
    EXPECT_EQ(glfwOpenWindow(200, 100, 8, 8, 8, 8, 24, 8, GLFW_WINDOW), 1);
}

TEST_F(Glfw2Window, PositionCallbackReportsAtInstallThenOnlyInsideSwap) {
    glfwSetMousePosCallback(recordPos);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0], std::make_pair(100, 100));
    sh("xdotool mousemove 50 60");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(positions.size(), 1u) << "delivered outside glfwSwapBuffers";
    ASSERT_TRUE(swapUntil([] { return positions.back() == std::make_pair(50, 60); }));
    int x = 0, y = 0;
    glfwGetMousePos(&x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
}

TEST_F(Glfw2Window, KeysArriveWithGlfw2Codes) {
    glfwSetKeyCallback(recordKey);
    // (Right shift: xdotool on Xvfb types it through the left one; the key map test has it.)
    sh("xdotool key a Escape F1 Shift_L F3");
    ASSERT_TRUE(swapUntil([] { return keys.size() >= 10; }));
    const std::vector<std::pair<int, int>> want = {{'A', 1}, {'A', 0}, {257, 1}, {257, 0}, {258, 1},
                                                   {258, 0}, {287, 1}, {287, 0}, {260, 1}, {260, 0}};
    EXPECT_EQ(keys, want);
}

TEST_F(Glfw2Window, KeyRepeatsAreNotReported) {
    glfwSetKeyCallback(recordKey);
    const HWND w = hookOwnWindow();
    ASSERT_NE(w, nullptr);
    sh("xset r rate 100 50");  // the server repeats a held key after 0.1 s, 50 times a second
    sh("xdotool keydown a sleep 0.6 keyup a");
    ASSERT_TRUE(swapUntil([] { return keys.size() >= 2; }));
    swapFor(100);
    const std::vector<std::pair<int, int>> want = {{'A', 1}, {'A', 0}};
    EXPECT_EQ(keys, want) << "GLFW 2 reports no repeats unless GLFW_KEY_REPEAT is enabled";
    int downs = 0, repeats = 0;
    for (const Message& m : messages)
        if (m.message == WM_KEYDOWN) {
            ++downs;
            if (m.lParam & (1L << 30)) ++repeats;
        }
    EXPECT_GT(repeats, 0) << "the Windows layer gets the repeats, as a Windows window does";
    EXPECT_EQ(downs, repeats + 1);
    sh("xset r rate");
}

TEST_F(Glfw2Window, ACallbackThatClosesTheWindowDropsTheRestOfItsEvents) {
    // What F1 does: close and open a window from inside the key callback.
    static bool reopened;
    reopened = false;
    glfwSetKeyCallback([](int key, int action) {
        recordKey(key, action);
        if (reopened) return;
        reopened = true;
        glfwCloseWindow();
        EXPECT_EQ(glfwOpenWindow(320, 240, 8, 8, 8, 8, 24, 8, GLFW_WINDOW), 1);
    });
    sh("xdotool key a key b key c");
    ASSERT_TRUE(swapUntil([] { return !keys.empty(); }));
    swapFor(200);
    const std::vector<std::pair<int, int>> first = {{'A', 1}};
    EXPECT_EQ(keys, first) << "the old window's later events are gone with it";
    sh("xdotool key d");
    ASSERT_TRUE(swapUntil([] { return keys.size() >= 3; }));
    const std::vector<std::pair<int, int>> then = {{'A', 1}, {'D', 1}, {'D', 0}};
    EXPECT_EQ(keys, then) << "the new window's events arrive";
}

TEST_F(Glfw2Window, ButtonsArriveWithTheirNumbers) {
    glfwSetMouseButtonCallback(recordButton);
    sh("xdotool click 1 click 3");
    ASSERT_TRUE(swapUntil([] { return buttons.size() >= 4; }));
    const std::vector<std::pair<int, int>> want = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    EXPECT_EQ(buttons, want);
}

TEST_F(Glfw2Window, CloseCallbackDecidesWhetherTheWindowCloses) {
    glfwSetWindowCloseCallback(answerClose);
    requestClose();
    ASSERT_TRUE(swapUntil([] { return closeRequests == 1; }));
    // Still open: a second window is refused.
    EXPECT_EQ(glfwOpenWindow(320, 240, 8, 8, 8, 8, 24, 8, GLFW_WINDOW), 0);
    closeAnswer = 1;
    requestClose();
    ASSERT_TRUE(swapUntil([] { return closeRequests == 2; }));
    EXPECT_EQ(glfwOpenWindow(320, 240, 8, 8, 8, 8, 24, 8, GLFW_WINDOW), 1);
}

TEST_F(Glfw2Window, DisabledCursorCountsBeyondTheWindow) {
    glfwSetMousePosCallback(recordPos);
    glfwDisable(GLFW_MOUSE_CURSOR);
    swapFor(150);
    for (int i = 0; i < 4; ++i) {
        sh("xdotool mousemove_relative -- 150 0");
        swapFor(150);
    }
    int x = 0, y = 0;
    glfwGetMousePos(&x, &y);
    EXPECT_GT(x, 320) << "positions stop at the window edge";
    glfwEnable(GLFW_MOUSE_CURSOR);
}

TEST_F(Glfw2Window, FullScreenCapturesTheCursorUntilEnabled) {
    GLFWvidmode mode{};
    glfwGetDesktopMode(&mode);
    glfwCloseWindow();
    ASSERT_EQ(glfwOpenWindow(mode.Width, mode.Height, 8, 8, 8, 8, 24, 8, GLFW_FULLSCREEN), 1);
    glfwSetMousePosCallback(recordPos);
    swapFor(200);
    const std::string right = "xdotool mousemove_relative -- " + std::to_string(mode.Width / 2) + " 0";
    auto pushRight = [&] {
        for (int i = 0; i < 4; ++i) {
            sh(right);
            swapFor(150);
        }
        int x = 0, y = 0;
        glfwGetMousePos(&x, &y);
        return x;
    };
    EXPECT_GT(pushRight(), mode.Width) << "GLFW 2 opens a full-screen window with the cursor disabled";
    glfwEnable(GLFW_MOUSE_CURSOR);
    swapFor(150);
    EXPECT_LT(pushRight(), mode.Width) << "enabled again, the cursor stops at the screen's edge";
}

TEST_F(Glfw2Window, DesktopModeTimeAndSleep) {
    GLFWvidmode mode{};
    glfwGetDesktopMode(&mode);
    if (!ownDisplay) {
        EXPECT_GT(mode.Width, 0);
        EXPECT_GT(mode.Height, 0);
    } else {
        EXPECT_EQ(mode.Width, 1024);  // the private Xvfb's screen
        EXPECT_EQ(mode.Height, 768);
    }
    EXPECT_EQ(mode.RedBits, 8);
    EXPECT_EQ(mode.GreenBits, 8);
    EXPECT_EQ(mode.BlueBits, 8);
    const double before = glfwGetTime();
    glfwSleep(0.05);
    const double slept = glfwGetTime() - before;
    EXPECT_GE(slept, 0.05);
    EXPECT_LT(slept, 1.0);
}

TEST_F(Glfw2Window, IsTheProgramsWindowInTheWindowsLayer) {
    const HWND w = hookOwnWindow();
    ASSERT_NE(w, nullptr);
    sh("xdotool mousemove 30 40 click 1 key w");
    auto seen = [](UINT m) {
        for (const Message& x : messages)
            if (x.message == m) return true;
        return false;
    };
    ASSERT_TRUE(swapUntil([&] { return seen(WM_LBUTTONUP) && seen(WM_KEYUP); }));
    for (const Message& m : messages) {
        if (m.message == WM_LBUTTONDOWN) {
            EXPECT_EQ(m.lParam, 0x0028001E);
            EXPECT_EQ(m.wParam, static_cast<WPARAM>(MK_LBUTTON));
        }
        if (m.message == WM_KEYDOWN) {
            EXPECT_EQ(m.wParam, static_cast<WPARAM>('W'));
        }
    }
    EXPECT_TRUE(seen(WM_MOUSEMOVE));
    EXPECT_TRUE(seen(WM_CHAR));
    glfwCloseWindow();
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(Glfw2Window, AProgramThatExitsWithItsWindowOpenEndsCleanly) {
    // As when the X server goes away and Xlib ends the program: no glfwTerminate, timers still set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetTimer(nullptr, 0, 1000, [](HWND, UINT, UINT_PTR, DWORD) {});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Glfw2Window, SwapRunsTheWindowsLayersTimers) {
    static int fired;
    fired = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { ++fired; });
    ASSERT_NE(timer, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fired, 0) << "timers run only when messages are pumped";
    EXPECT_TRUE(swapUntil([] { return fired >= 2; }));
    KillTimer(nullptr, timer);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
    return RUN_ALL_TESTS();
}
