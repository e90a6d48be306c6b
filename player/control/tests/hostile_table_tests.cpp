// The hostile movies (player/tests/hostile_movies.h) through the control, one row a kind: each
// step of a run (the load, every frame) must end within the script timeout plus a second, the
// run must grow the process by no more than the movie memory budget and a margin, leave its line
// in the trace log, and leave a control that plays a good movie afterwards. Each row runs in a
// child process watched from here, so that a limit that does not hold fails its row instead of
// taking the machine's memory or time.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "allocation_failure.h"
#include "control_fixture.h"
#include "hostile_movies.h"
#include "swfbuild/movie_source.h"

// The sanitizer keeps freed memory for a while to catch late uses; little of it, so that the
// growth measured is the movie's.
// NOLINTNEXTLINE(readability-identifier-naming): the sanitizer runtime looks this name up
extern "C" const char* __asan_default_options();
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

namespace controltest {
namespace {

using testmovies::Box;
using testmovies::Stage;

constexpr uint32_t kBlue = 0xFF0000FF;
// The budget of every player in this program (QUORBEL_MOVIE_MEMORY_MB), and what the process may
// grow by beyond it: the sanitizers' red zones and shadow, the decoders' and canvas' buffers.
constexpr long kBudgetMb = 64;
constexpr long kMarginMb = 128;
// A row whose child lives longer than this, or grows past the kill line, is stopped.
constexpr int kWatchSeconds = hostile::kScriptTimeoutSeconds + 20;
constexpr long kKillLineMb = 2048;

long statusKb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
    return 0;
}

// What a child tells of its row.
struct Outcome {
    double seconds = 0;  // the longest step
    long growthKb = 0;
    bool traced = false;
    bool goodMovieDrawn = false;
    char firstLine[200] = {};
};

class HostileTable : public ControlTest {
  protected:
    void SetUp() override {
        setenv("QUORBEL_MOVIE_MEMORY_MB", std::to_string(kBudgetMb).c_str(), 1);
        ControlTest::SetUp();
        ASSERT_EQ(object_->QueryInterface(IID_IFlashPlayerHarness, reinterpret_cast<void**>(&harness_)),
                  S_OK);
        trace_.listen(harness_);
        Win32PumpMessages();
        ASSERT_EQ(activate(), S_OK);
    }
    void TearDown() override {
        if (harness_) harness_->Release();
        ControlTest::TearDown();
        unsetenv("QUORBEL_MOVIE_MEMORY_MB");
    }

    // In the child: the row's load and three frames, timed and measured, then a good movie.
    Outcome play(const std::function<void()>& load, const std::vector<std::string>& lines) {
        Outcome o;
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
        const long before = statusKb(getpid(), "VmRSS:");
        trace_.count = 0;
        // The script limit holds per frame, so each step (the load, then each frame with its
        // drawing) is timed on its own and the longest one reported.
        auto timed = [&o](const std::function<void()>& step) {
            const auto start = std::chrono::steady_clock::now();
            step();
            o.seconds = std::max(
                o.seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        };
        timed(load);
        for (int frame = 0; frame < 3; ++frame)
            timed([this] {
                advance(100);
                draw(100, 100);
            });
        o.growthKb = statusKb(getpid(), "VmHWM:") - before;
        for (const std::string& l : lines)
            if (trace_.has(l.c_str())) o.traced = true;
        std::snprintf(o.firstLine, sizeof o.firstLine, "%s", trace_.lines[0]);
        loadMovie(testmovies::stillMovie(Stage{}, {Box{0, 0, 50, 50, {0, 0, 255, 255}}}));
        advance(200);
        o.goodMovieDrawn = draw(100, 100)[10 * 100 + 10] == kBlue;
        return o;
    }

    // Runs the row in a child process and checks what it tells.
    void row(const char* name, const std::function<void()>& load, const std::vector<std::string>& lines) {
        SCOPED_TRACE(name);
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(channel[0]);
            Outcome o = play(load, lines);
            ssize_t written = write(channel[1], &o, sizeof o);
            _exit(written == static_cast<ssize_t>(sizeof o) ? 0 : 1);
        }
        close(channel[1]);
        const auto start = std::chrono::steady_clock::now();
        int status = 0;
        bool stopped = false;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(kWatchSeconds) ||
                statusKb(child, "VmRSS:") > kKillLineMb * 1024) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                stopped = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Outcome o;
        const bool told = read(channel[0], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
        close(channel[0]);
        ASSERT_FALSE(stopped) << "stopped after " << kWatchSeconds << " s or past " << kKillLineMb << " MiB";
        ASSERT_TRUE(told && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child crashed";
        EXPECT_LE(o.seconds, hostile::kScriptTimeoutSeconds + 1.0);
        EXPECT_LE(o.growthKb, (kBudgetMb + kMarginMb) * 1024);
        EXPECT_TRUE(o.traced) << "first line: " << o.firstLine;
        EXPECT_TRUE(o.goodMovieDrawn);
        std::printf("%-24s %6.2f s %8ld KiB  %s\n", name, o.seconds, o.growthKb, o.firstLine);
    }

    IFlashPlayerHarness* harness_ = nullptr;
    TraceLog trace_;
};

TEST_F(HostileTable, EveryKindEndsInTimeWithinItsBudgetAndTheControlGoesOn) {
    // The lines a limit leaves in the trace log, by what it limits; "done" is the movie's own
    // last line, for kinds that must simply be fast.
    const std::string time = "ran for more than", depth = "went deeper than", nesting = "nest at most",
                      placement = "placement", budget = "memory budget", text = "text of more than",
                      loadError = "Error loading the movie", done = "done";
    std::map<std::string, std::vector<std::string>> expected = {
        {"recursion_through_call", {depth}},
        {"nesting_by_script", {nesting}},
        {"placement_growth", {placement, nesting}},
        {"many_children", {time, budget}},
        {"long_target_paths", {done, nesting}},
        {"unclosed_html", {done}},
        {"big_font", {done}},
        {"long_strings_in_loops", {time, budget, text}},
        {"constant_pools", {time}},
        {"many_strings", {time, budget, text}},
        {"many_properties", {time, budget}},
        {"big_text", {budget, text}},
        {"big_bitmaps", {budget}},
        {"jpeg_bomb", {"JPEG"}},
        {"inflation_bomb", {done}},
        {"movie_bomb", {loadError}},
    };
    const std::vector<hostile::Movie> movies = hostile::movies();
    for (const hostile::Movie& m : movies) {
        auto lines = expected.find(m.name);
        ASSERT_NE(lines, expected.end()) << m.name << " has no row";
        const testmovies::Bytes stream = testmovies::persistStream(m.bytes);
        row(
            m.name.c_str(), [&] { loadFromMemory(stream); }, lines->second);
    }

    // A load that runs out of memory part of the way through.
    const testmovies::Bytes growing =
        testmovies::persistStream(std::find_if(movies.begin(), movies.end(), [](const hostile::Movie& m) {
                                      return m.name == "placement_growth";
                                  })->bytes);
    row("failed_load",
        [&] {
            AllocationFailure failure(300);
            loadFromMemory(growing);
        },
        {"could not be started", "Error loading the movie"});

    const std::string fifo = ::testing::TempDir() + "hostile_table_" + std::to_string(getpid()) + ".swf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    row("fifo",
        [&] {
            BSTR path = wide(fifo);
            flash_->put_Movie(path);
            SysFreeString(path);
        },
        {"a pipe"});
    unlink(fifo.c_str());
}

}  // namespace
}  // namespace controltest
