// Loading through the control when the path names no movie file or memory runs out: the control
// answers at once with a reason in the trace log, frees what the failed load made, lets nothing
// be thrown out of its methods or its timer, and plays the next good movie.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "allocation_failure.h"
#include "control_fixture.h"
#include "swfbuild/movie_source.h"

namespace controltest {
namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
using testmovies::Box;
using testmovies::Stage;
const swfbuild::Rgba blue{0, 0, 255, 255};

class Loading : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        ASSERT_EQ(object_->QueryInterface(IID_IFlashPlayerHarness, reinterpret_cast<void**>(&harness_)),
                  S_OK);
        trace_.listen(harness_);
        Win32PumpMessages();  // the layer sets up the thread's message queue before memory fails
    }
    void TearDown() override {
        if (harness_) harness_->Release();
        ControlTest::TearDown();
    }
    HRESULT putMovie(const std::string& path) {
        BSTR p = wide(path);
        HRESULT hr = flash_->put_Movie(p);
        SysFreeString(p);
        return hr;
    }
    // Loads the stream with allocations failing from the given one on, and lets the timer run
    // out of memory too.
    HRESULT loadFailingAfter(const testmovies::Bytes& streamBytes, long after) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, streamBytes.size());
        std::memcpy(GlobalLock(block), streamBytes.data(), streamBytes.size());
        GlobalUnlock(block);
        IStream* stream = nullptr;
        EXPECT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);
        IPersistStreamInit* persist = nullptr;
        EXPECT_EQ(object_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
        HRESULT hr;
        {
            AllocationFailure failure(after);
            hr = persist->Load(stream);
            for (int i = 0; i < 20; ++i) {
                Win32AdvanceClock(10);
                Win32PumpMessages();
            }
        }
        persist->Release();
        stream->Release();
        GlobalFree(block);
        return hr;
    }
    // The blue movie plays: the host went on.
    void expectGoodMovieLoads() {
        ASSERT_EQ(loadMovie(testmovies::stillMovie(Stage{}, {Box{0, 0, 50, 50, blue}})), S_OK);
        advance(200);
        EXPECT_EQ(draw(100, 100)[10 * 100 + 10], kBlue);
    }

    IFlashPlayerHarness* harness_ = nullptr;
    TraceLog trace_;
};

TEST_F(Loading, OnlyRegularFilesAreOpened) {
    ASSERT_EQ(activate(), S_OK);
    const std::string dir = ::testing::TempDir() + "control_loading_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string fifo = dir + "/movie.swf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no writer: opening it to read would wait for one
    struct Case {
        const char* path;
        const char* reason;
    } cases[] = {
        {fifo.c_str(), "a pipe"},
        {"/dev/zero", "a device"},
        {dir.c_str(), "a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        trace_.count = 0;
        EXPECT_EQ(putMovie(c.path), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
        EXPECT_TRUE(trace_.has(c.reason)) << trace_.lines[0];
        expectGoodMovieLoads();
    }
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

void recordDebugText(LPCSTR text, void* lines) {
    static_cast<std::vector<std::string>*>(lines)->push_back(text);
}

// The debug output gets the trace log's lines, the reason behind a failed load with its file name as
// an error, and what the movie does that this player does not as warnings.
TEST_F(Loading, TheDebugOutputTellsTracesFailuresAndWarnings) {
    ASSERT_EQ(activate(), S_OK);
    std::vector<std::string> lines;
    Win32DebugOutputHandler previous = Win32SetDebugOutputHandler(recordDebugText, &lines);
    const std::string missing = ::testing::TempDir() + "no_such_movie.swf";
    EXPECT_EQ(putMovie(missing), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(loadMovie(swfbuild::compileMovie("movie 100 100\nactions\n push \"hello\"\n trace\n push 0, 0, "
                                               "\"Sound\"\n newObject\n push \"start\"\n callMethod\n pop\n "
                                               "stop\nend\n",
                                               {})),
              S_OK);
    Win32SetDebugOutputHandler(previous, nullptr);
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Quorbel: error: Error opening URL '" + missing + "'\n",
                  "Quorbel: trace: hello\n",
                  "Quorbel: warning: Sound.attachSound, start and loadSound: this player plays no sound\n",
              }));
}

// A movie whose first frame builds strings, objects and clips: a load that runs out of memory
// anywhere in it (reading, the first frame's scripts and placements, the timer) must leave no
// exception, no leak (the sanitizer checks at exit) and a control that plays the next movie.
TEST_F(Loading, ALoadThatRunsOutOfMemoryFreesItsMovieAndTheNextOnePlays) {
    ASSERT_EQ(activate(), S_OK);
    const testmovies::Bytes hungry = testmovies::persistStream(swfbuild::compileMovie(
        "movie 100 100 rate 10 version 8\n"
        "shape box\n  fill #ff0000\n  rect 0 0 50 50\nend\n"
        "sprite clip\n  place box depth 1\nend\n"
        "place clip depth 1 name a\n"
        "actions\n"
        "  push \"s\", \"text \"\n  setVariable\n"
        "  push \"o\", 0\n  initObject\n  setVariable\n"
        "  push \"copy\", 5, \"a\"\n  getVariable\n  push \"duplicateMovieClip\"\n  callMethod\n  pop\n"
        "  push \"s\", \"s\"\n  getVariable\n  push \"s\"\n  getVariable\n  add2\n  setVariable\n"
        "  push \"s\"\n  getVariable\n  trace\n"
        "end\n"
        "frame\n",
        swfbuild::CompileOptions{}));
    // Each run fails from a later allocation on, until the load no longer fails.
    int failed = 0;
    for (long after = 0;; after += after < 64 ? 1 : after / 16) {
        SCOPED_TRACE(after);
        HRESULT hr = loadFailingAfter(hungry, after);
        if (hr == S_OK) break;
        ++failed;
        EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == E_FAIL) << std::hex << hr;
        expectGoodMovieLoads();
    }
    EXPECT_GT(failed, 10);
    ASSERT_EQ(loadFromMemory(hungry), S_OK);
    advance(200);
    EXPECT_EQ(draw(100, 100)[10 * 100 + 10], kRed);
}

}  // namespace
}  // namespace controltest
