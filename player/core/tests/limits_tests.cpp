// Movies that try to take the player down through its scripts: each is stopped with one line in
// the trace log, promptly, and the player goes on (the next movie it loads runs normally).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/player.h"
#include "swfbuild/movie_source.h"

namespace {

struct TraceLines : core::TraceSink {
    void trace(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

swfbuild::Bytes limitMovie(const std::string& name) {
    std::ifstream in(std::string(QBL_LIMIT_MOVIES) + "/" + name + ".movie");
    std::stringstream source;
    source << in.rdbuf();
    return swfbuild::compileMovie(source.str(), {});
}

bool load(core::Player& player, const swfbuild::Bytes& movie) {
    std::string error;
    return player.load(movie.data(), movie.size(), &error);
}

// Plays `name` for a few frames; returns its trace lines and checks the player still plays a
// well-behaved movie afterwards.
std::vector<std::string> playThenReplace(const std::string& name, int frames = 3) {
    TraceLines out;
    core::Player player(core::Services{&out, nullptr, nullptr});
    EXPECT_TRUE(load(player, limitMovie(name)));
    for (int i = 0; i < frames; ++i) player.tick();
    std::vector<std::string> lines = out.lines;
    EXPECT_TRUE(
        load(player, swfbuild::compileMovie("movie 10 10\nactions\n push \"next\"\n trace\nend\n", {})));
    EXPECT_EQ(out.lines.back(), "next") << "a new movie runs its scripts";
    return lines;
}

const char* const kTooDeep =
    "A script in this movie went deeper than 256 levels of calls; the movie's scripts were stopped.";

TEST(Limits, EveryWayBackIntoTheInterpreterCountsAgainstTheRecursionLimit) {
    struct Row {
        const char* movie;
        const char* last;
    };
    const Row rows[] = {
        {"recursion_action_call", kTooDeep},
        {"recursion_frames_call_each_other", kTooDeep},
        {"recursion_to_string", kTooDeep},
        {"recursion_sort_comparator", kTooDeep},
        {"recursion_watch", kTooDeep},
        // getters nest only so far: the innermost read gives undefined, as in Flash Player
        {"recursion_getter", "undefined"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.movie);
        std::vector<std::string> lines = playThenReplace(r.movie);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), r.last);
        EXPECT_LE(lines.size(), 257u);
    }
}

TEST(Limits, TheMoviesScriptTimeoutStopsItsScriptsForGood) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> lines = playThenReplace("timeout_one_second", 4);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(
        lines.back(),
        "A script in this movie ran for more than 1 seconds in one frame; the movie's scripts were stopped.");
    EXPECT_LT(seconds, 2.5);
}

TEST(Limits, WorkThatGrowsWithTheDataCountsAsActions) {
    // Without the work counted each of these would run for hours in its first frame.
    for (const char* movie : {"work_long_string_append", "work_long_string_search", "work_long_property_name",
                              "work_constant_pool_loop", "work_many_watchers"}) {
        SCOPED_TRACE(movie);
        std::vector<std::string> lines = playThenReplace(movie, 2);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(),
                  "A script in this movie ran for more than 20000000 actions in one frame; it was stopped so "
                  "that the movie can go on.");
    }
}

// Players made while this lives get a budget of `mib` MiB, as an application sets it.
class BudgetOf {
  public:
    explicit BudgetOf(int mib) {
        setenv(budget::MemoryBudget::kLimitVariable, std::to_string(mib).c_str(), 1);
    }
    ~BudgetOf() { unsetenv(budget::MemoryBudget::kLimitVariable); }
};

TEST(Limits, AMovieOverItsMemoryBudgetStopsItsScriptsAndKeepsItsPicture) {
    BudgetOf mib(64);
    const std::string over =
        "This movie went over its memory budget of 64 MiB; the movie's scripts were stopped.";
    for (const char* movie : {"memory_distinct_long_strings", "memory_million_properties_per_frame"}) {
        SCOPED_TRACE(movie);
        TraceLines out;
        core::Player player(core::Services{&out, nullptr, nullptr});
        ASSERT_TRUE(load(player, limitMovie(movie)));
        for (int i = 0; i < 4; ++i) player.tick();
        ASSERT_FALSE(out.lines.empty());
        EXPECT_EQ(out.lines.back(), over);
        EXPECT_EQ(std::count(out.lines.begin(), out.lines.end(), over), 1);
        EXPECT_LE(player.memoryBudget().peak(), size_t{64} << 20);
        size_t lines = out.lines.size();
        player.tick();
        EXPECT_EQ(out.lines.size(), lines) << "no script runs any more";
        EXPECT_TRUE(player.root() != nullptr);
    }
}

TEST(Limits, APlayerOverItsBudgetLeavesTheOtherPlayersOfTheApplicationAlone) {
    BudgetOf mib(64);
    TraceLines greedyOut, calmOut;
    core::Player greedy(core::Services{&greedyOut, nullptr, nullptr});
    core::Player calm(core::Services{&calmOut, nullptr, nullptr});
    // A first frame that traces and keeps a text, then an empty one: the calm movie runs scripts
    // and holds memory of its own.
    ASSERT_TRUE(load(calm, swfbuild::compileMovie("movie 10 10 version 8\n"
                                                  "actions\n push \"kept\", \"tick\"\n setVariable\n"
                                                  " push \"tick\"\n trace\nend\nframe\nframe\n",
                                                  {})));
    ASSERT_TRUE(load(greedy, limitMovie("memory_distinct_long_strings")));
    calm.tick();
    for (int i = 0; i < 4; ++i) {
        greedy.tick();  // the two players take turns, as the hosts of one application do
        calm.tick();
    }
    EXPECT_TRUE(greedy.memoryBudget().exceeded());
    EXPECT_FALSE(calm.memoryBudget().exceeded());
    EXPECT_LT(calm.memoryBudget().peak(), size_t{1} << 20) << "the other movie's texts were charged here";
    EXPECT_EQ(calmOut.lines, std::vector<std::string>(3, "tick"))
        << "its first frame ran each time it came round";
}

TEST(Limits, GarbageIsGivenBackSoAMovieThatChurnsNeverReachesItsBudget) {
    BudgetOf mib(32);
    TraceLines out;
    core::Player player(core::Services{&out, nullptr, nullptr});
    ASSERT_TRUE(load(player, limitMovie("memory_garbage_churn")));
    for (int i = 0; i < 8; ++i) player.tick();  // some 35 MiB of garbage every other frame
    EXPECT_TRUE(out.lines.empty()) << out.lines.front();
    EXPECT_FALSE(player.memoryBudget().exceeded());
    EXPECT_GT(player.memoryBudget().used(), 0u);
}

}  // namespace
