// Loading a movie from a path (current directory, backslash, the caller's path) or from memory (the
// 0x55665566 stream), and playback.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "quorbel.h"
#include "test_support.h"

using namespace qbltest;

namespace {

class MovieLoading : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        startDirectory_ = buffer;
        std::string pattern = (std::filesystem::temp_directory_path() / "quorbel-load-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
    }
    void TearDown() override {
        ASSERT_EQ(chdir(startDirectory_.c_str()), 0);
        std::error_code error;
        std::filesystem::remove_all(scratch_, error);
        EXPECT_FALSE(error) << error.message();
        LibraryTest::TearDown();
    }
    std::vector<std::string> moviePaths() { return callsStartingWith("IShockwaveFlash::put_Movie"); }

    std::string startDirectory_;
    std::string scratch_;
};

TEST_F(MovieLoading, TheFullPathIsTheCurrentDirectoryABackslashAndThePath) {
    int texture = createHost();
    ASSERT_EQ(mkdir((scratch_ + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(chdir(scratch_.c_str()), 0);
    EXPECT_EQ(qblLoadFromFile(texture, "movies/menu.swf"), 1);
    EXPECT_EQ(qblLoadFromFile(texture, "/abs/cube.swf"), 1) << "an absolute path is prefixed as well";
    ASSERT_EQ(chdir((scratch_ + "/sub").c_str()), 0);
    EXPECT_EQ(qblLoadFromFile(texture, "menu.swf"), 1) << "the directory of the moment of the call";
    EXPECT_EQ(qblLoadFromFile(texture, nullptr), 1) << "a null path counts as empty";
    const std::vector<std::string> expected = {
        "IShockwaveFlash::put_Movie(" + scratch_ + "\\movies/menu.swf)",
        "IShockwaveFlash::put_Movie(" + scratch_ + "\\/abs/cube.swf)",
        "IShockwaveFlash::put_Movie(" + scratch_ + "/sub\\menu.swf)",
        "IShockwaveFlash::put_Movie(" + scratch_ + "/sub\\)",
    };
    EXPECT_EQ(moviePaths(), expected);
    EXPECT_TRUE(reports().empty());
}

TEST_F(MovieLoading, ARejectedPathIsReportedAndTheHostStaysUsable) {
    int texture = createHost();
    script().results["IShockwaveFlash::put_Movie"] = E_FAIL;
    EXPECT_EQ(qblLoadFromFile(texture, "missing.swf"), 0);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text, "ERROR: 80004005 line:555\n");
    ASSERT_EQ(debugLines().size(), 1u);
    EXPECT_EQ(debugLines()[0],
              "Quorbel: error: texture " + std::to_string(texture) +
                  ": qblLoadFromFile (put_Movie) failed with 80004005 (unspecified failure), file '" +
                  std::filesystem::current_path().string() + "\\missing.swf' (line:555)\n");
    script().results.clear();
    EXPECT_EQ(qblLoadFromFile(texture, "there.swf"), 1);
}

TEST_F(MovieLoading, ACurrentDirectoryThatDoesNotFitLoadsNothing) {
    int texture = createHost();
    std::string deep = scratch_;
    while (deep.size() < 300) {
        deep += "/abcdefghijklmnopqrstuvwxyz";
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    ASSERT_EQ(chdir(deep.c_str()), 0);
    EXPECT_EQ(qblLoadFromFile(texture, "menu.swf"), 0);
    EXPECT_TRUE(moviePaths().empty()) << "no cut path reaches the control";
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text, reportText(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), 555));
}

TEST_F(MovieLoading, AMemoryStreamHoldsTheHeaderAndTheMovieBytes) {
    int texture = createHost();
    std::vector<unsigned char> movie(1000);
    for (size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<unsigned char>(i * 13 + 1);
    callLog().clear();
    EXPECT_EQ(qblLoadFromMemory(texture, movie.data(), 1000), 1) << "a successful load says so";
    const std::vector<std::string> expected = {"QueryInterface(IPersistStreamInit)",
                                               "IPersistStreamInit::InitNew", "IPersistStreamInit::Load"};
    EXPECT_EQ(callLog(), expected);
    const std::vector<unsigned char>& stream = ControlDouble::last()->loadedStream();
    ASSERT_EQ(stream.size(), 1008u);
    const std::vector<unsigned char> header = {0x66, 0x55, 0x66, 0x55, 0xE8, 0x03, 0x00, 0x00};
    EXPECT_EQ(std::vector<unsigned char>(stream.begin(), stream.begin() + 8), header);
    EXPECT_EQ(std::vector<unsigned char>(stream.begin() + 8, stream.end()), movie);

    EXPECT_EQ(qblLoadFromMemory(texture, nullptr, 0), 1);
    const std::vector<unsigned char> headerOnly = {0x66, 0x55, 0x66, 0x55, 0, 0, 0, 0};
    EXPECT_EQ(ControlDouble::last()->loadedStream(), headerOnly);
    EXPECT_EQ(callsStartingWith("QueryInterface(IPersistStreamInit)").size(), 2u)
        << "queried afresh every load";
    EXPECT_TRUE(reports().empty());
}

TEST_F(MovieLoading, BadSizesAndFailedLoads) {
    int texture = createHost();
    callLog().clear();
    EXPECT_EQ(qblLoadFromMemory(texture, "abc", -1), 0);
    EXPECT_EQ(qblLoadFromMemory(texture, nullptr, 10), 0);
    EXPECT_TRUE(callLog().empty()) << "nothing reaches the control";

    script().results["IPersistStreamInit::Load"] = E_FAIL;
    EXPECT_EQ(qblLoadFromMemory(texture, "abc", 3), 0);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text, "ERROR: 80004005 line:544\n");
    script().results["IPersistStreamInit::InitNew"] = E_FAIL;  // not tested
    script().results["IPersistStreamInit::Load"] = S_OK;
    EXPECT_EQ(qblLoadFromMemory(texture, "abc", 3), 1);
    EXPECT_EQ(reports().size(), 1u);

    script().refusedInterfaces.insert("IPersistStreamInit");
    EXPECT_EQ(qblLoadFromMemory(texture, "abc", 3), 0);
}

TEST_F(MovieLoading, PlayAndStopSayWhetherTheControlAnsweredOk) {
    int texture = createHost();
    EXPECT_EQ(qblPlay(texture), 1);
    EXPECT_EQ(qblStop(texture), 1);
    script().results["IShockwaveFlash::Play"] = S_FALSE;
    script().results["IShockwaveFlash::Stop"] = E_FAIL;
    EXPECT_EQ(qblPlay(texture), 0);
    EXPECT_EQ(qblStop(texture), 0);
    EXPECT_TRUE(reports().empty()) << "play and stop report nothing";
    const std::vector<std::string> expected = {"IShockwaveFlash::Play", "IShockwaveFlash::Stop",
                                               "IShockwaveFlash::Play", "IShockwaveFlash::Stop"};
    std::vector<std::string> playback;
    for (const std::string& call : callLog())
        if (call == "IShockwaveFlash::Play" || call == "IShockwaveFlash::Stop") playback.push_back(call);
    EXPECT_EQ(playback, expected);
}

}  // namespace
