// The loader: how URLs are resolved against a movie's location, which files it reads, and how
// each request it cannot serve fails (with its line in the trace log, never hanging).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/loader.h"
#include "core/player.h"

namespace {

TEST(Loader, ResolvesAgainstTheMovie) {
    struct {
        const char* base;
        const char* url;
        const char* resolved;
    } cases[] = {
        {"/movies/menu.swf", "text.txt", "file:///movies/text.txt"},
        {"/movies/menu.swf", "sub/a b.txt", "file:///movies/sub/a b.txt"},
        {"/movies/menu.swf", "../up.txt", "file:///movies/../up.txt"},
        {"/movies/menu.swf", "/abs/x.txt", "file:///abs/x.txt"},
        {"/movies/100%.swf", "x.txt", "file:///movies/x.txt"},
        {"C:\\movies\\menu.swf", "x.txt", "file:///C:/movies/x.txt"},
        {"file:///movies/menu.swf", "x.txt", "file:///movies/x.txt"},
        {"file:///movies/menu.swf?a=1", "x.txt", "file:///movies/x.txt"},
        {"http://host.example/m/menu.swf", "x.txt", "http://host.example/m/x.txt"},
        {"http://host.example/m/menu.swf", "/x.txt", "http://host.example/x.txt"},
        {"/movies/menu.swf", "http://host.example/x.txt", "http://host.example/x.txt"},
        {"/movies/menu.swf", "FILE:///other.txt", "FILE:///other.txt"},
        {"", "x.txt", "x.txt"},  // a movie read from a stream has no location
        {"", "/abs/x.txt", "file:///abs/x.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::Loader::resolve(c.base, c.url), c.resolved) << c.base << " " << c.url;
}

// localPath() gives a path for 'file' URLs whose host is empty or localhost, whatever the case of
// the scheme, and for names without a scheme. It cuts query and fragment and decodes escapes, so
// 'a%20b.txt?v=1#top' ends as 'a b.txt'.
TEST(Loader, LocalPathsOfUrls) {
    struct {
        const char* url;
        const char* path;  // "" when the loader does not read it from the file system
    } cases[] = {
        {"file:///movies/x.txt", "/movies/x.txt"},
        {"file://localhost/movies/x.txt", "/movies/x.txt"},
        {"file:///movies/a%20b.txt?v=1#top", "/movies/a b.txt"},
        {"File:///movies/x.txt", "/movies/x.txt"},
        {"file://otherhost/x.txt", ""},
        {"http://host.example/x.txt", ""},
        {"https://host.example/x.txt", ""},
        {"x.txt?query", "x.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(core::Loader::localPath(c.url), c.path) << c.url;
    // The second argument decides whether a plus sign becomes a space. An escape without two hex
    // digits stays as it is, as '%2x' and the lone '%' at the end show.
    EXPECT_EQ(core::Loader::decodePercent("a+b%20c%2x%", false), "a+b c%2x%");
    EXPECT_EQ(core::Loader::decodePercent("a+b%3D", true), "a b=");
}

// Keeps trace lines in the order they arrive, so a test can compare them after the player that
// wrote them is gone.
class Lines : public core::TraceSink {
  public:
    void trace(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// Answers one URL with two bytes and refuses everything else, including a caller whose limit is
// below those two bytes.
class OneFile : public core::Fetcher {
  public:
    bool fetch(const std::string& url, std::vector<uint8_t>& bytes, size_t maxBytes) override {
        if (url != "http://host.example/x.txt" || maxBytes < 2) return false;
        bytes = {'o', 'k'};
        return true;
    }
};

class LoaderFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/loader-tests-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ + "/small.txt") << "a=1&b=2";
        std::ofstream(dir_ + "/empty.txt");  // NOLINT(bugprone-unused-raii): makes the empty file
        ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
        std::ofstream big(dir_ + "/big.bin", std::ios::binary);
        // 3 << 20 is 3145728 bytes against a budget of 2097152. The stream closes when SetUp()
        // returns, so the data is in the file before the test body runs.
        big << std::string(3u << 20, 'x');  // more than the 2 MiB budget below
    }
    void TearDown() override {
        // rmdir() removes only an empty folder, so a file added in SetUp() needs its name in this
        // list too.
        for (const char* f : {"/small.txt", "/empty.txt", "/fifo", "/big.bin"}) unlink((dir_ + f).c_str());
        rmdir(dir_.c_str());
    }
    // Requests `url` from a player whose movie came from the test's folder; the answer and the
    // trace log once served.
    core::LoadResult load(const std::string& url, core::Fetcher* fetcher = nullptr) {
        // The limit is in the environment only while the player is constructed, so that is when it
        // takes effect; taking it out at once keeps it from players made later.
        setenv(budget::MemoryBudget::kLimitVariable, "2", 1);
        core::Player player(core::Services{&lines_, nullptr, nullptr, fetcher});
        unsetenv(budget::MemoryBudget::kLimitVariable);
        core::LoadResult got;
        bool answered = false;
        // No movie.swf exists in the folder; only the folder part counts when `url` is resolved.
        // The callback writes to locals of load(), so it must run before load() returns, which the
        // serve() below brings about.
        player.loader().request(core::Loader::resolve(dir_ + "/movie.swf", url),
                                [&](const core::LoadResult& r) {
                                    got = r;
                                    answered = true;
                                });
        EXPECT_FALSE(answered);  // never inside the call that asked
        player.loader().serve();
        EXPECT_TRUE(answered);
        EXPECT_TRUE(player.loader().idle());
        return got;
    }
    std::string dir_;
    Lines lines_;
};

TEST_F(LoaderFiles, ReadsRegularFilesAndFailsTheRest) {
    struct {
        std::string url;
        bool ok;
        std::string bytes;
        std::string traced;  // the start of the trace line; "" for none
    } cases[] = {
        {"small.txt", true, "a=1&b=2", ""},
        {"file://" + dir_ + "/small.txt", true, "a=1&b=2", ""},
        {dir_ + "/small.txt", true, "a=1&b=2", ""},
        {"empty.txt", true, "", ""},
        {"missing.txt", false, "", "Error opening URL 'file://" + dir_ + "/missing.txt'"},
        {".", false, "", "Error opening URL"},     // a folder
        {"fifo", false, "", "Error opening URL"},  // no writer: reading it must not wait
        {"big.bin", false, "", "The file '" + dir_ + "/big.bin' is larger than the movie's memory budget"},
        {"http://host.example/x.txt", false, "", "Error opening URL 'http://host.example/x.txt'"},
    };
    for (const auto& c : cases) {
        // The log belongs to the fixture and lasts over all rows, so without this front() could be
        // a line of an earlier row.
        lines_.lines.clear();
        core::LoadResult r = load(c.url);
        EXPECT_EQ(r.ok, c.ok) << c.url;
        EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), c.bytes) << c.url;
        if (c.traced.empty()) {
            EXPECT_TRUE(lines_.lines.empty()) << c.url;
        } else {
            ASSERT_FALSE(lines_.lines.empty()) << c.url;
            // rfind() with position 0 can match only at the start, so this is a prefix test; the
            // rest of the line is left open.
            EXPECT_EQ(lines_.lines.front().rfind(c.traced, 0), 0u) << lines_.lines.front();
        }
    }
}

TEST_F(LoaderFiles, TheHostsFetcherServesOtherUrls) {
    OneFile fetcher;
    core::LoadResult r = load("http://host.example/x.txt", &fetcher);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "ok");
    EXPECT_FALSE(load("http://host.example/y.txt", &fetcher).ok);
}

TEST(Loader, CancelledAndLaterRequests) {
    core::Player player;
    std::vector<std::string> order;
    core::Loader& loader = player.loader();
    // None of these files exists, so an answer here is a failure, but the callback runs for a
    // failure as well. The returned number is what cancel() takes, and a request cancelled before
    // serve() is never answered.
    uint64_t dropped =
        loader.request("file:///nonexistent/a", [&](const core::LoadResult&) { order.push_back("a"); });
    loader.request("file:///nonexistent/b", [&](const core::LoadResult&) {
        order.push_back("b");
        // Asked while answering: it waits for the next round.
        loader.request("file:///nonexistent/c", [&](const core::LoadResult&) { order.push_back("c"); });
    });
    loader.cancel(dropped);
    loader.serve();
    EXPECT_EQ(order, std::vector<std::string>({"b"}));
    loader.serve();
    EXPECT_EQ(order, std::vector<std::string>({"b", "c"}));
}

}  // namespace
