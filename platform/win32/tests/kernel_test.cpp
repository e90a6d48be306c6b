/*
 * Checks the layer's current directory, last error, message box and debug output. Message boxes
 * and debug text pass through a replaceable handler: installing one returns the one before it, and
 * null brings back the default, which prints to stderr. The handlers used here only record what
 * they get, so a test can compare it afterwards. The directory and the environment belong to the
 * whole process, so the tests that change them put them back or clear them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "win32_host.h"
#include "windows.h"

namespace {

TEST(CurrentDirectory, SizeConventions) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    const DWORD length = static_cast<DWORD>(std::string(cwd).size());

    // The result counts the terminator only when the buffer is too small. For "/tmp", sizes 0 and
    // 4 give 5, while size 5 succeeds and gives 4; a result below the buffer size therefore means
    // success.
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), length + 1);
    std::string exact(length + 1, '#');
    EXPECT_EQ(GetCurrentDirectoryA(length + 1, &exact[0]), length);
    EXPECT_EQ(exact.c_str(), std::string(cwd));
    // One byte short: the size needed, and the buffer untouched.
    std::string shortBuffer(length, '#');
    EXPECT_EQ(GetCurrentDirectoryA(length, &shortBuffer[0]), length + 1);
    EXPECT_EQ(shortBuffer, std::string(length, '#'));
}

TEST(CurrentDirectory, SetFollowsAndReportsFailure) {
    char before[4096];
    ASSERT_EQ(GetCurrentDirectoryA(sizeof(before), before) > 0, true);
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qblcwdXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA(tmpl));
    char now[4096];
    GetCurrentDirectoryA(sizeof(now), now);
    EXPECT_EQ(std::string(now), std::string(tmpl));
    EXPECT_FALSE(SetCurrentDirectoryA("no/such/folder"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(SetCurrentDirectoryA(nullptr));
    // Goes back before the folder is removed, so that later tests do not run in a directory that
    // no longer exists.
    ASSERT_TRUE(SetCurrentDirectoryA(before));
    rmdir(tmpl);
}

TEST(LastError, IsPerThread) {
    SetLastError(1234);
    std::thread([] {
        // A new thread starts at 0 and not at the 1234 of its creator; the 5 set next must not
        // leak back either.
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(5);
    }).join();
    EXPECT_EQ(GetLastError(), 1234u);
}

struct Recorded {
    static inline int calls = 0;
    static inline std::string text, caption;
    // Starts at a value other than MB_OK, which is 0, so a type that was never passed on would
    // show.
    static inline UINT type = 99;
    static int handler(HWND, LPCSTR t, LPCSTR c, UINT ty) {
        ++calls;
        text = t;
        caption = c;
        type = ty;
        // Differs from the IDOK of the default, which proves that the handler's own answer reaches
        // the caller.
        return IDCANCEL;
    }
};

TEST(MessageBox, GoesToTheInstalledHandler) {
    Win32MessageBoxHandler previous = Win32SetMessageBoxHandler(&Recorded::handler);
    EXPECT_EQ(MessageBoxA(nullptr, "ERROR: 80004005 line:79\n", "Quorbel ERROR", MB_OK), IDCANCEL);
    EXPECT_EQ(Recorded::calls, 1);
    EXPECT_EQ(Recorded::text, "ERROR: 80004005 line:79\n");
    EXPECT_EQ(Recorded::caption, "Quorbel ERROR");
    EXPECT_EQ(Recorded::type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(Win32SetMessageBoxHandler(previous), &Recorded::handler);
}

TEST(MessageBox, DefaultPrintsCaptionAndTextAndAnswersOk) {
    Win32SetMessageBoxHandler(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "ERROR: 1 line:80\n", "Quorbel ERROR", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "no line feed", nullptr, MB_OK), IDOK);
    // A line feed is added only where the text lacks one, and a null caption is printed as
    // "Error".
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Quorbel ERROR: ERROR: 1 line:80\nError: no line feed\n");
}

void recordDebugText(LPCSTR text, void* context) { static_cast<std::string*>(context)->append(text); }

TEST(DebugOutput, GoesToTheInstalledHandlerWithItsContext) {
    std::string seen;
    Win32DebugOutputHandler previous = Win32SetDebugOutputHandler(recordDebugText, &seen);
    OutputDebugStringA("Quorbel: warning: one\n");
    // A null text must not reach the handler, which hands its argument straight to append.
    OutputDebugStringA(nullptr);
    OutputDebugStringA("two\n");
    EXPECT_EQ(seen, "Quorbel: warning: one\ntwo\n");
    EXPECT_EQ(Win32SetDebugOutputHandler(previous, nullptr), &recordDebugText);
}

// The default writes to stderr only when QUORBEL_DEBUG_OUTPUT asks, read at each call.
TEST(DebugOutput, DefaultWritesToStderrWhenTheEnvironmentAsks) {
    Win32SetDebugOutputHandler(nullptr, nullptr);
    // Unset, empty and "0" mean off; the other values tried mean on.
    const struct {
        const char* value;  // null: unset
        const char* printed;
    } cases[] = {{nullptr, ""}, {"", ""}, {"0", ""}, {"1", "line\n"}, {"yes", "line\n"}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("QUORBEL_DEBUG_OUTPUT", c.value, 1);
        else
            unsetenv("QUORBEL_DEBUG_OUTPUT");
        testing::internal::CaptureStderr();
        OutputDebugStringA("line\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << (c.value ? c.value : "(unset)");
    }
    unsetenv("QUORBEL_DEBUG_OUTPUT");
}

}  // namespace
