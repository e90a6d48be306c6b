// The real player through the real library into engine textures: movies built here or taken from
// the corpus are loaded with qblLoadFromFile / qblLoadFromMemory, the layer's clock is advanced and
// its timers pumped as an event loop would, and qblRender's uploads are checked in the texture.
#include <Horde3D.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <win32_host.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "quorbel.h"
#include "swfbuild/movie_source.h"
#include "test_movies.h"

using testmovies::Box;
using testmovies::Stage;

namespace {

// BGRA words as the texture holds them.
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kMarker = 0x12345678;
const swfbuild::Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};

std::vector<std::string>& reports() {
    static std::vector<std::string> r;
    return r;
}

int recordReport(HWND, LPCSTR text, LPCSTR, UINT) {
    reports().push_back(text ? text : "");
    return IDOK;
}

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(h3dInit());
        Win32UseManualClock(5000);
        Win32SetMessageBoxHandler(recordReport);
        reports().clear();
    }
    void TearDown() override {
        for (int t : textures_) qblRemoveTexture(t);
        EXPECT_TRUE(reports().empty()) << "first report: " << reports().front();
        Win32SetMessageBoxHandler(nullptr);
        Win32PumpMessages();
        Win32UseSystemClock();
        h3dRelease();
    }

    int texture(int width, int height) {
        static int serial = 0;
        int t = qblCreateTexture(("e2e-" + std::to_string(++serial)).c_str(), width, height);
        textures_.push_back(t);
        return t;
    }

    // The event loop of an application: the clock moves, timers fire, the frame is rendered.
    void runFor(DWORD ms) {
        for (DWORD t = 0; t < ms; t += 10) {
            Win32AdvanceClock(std::min<DWORD>(10, ms - t));
            Win32PumpMessages();
        }
        qblRender();
    }

    static std::vector<uint32_t> pixels(int texture) {
        int w = h3dGetResParamI(texture, 701, 0, 704), h = h3dGetResParamI(texture, 701, 0, 705);
        std::vector<uint32_t> out(static_cast<size_t>(w) * h);
        void* stream = h3dMapResStream(texture, 701, 0, 706, true, false);
        if (!stream) return {};
        std::memcpy(out.data(), stream, out.size() * 4);
        h3dUnmapResStream(texture);
        return out;
    }

    static void fill(int texture, uint32_t value) {
        int w = h3dGetResParamI(texture, 701, 0, 704), h = h3dGetResParamI(texture, 701, 0, 705);
        auto* stream = static_cast<uint32_t*>(h3dMapResStream(texture, 701, 0, 706, false, true));
        ASSERT_NE(stream, nullptr);
        std::fill(stream, stream + static_cast<size_t>(w) * h, value);
        h3dUnmapResStream(texture);
    }

    std::vector<int> textures_;
};

// A 128 x 64 stage: red box at its top-left corner, blue box at its bottom-right corner.
testmovies::Bytes cornersMovie() {
    Stage stage;
    stage.width = 128;
    stage.height = 64;
    return testmovies::stillMovie(stage, {Box{0, 0, 32, 16, red}, Box{96, 48, 32, 16, blue}});
}

TEST_F(EndToEnd, FileMovieLandsInTheTextureRightWayUp) {
    std::string dir = ::testing::TempDir();
    testmovies::Bytes movie = cornersMovie();
    std::ofstream(dir + "/e2e_corners.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));

    int tex = texture(256, 128);
    ASSERT_EQ(qblCreate(tex, 0, 0, 256, 128, nullptr), 1);
    EXPECT_EQ(qblLoadFromFile(tex, "e2e_corners.swf"), 1);
    SetCurrentDirectoryA(previous);
    qblRender();
    // Twice the stage size: the red box covers rows 0..31, columns 0..63; the blue one the
    // bottom-right 64 x 32 pixels. The library's window mode is "transparent": no stage colour.
    std::vector<uint32_t> px = pixels(tex);
    ASSERT_EQ(px.size(), 256u * 128u);
    EXPECT_EQ(px[0], kRed);
    EXPECT_EQ(px[31 * 256 + 63], kRed);
    EXPECT_EQ(px[32 * 256 + 63], 0u);
    EXPECT_EQ(px[127 * 256 + 255], kBlue);
    EXPECT_EQ(px[96 * 256 + 192], kBlue);
    EXPECT_EQ(px[95 * 256 + 192], 0u);
    EXPECT_EQ(px[127 * 256 + 0], 0u);
}

// Paths that name no movie file fail at once (a pipe without a writer is never waited on) with
// the control's reason in the error report, and the host plays the next movie.
TEST_F(EndToEnd, PathsWithoutAMovieFileFailAndTheHostStaysUsable) {
    const std::string fifo = "e2e_fifo_" + std::to_string(getpid()) + ".swf";  // beside the program
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* report;
    } cases[] = {
        {"no/such/movie.swf", "ERROR: 80070002 line:555"},
        {fifo, "ERROR: 80070032 line:555"},
        {".", "ERROR: 80070032 line:555"},
    };
    int tex = texture(128, 64);
    ASSERT_EQ(qblCreate(tex, 0, 0, 128, 64, nullptr), 1);
    testmovies::Bytes movie = cornersMovie();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(qblLoadFromFile(tex, c.path.c_str()), 0);
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_EQ(reports()[0].rfind(c.report, 0), 0u) << reports()[0];
        reports().clear();
        fill(tex, kMarker);
        qblLoadFromMemory(tex, movie.data(), static_cast<int>(movie.size()));
        qblRender();
        EXPECT_EQ(pixels(tex)[0], kRed);
    }
    unlink(fifo.c_str());
}

TEST_F(EndToEnd, MemoryMovieFillsOnlyItsRectangleAndTransparentModeKeepsNoBackground) {
    int tex = texture(512, 256);
    fill(tex, kMarker);
    // A 256 x 128 rectangle at (100, 50): the stage fits it at twice its size.
    ASSERT_EQ(qblCreate(tex, 100, 50, 356, 178, nullptr), 1);
    testmovies::Bytes movie = cornersMovie();
    qblLoadFromMemory(tex, movie.data(), static_cast<int>(movie.size()));
    qblRender();
    std::vector<uint32_t> px = pixels(tex);
    EXPECT_EQ(px[50 * 512 + 100], kRed) << "the picture's top-left pixel at the rectangle's top-left";
    EXPECT_EQ(px[177 * 512 + 355], kBlue) << "its bottom-right pixel at the rectangle's bottom-right";
    // The library asks for window mode "transparent": the white stage is not painted.
    EXPECT_EQ(px[100 * 512 + 200], 0u);
    EXPECT_EQ(px[49 * 512 + 100], kMarker);
    EXPECT_EQ(px[178 * 512 + 355], kMarker);
    EXPECT_EQ(px[50 * 512 + 99], kMarker);
    EXPECT_EQ(px[50 * 512 + 356], kMarker);
}

TEST_F(EndToEnd, StillAndStoppedMoviesUploadNothingMore) {
    int tex = texture(100, 100);
    ASSERT_EQ(qblCreate(tex, 0, 0, 100, 100, nullptr), 1);
    Stage stage;  // 10 fps
    testmovies::Bytes moving = testmovies::boxesMovie(
        stage, {{Box{0, 0, 10, 10, red}}, {Box{20, 0, 10, 10, red}}, {Box{40, 0, 10, 10, red}}});
    qblLoadFromMemory(tex, moving.data(), static_cast<int>(moving.size()));
    qblRender();
    EXPECT_EQ(pixels(tex)[5 * 100 + 5], kRed);
    runFor(100);
    EXPECT_EQ(pixels(tex)[5 * 100 + 25], kRed) << "frame 2 was uploaded";

    EXPECT_EQ(qblStop(tex), 1);
    qblRender();
    fill(tex, kMarker);
    runFor(1000);
    EXPECT_EQ(pixels(tex)[5 * 100 + 25], kMarker) << "a stopped movie is not uploaded again";
    EXPECT_EQ(qblPlay(tex), 1);
    runFor(100);
    EXPECT_EQ(pixels(tex)[5 * 100 + 45], kRed) << "playing again uploads frame 3";

    testmovies::Bytes still = cornersMovie();
    qblLoadFromMemory(tex, still.data(), static_cast<int>(still.size()));
    runFor(100);
    fill(tex, kMarker);
    runFor(2000);
    EXPECT_EQ(pixels(tex)[0], kMarker) << "a still movie is not uploaded again";
}

// A movie that talks to its host: a button calls ExternalInterface.call("clicked", "yes") and
// moves the box to the x the host answers; "double" is callable by the host; the box's y
// follows the variable boxY every frame; the first frame sends fscommand("ready", "now").
const char* const kBridgeMovie = R"(
movie 200 100 rate 10 version 8
background #ffffff
shape redBox
  fill #ff0000
  rect 0 0 20 20
end
shape area
  fill #0000ff
  rect 0 0 100 100
end
sprite box
  place redBox depth 1
end
button clicker
  state up over down hit area
  on release
    push "_root"
    getVariable
    push "box"
    getMember
    push "_x"
    push "yes", "clicked", 2
    push "flash"
    getVariable
    push "external"
    getMember
    push "ExternalInterface"
    getMember
    push "call"
    callMethod
    toNumber
    setMember
  end
end
place clicker depth 1
place box depth 2 at 150 0 name box
actions
  push "boxY", 0
  setVariable
  defineFunction2 "" (r1:x) suppressThis suppressArguments suppressSuper
    push r:1, r:1
    add2
    return
  end
  push null, "double", 3
  push "flash"
  getVariable
  push "external"
  getMember
  push "ExternalInterface"
  getMember
  push "addCallback"
  callMethod
  pop
  push "_root"
  getVariable
  push "onEnterFrame"
  defineFunction2 "" () suppressThis suppressArguments suppressSuper
    push "_root"
    getVariable
    push "box"
    getMember
    push "_y"
    push "boxY"
    getVariable
    toNumber
    setMember
  end
  setMember
  getURL "FSCommand:ready" "now"
  stop
end
frame
)";

struct Calls {
    std::vector<std::pair<std::string, std::string>> received;
};

const char* hostCallback(const char* command, const char* args, void* userData) {
    static_cast<Calls*>(userData)->received.emplace_back(command, args);
    return std::string(command) == "clicked" ? "40" : nullptr;
}

TEST_F(EndToEnd, ButtonsExternalInterfaceAndVariablesReachTheApplication) {
    testmovies::Bytes movie = swfbuild::compileMovie(kBridgeMovie, swfbuild::CompileOptions{});
    int tex = texture(200, 100);
    ASSERT_EQ(qblCreate(tex, 0, 0, 200, 100, nullptr), 1);
    Calls calls;
    ASSERT_EQ(qblSetCallBack(tex, hostCallback, &calls), 1);
    qblLoadFromMemory(tex, movie.data(), static_cast<int>(movie.size()));
    ASSERT_EQ(calls.received.size(), 1u);
    EXPECT_EQ(calls.received[0], std::make_pair(std::string("ready"), std::string("now")));
    qblRender();
    EXPECT_EQ(pixels(tex)[5 * 200 + 155], kRed);

    // A click on the button: the movie asks the host, the host's "40" moves the box.
    EXPECT_EQ(qblSendMouseMove(tex, 50, 50), 1);
    EXPECT_EQ(qblSendMouseDown(tex), 1);
    EXPECT_EQ(qblSendMouseUp(tex), 1);
    ASSERT_EQ(calls.received.size(), 2u);
    EXPECT_EQ(calls.received[1], std::make_pair(std::string("clicked"), std::string("yes")));
    qblRender();
    std::vector<uint32_t> px = pixels(tex);
    EXPECT_EQ(px[5 * 200 + 45], kRed);
    EXPECT_EQ(px[5 * 200 + 155], 0u);

    // The host calls the movie.
    const char* reply = qblCallFunction(tex, "double", "21");
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply, "2121");

    // The host sets a variable; the next frame shows it.
    EXPECT_EQ(qblSetVariable(tex, "boxY", "50"), 1);
    runFor(100);
    px = pixels(tex);
    EXPECT_EQ(px[55 * 200 + 45], kRed);
    EXPECT_EQ(px[5 * 200 + 45], kBlue) << "the button's blue area where the box was";
}

#ifdef QBL_CORPUS_DIR
bool readPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

TEST_F(EndToEnd, CorpusMovieMatchesItsReferencePicture) {
    std::string dir = std::string(QBL_CORPUS_DIR) + "/ruffle-visual/simple_shapes.overlaps";
    std::ifstream in(dir + "/test.swf", std::ios::binary);
    if (!in) GTEST_SKIP() << "no corpus at " << dir;
    std::vector<uint8_t> movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int width = 0, height = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(readPng(dir + "/output.expected.png", width, height, expected));

    int tex = texture(width, height);
    ASSERT_EQ(qblCreate(tex, 0, 0, width, height, nullptr), 1);
    qblLoadFromMemory(tex, movie.data(), static_cast<int>(movie.size()));
    qblRender();
    std::vector<uint32_t> px = pixels(tex);
    // Transparent mode: where the reference shows the white stage the texture holds nothing;
    // where it shows a shape, the colours agree within anti-aliasing.
    int compared = 0, off = 0;
    for (int y = 0; y < height; y += 7) {
        for (int x = 0; x < width; x += 7) {
            const uint8_t* e = &expected[(static_cast<size_t>(y) * width + x) * 4];
            uint32_t p = px[static_cast<size_t>(y) * width + x];
            if (e[0] == 255 && e[1] == 255 && e[2] == 255) {
                off += p != 0 && (p >> 24) == 0xFF && (p & 0xFFFFFF) != 0xFFFFFF;
                continue;
            }
            if ((p >> 24) != 0xFF) continue;  // an edge pixel
            ++compared;
            int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            off += std::abs(r - e[0]) > 8 || std::abs(g - e[1]) > 8 || std::abs(b - e[2]) > 8;
        }
    }
    EXPECT_GT(compared, 100);
    EXPECT_LT(off, compared / 50) << off << " of " << compared << " sampled pixels differ";
}
#endif

}  // namespace
