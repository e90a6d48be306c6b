/*
 * Checks window classes, windows, enumeration and module handles: which messages a procedure gets
 * and in what order, and what calls return when they fail. The window procedures append what they
 * receive to the global list seen, and the tests compare it with the expected order. The fixture
 * registers one class, make() creates windows of it and remembers them, and the tear-down destroys
 * those still alive before it unregisters the class. Tests that need a procedure of another kind
 * register a class of their own and have to remove it themselves.
 */
#include <dlfcn.h>

#include <cstring>

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

struct Seen {
    HWND window;
    UINT message;
    // Tells which procedure noted the message, since one sent to a subclassed window is noted
    // twice.
    std::string by;
};
std::vector<Seen> seen;

LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    seen.push_back({window, message, "class"});
    // Returned without asking DefWindowProcA, so the 42 shows that this procedure's answer came
    // back to the sender.
    if (message == WM_USER) return 42;
    return DefWindowProcA(window, message, wParam, lParam);
}

// Where subclassProc passes its messages on to. It has to be set before the first message reaches
// that procedure.
WNDPROC subclassedFrom = nullptr;
LRESULT CALLBACK subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    seen.push_back({window, message, "subclass"});
    return CallWindowProcA(subclassedFrom, window, message, wParam, lParam);
}

class Windows : public ::testing::Test {
  protected:
    void SetUp() override {
        seen.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = "QuorbelTestWindow";
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    void TearDown() override {
        for (HWND w : created_) {
            // Asked afresh for each window, because destroying a parent has already destroyed its
            // children.
            if (IsWindow(w)) DestroyWindow(w);
        }
        // Succeeds only when no window of the class is left, so it also catches a test that leaks
        // one.
        EXPECT_TRUE(UnregisterClassA("QuorbelTestWindow", nullptr));
    }
    HWND make(DWORD style = 0, HWND parent = nullptr, HINSTANCE instance = nullptr, void* param = nullptr) {
        HWND w = CreateWindowExA(0, "QuorbelTestWindow", "test", style, 0, 0, 64, 48, parent, nullptr,
                                 instance, param);
        created_.push_back(w);
        return w;
    }
    // Compares handles only and never calls into the window, so it works for windows that are
    // already destroyed.
    std::vector<UINT> messagesOf(HWND w, const std::string& by = "class") {
        std::vector<UINT> out;
        for (const Seen& s : seen) {
            if (s.window == w && s.by == by) out.push_back(s.message);
        }
        return out;
    }
    std::vector<HWND> created_;
};

TEST_F(Windows, CreationSendsNcCreateThenCreateWithTheParameters) {
    // Static, because the procedure below must be a lambda without captures to convert to a
    // function pointer, and such a lambda can still reach statics.
    static void* paramSeen = nullptr;
    static HINSTANCE instanceSeen = nullptr;
    WNDCLASSA wc{};
    wc.lpszClassName = "QuorbelCreateProbe";
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_CREATE) {
            // The structure is read while the message is being handled and its values copied out,
            // as the pointer is good only for that long.
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
            paramSeen = cs->lpCreateParams;
            instanceSeen = cs->hInstance;
        }
        seen.push_back({w, m, "class"});
        return DefWindowProcA(w, m, wp, lp);
    };
    ASSERT_NE(RegisterClassA(&wc), 0);
    int marker;
    HINSTANCE self = GetModuleHandleA(nullptr);
    HWND w =
        CreateWindowExA(0, "quorbelcreateprobe", "", WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr, self, &marker);
    ASSERT_NE(w, nullptr);  // class names ignore case
    // WM_SHOWWINDOW comes because the window is created with WS_VISIBLE.
    EXPECT_EQ(messagesOf(w), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SHOWWINDOW}));
    EXPECT_EQ(paramSeen, &marker);
    EXPECT_EQ(instanceSeen, self);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_HINSTANCE), reinterpret_cast<LONG_PTR>(self));
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_FALSE(UnregisterClassA("QuorbelCreateProbe", nullptr));  // it still has a window
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassA("QuorbelCreateProbe", nullptr));
}

TEST_F(Windows, ClassRegistrationRules) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingProc;
    // The fixture's class name in other letter case: it counts as the same name, so registering it
    // fails.
    wc.lpszClassName = "QUORBELTESTWINDOW";
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    // This name is free, so the refusal can only come from the null procedure.
    wc.lpfnWndProc = nullptr;
    wc.lpszClassName = "Other";
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST_F(Windows, VisibilityFollowsShowWindowAndTheParent) {
    HWND parent = make();
    HWND child = make(WS_VISIBLE, parent);
    EXPECT_FALSE(IsWindowVisible(parent));
    EXPECT_FALSE(IsWindowVisible(child));  // a visible child of a hidden parent is not seen
    // ShowWindow returns whether the window was visible before the call, not whether it worked:
    // false from hidden, then true for showing it again and true for hiding it.
    EXPECT_FALSE(ShowWindow(parent, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowWindow(parent, SW_SHOW));
    EXPECT_TRUE(ShowWindow(parent, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(parent));
}

TEST_F(Windows, SubclassSeesEveryMessageFirstAndThePreviousResultComesBack) {
    HWND w = make();
    subclassedFrom = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&subclassProc)));
    EXPECT_EQ(subclassedFrom, &recordingProc);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&subclassProc));
    seen.clear();
    // The subclass sees the message first and passes it on to the class procedure, whose 42
    // travels back through both.
    EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), 42);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].by, "subclass");
    EXPECT_EQ(seen[1].by, "class");

    // Destruction messages reach the procedure the window has at that time.
    seen.clear();
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_EQ(messagesOf(w, "subclass"), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(messagesOf(w, "class"), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(Windows, UserDataHoldsAPointer) {
    HWND w = make();
    // Needs more than 32 bits. Cut to 32 it would come back as 0x12345678, and the next exchange
    // would show it.
    const LONG_PTR pointer = static_cast<LONG_PTR>(0x7FFF12345678LL);
    EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, pointer), 0);
    EXPECT_EQ(GetLastError(), 0u);  // a previous value of 0 is no failure
    EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, 5), pointer);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 5);
    // The 0 could also be a stored value, so only the error code tells that the index was refused.
    EXPECT_EQ(GetWindowLongPtrA(w, -16), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
}

TEST_F(Windows, DeadHandlesFailCleanly) {
    HWND w = make();
    ASSERT_TRUE(DestroyWindow(w));
    HWND fake = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
    // One handle was valid once, the other never was. Both must be looked up and not followed as
    // pointers.
    for (HWND bad : {w, fake}) {
        EXPECT_FALSE(IsWindow(bad));
        EXPECT_FALSE(DestroyWindow(bad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_EQ(SendMessageA(bad, WM_USER, 0, 0), 0);
        EXPECT_EQ(GetWindowLongPtrA(bad, GWLP_USERDATA), 0);
        EXPECT_EQ(SetWindowLongPtrA(bad, GWLP_USERDATA, 1), 0);
        EXPECT_FALSE(ShowWindow(bad, SW_SHOW));
        EXPECT_FALSE(IsWindowVisible(bad));
        EXPECT_FALSE(PostMessageA(bad, WM_USER, 0, 0));
        EXPECT_EQ(SetTimer(bad, 1, 10, nullptr), 0u);
    }
    EXPECT_NE(make(), w);  // handles are not reused
}

TEST_F(Windows, CloseThroughDefWindowProcDestroysParentAndChildren) {
    HWND parent = make();
    HWND child = make(0, parent);
    // Drops the creation messages, so that the order below holds only what WM_CLOSE sets off.
    seen.clear();
    SendMessageA(parent, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    std::vector<std::pair<HWND, UINT>> order;
    order.reserve(seen.size());
    for (const Seen& s : seen) order.push_back({s.window, s.message});
    // The parent hears WM_DESTROY while its child still exists, and WM_NCDESTROY only after the
    // child is completely gone.
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{parent, WM_CLOSE},
                                                         {parent, WM_DESTROY},
                                                         {child, WM_DESTROY},
                                                         {child, WM_NCDESTROY},
                                                         {parent, WM_NCDESTROY}}));
}

TEST_F(Windows, FailedCreationLeavesNoWindow) {
    WNDCLASSA wc{};
    wc.lpszClassName = "QuorbelRefusing";
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        seen.push_back({w, m, "class"});
        // An answer of -1 to WM_CREATE refuses the window. It is then destroyed with the usual two
        // messages and never shown, despite WS_VISIBLE.
        if (m == WM_CREATE) return -1;
        return DefWindowProcA(w, m, wp, lp);
    };
    ASSERT_NE(RegisterClassA(&wc), 0);
    seen.clear();
    EXPECT_EQ(
        CreateWindowExA(0, "QuorbelRefusing", "", WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    ASSERT_FALSE(seen.empty());
    // CreateWindowExA returned null, so the handle is known only from the messages noted.
    EXPECT_FALSE(IsWindow(seen[0].window));
    EXPECT_EQ(messagesOf(seen[0].window),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));

    // A procedure that destroys its window while it is being created.
    wc.lpszClassName = "QuorbelSelfDestroying";
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        // The procedure then goes on to DefWindowProcA and does not answer -1 itself, so creation
        // has to notice that the window died during the message.
        if (m == WM_CREATE) DestroyWindow(w);
        return DefWindowProcA(w, m, wp, lp);
    };
    ASSERT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(
        CreateWindowExA(0, "QuorbelSelfDestroying", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_TRUE(UnregisterClassA("QuorbelRefusing", nullptr));
    EXPECT_TRUE(UnregisterClassA("QuorbelSelfDestroying", nullptr));
}

struct Enumeration {
    std::vector<HWND> visited;
    // Far above the number of windows in the tests, so an enumeration runs to its end unless a
    // test lowers it.
    size_t stopAfter = 100;
    HWND destroyOnVisit = nullptr;
    HWND victim = nullptr;
};

BOOL CALLBACK collect(HWND window, LPARAM param) {
    auto* e = reinterpret_cast<Enumeration*>(param);
    e->visited.push_back(window);
    if (window == e->destroyOnVisit) DestroyWindow(e->victim);
    // False ends the enumeration. With stopAfter 2, the first visit gives 1 < 2 and goes on, the
    // second 2 < 2 and stops.
    return e->visited.size() < e->stopAfter;
}

TEST_F(Windows, EnumWindowsWalksTopLevelWindowsInCreationOrder) {
    HWND a = make();
    HWND b = make(WS_VISIBLE);
    make(0, b);  // a child: not enumerated
    HWND c = make();
    Enumeration all;
    EXPECT_TRUE(EnumWindows(collect, reinterpret_cast<LPARAM>(&all)));
    // Hidden windows are listed too, as a and c are. The exact match relies on earlier tests
    // having left no top-level window behind.
    EXPECT_EQ(all.visited, (std::vector<HWND>{a, b, c}));

    Enumeration firstTwo;
    firstTwo.stopAfter = 2;
    EXPECT_FALSE(EnumWindows(collect, reinterpret_cast<LPARAM>(&firstTwo)));
    EXPECT_EQ(firstTwo.visited, (std::vector<HWND>{a, b}));

    // A window destroyed by the callback is not visited afterwards.
    Enumeration destroying;
    // The first visit, to a, destroys b, which was next in line; the walk must skip it and still
    // reach c.
    destroying.destroyOnVisit = a;
    destroying.victim = b;
    EXPECT_TRUE(EnumWindows(collect, reinterpret_cast<LPARAM>(&destroying)));
    EXPECT_EQ(destroying.visited, (std::vector<HWND>{a, c}));
    EXPECT_FALSE(EnumWindows(nullptr, 0));
}

TEST(Modules, ProgramHandleIsStableAndNamedModulesMustBeLoaded) {
    HMODULE self = GetModuleHandleA(nullptr);
    EXPECT_NE(self, nullptr);
    EXPECT_EQ(GetModuleHandleA(nullptr), self);
    EXPECT_EQ(GetModuleHandleA("libnot-loaded-anywhere.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    Dl_info info{};  // the layer's file as the loader knows it (its name carries the ABI version)
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&GetModuleHandleA), &info), 0);
    // The loader reports a path, but the lookup is tried with the bare file name; without a slash
    // the whole string already is that name.
    const char* slash = std::strrchr(info.dli_fname, '/');
    HMODULE layer = GetModuleHandleA(slash ? slash + 1 : info.dli_fname);
    EXPECT_NE(layer, nullptr);
    // The layer is a library of its own, so its handle must not be that of the program.
    EXPECT_NE(layer, self);
}

}  // namespace
