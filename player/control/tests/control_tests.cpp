// The player control through its COM interfaces, created by CLSID like a container creates it.
#include <fstream>

#include "control_fixture.h"
#include "swfbuild/movie_source.h"

using ShockwaveFlashObjects::DIID__IShockwaveFlashEvents;
using testmovies::Box;
using testmovies::Stage;

namespace controltest {
namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;
constexpr HRESULT E_PENDING_FOR_TEST = static_cast<HRESULT>(0x8000000A);
const swfbuild::Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};

TEST_F(ControlTest, ActivatesWindowlessThroughTheSitesAnswers) {
    ASSERT_EQ(activate(), S_OK);
    std::vector<std::string> expected = {"QueryInterface(IOleInPlaceSiteWindowless)", "CanInPlaceActivate",
                                         "CanWindowlessActivate", "OnInPlaceActivateEx(1)",
                                         "GetWindowContext"};
    EXPECT_EQ(site_.calls, expected);
    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(windowless_->GetWindow(&window), E_FAIL);
    EXPECT_EQ(window, nullptr);
    // Activating again changes nothing.
    site_.calls.clear();
    EXPECT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site_, 0, nullptr, nullptr), S_OK);
    EXPECT_TRUE(site_.calls.empty());
}

TEST_F(ControlTest, RefusesToActivateWithoutAWindowlessSite) {
    site_.canWindowless = S_FALSE;
    EXPECT_TRUE(FAILED(activate()));
    EXPECT_EQ(std::count(site_.calls.begin(), site_.calls.end(), "OnInPlaceActivateEx(1)"), 0);

    site_.calls.clear();
    site_.canWindowless = S_OK;
    site_.offerWindowless = false;
    EXPECT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site_, 0, nullptr, nullptr), E_NOINTERFACE);
}

TEST_F(ControlTest, UnknownInterfacesAreRefused) {
    const IID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(object_->QueryInterface(unknown, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    IConnectionPointContainer* points = nullptr;
    ASSERT_EQ(object_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)),
              S_OK);
    IConnectionPoint* point = reinterpret_cast<IConnectionPoint*>(1);
    EXPECT_EQ(points->FindConnectionPoint(unknown, &point), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point, nullptr);
    ASSERT_EQ(points->FindConnectionPoint(DIID__IShockwaveFlashEvents, &point), S_OK);
    EXPECT_EQ(point->Unadvise(42), CONNECT_E_NOCONNECTION);
    point->Release();
    points->Release();
}

TEST_F(ControlTest, LoadRejectsBadStreamsAndStaysUsable) {
    ASSERT_EQ(activate(), S_OK);
    testmovies::Bytes movie = testmovies::stillMovie(Stage{}, {Box{0, 0, 50, 50, red}});
    testmovies::Bytes good = testmovies::persistStream(movie);
    testmovies::Bytes wrongSignature = good;
    wrongSignature[0] = 0x67;
    testmovies::Bytes truncated(good.begin(), good.end() - 10);
    testmovies::Bytes garbage = testmovies::persistStream(testmovies::Bytes(64, 0xAB));
    struct Case {
        const char* name;
        testmovies::Bytes stream;
        HRESULT expected;
    } cases[] = {
        {"empty stream", {}, STG_E_READFAULT},
        {"half a header", testmovies::Bytes(good.begin(), good.begin() + 5), STG_E_READFAULT},
        {"wrong signature", wrongSignature, E_INVALIDARG},
        {"shorter than its length", truncated, STG_E_READFAULT},
        {"header only", testmovies::persistStream({}), E_FAIL},
        {"not a movie", garbage, E_FAIL},
    };
    for (const Case& c : cases) EXPECT_EQ(loadFromMemory(c.stream), c.expected) << c.name;
    EXPECT_EQ(loadFromMemory(good), S_OK);
    std::vector<uint32_t> px = draw(100, 100);
    EXPECT_EQ(px[10 * 100 + 10], kRed);
}

TEST_F(ControlTest, PutMovieTakesBackslashPathsAndRejectsMissingFiles) {
    ASSERT_EQ(activate(), S_OK);
    BSTR missing = wide("/nonexistent\\folder\\movie.swf");
    EXPECT_EQ(flash_->put_Movie(missing), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    SysFreeString(missing);

    std::string dir = ::testing::TempDir();
    std::string file = dir + "control_test_movie.swf";
    testmovies::Bytes movie = testmovies::stillMovie(Stage{}, {Box{0, 0, 50, 50, blue}});
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    std::string windowsStyle = dir + "\\control_test_movie.swf";  // "<cwd>\<relative path>"
    BSTR path = wide(windowsStyle);
    EXPECT_EQ(flash_->put_Movie(path), S_OK);
    BSTR back = nullptr;
    EXPECT_EQ(flash_->get_Movie(&back), S_OK);
    EXPECT_EQ(narrow(back), windowsStyle);
    SysFreeString(back);
    SysFreeString(path);
    EXPECT_EQ(draw(100, 100)[10 * 100 + 10], kBlue);

    std::ofstream(file, std::ios::binary) << "not a movie at all";
    path = wide(file);
    EXPECT_EQ(flash_->put_Movie(path), E_FAIL);
    SysFreeString(path);
    EXPECT_EQ(draw(100, 100)[10 * 100 + 10], kBlue) << "a bad movie keeps the one that plays";
}

TEST_F(ControlTest, WindowMessagesAnswerSOkForInputAndSFalseOtherwise) {
    ASSERT_EQ(activate(), S_OK);
    ASSERT_EQ(loadMovie(testmovies::stillMovie(Stage{}, {Box{0, 0, 50, 50, red}})), S_OK);
    struct Case {
        UINT message;
        HRESULT expected;
    } cases[] = {
        {WM_MOUSEMOVE, S_OK},  {WM_LBUTTONDOWN, S_OK}, {WM_LBUTTONUP, S_OK}, {WM_RBUTTONDOWN, S_OK},
        {WM_MOUSEWHEEL, S_OK}, {WM_KEYDOWN, S_OK},     {WM_KEYUP, S_OK},     {WM_CHAR, S_OK},
        {WM_PAINT, S_FALSE},   {WM_USER, S_FALSE},     {WM_TIMER, S_FALSE},
    };
    for (const Case& c : cases) {
        LRESULT result = 12345;
        EXPECT_EQ(windowless_->OnWindowMessage(c.message, 0, MAKELPARAM(10, 20), &result), c.expected)
            << "message 0x" << std::hex << c.message;
        EXPECT_EQ(result, 0);
    }
}

TEST_F(ControlTest, DrawsRightWayUpIntoBottomUpSurfacesWithShowAllFit) {
    ASSERT_EQ(activate(200, 100), S_OK);
    // A 100x100 stage with a red box in its top-left quarter, drawn into 200x100: scale 1,
    // centred, so the stage spans x 50..149.
    ASSERT_EQ(loadMovie(testmovies::stillMovie(Stage{}, {Box{0, 0, 50, 50, red}})), S_OK);
    std::vector<uint32_t> px = draw(200, 100);
    EXPECT_EQ(px[10 * 200 + 60], kRed);
    EXPECT_EQ(px[10 * 200 + 110], kWhite);
    EXPECT_EQ(px[80 * 200 + 60], kWhite);
    EXPECT_EQ(px[10 * 200 + 10], kWhite) << "opaque mode paints the whole control";

    BSTR mode = wide("transparent");
    EXPECT_EQ(flash_->put_WMode(mode), S_OK);
    SysFreeString(mode);
    px = draw(200, 100);
    EXPECT_EQ(px[10 * 200 + 60], kRed);
    EXPECT_EQ(px[80 * 200 + 60], 0u) << "transparent mode paints no background";
    EXPECT_EQ(px[10 * 200 + 10], 0u);
}

TEST_F(ControlTest, DrawRefusesADeviceContextWithoutDibSection) {
    ASSERT_EQ(activate(), S_OK);
    HDC dc = CreateCompatibleDC(nullptr);
    RECTL bounds = {0, 0, 100, 100};
    EXPECT_EQ(view_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0),
              E_INVALIDARG);
    DeleteDC(dc);
}

TEST_F(ControlTest, InvalidatesOnlyWhenThePictureChanges) {
    ASSERT_EQ(activate(), S_OK);
    site_.invalidations = 0;
    ASSERT_EQ(loadMovie(testmovies::stillMovie(Stage{}, {Box{0, 0, 50, 50, red}})), S_OK);
    EXPECT_EQ(site_.invalidations, 1) << "the first frame is shown";
    advance(2000);
    EXPECT_EQ(site_.invalidations, 1) << "a still movie costs no redraw";

    // Three frames at 10 fps; the box moves in frames 2 and 3, frame 3 loops back to 1.
    Stage stage;
    ASSERT_EQ(loadMovie(testmovies::boxesMovie(
                  stage, {{Box{0, 0, 10, 10, red}}, {Box{20, 0, 10, 10, red}}, {Box{40, 0, 10, 10, red}}})),
              S_OK);
    site_.invalidations = 0;
    advance(100);
    EXPECT_EQ(site_.invalidations, 1);
    EXPECT_EQ(draw(100, 100)[5 * 100 + 25], kRed);
    advance(100);
    EXPECT_EQ(site_.invalidations, 2);
    EXPECT_EQ(draw(100, 100)[5 * 100 + 45], kRed);
    advance(100);  // back to frame 1
    EXPECT_EQ(site_.invalidations, 3);
    EXPECT_EQ(draw(100, 100)[5 * 100 + 5], kRed);

    EXPECT_EQ(flash_->Stop(), S_OK);
    advance(1000);
    EXPECT_EQ(site_.invalidations, 3) << "a stopped movie makes no invalidation";
    EXPECT_EQ(flash_->Play(), S_OK);
    advance(100);
    EXPECT_EQ(site_.invalidations, 4);
}

TEST_F(ControlTest, CloseReleasesTheSiteAndTheSinks) {
    ASSERT_EQ(activate(), S_OK);
    ASSERT_NE(connectSink(), 0u);
    EXPECT_GT(sink_.refs, 1u);
    EXPECT_GT(site_.refs, 1u);
    EXPECT_EQ(object_->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(sink_.refs, 1u);
    EXPECT_EQ(site_.refs, 1u);
}

// Frame 1 registers "echo" for CallFunction (it answers its argument followed by `answer`) and
// asks the host "ask" through ExternalInterface, keeping the answer in `answer`.
const char* const kScriptedMovie = R"(
movie 100 100 rate 10 version 8
actions
  defineFunction2 "" (r1:x) suppressThis suppressArguments suppressSuper
    push r:1
    push "answer"
    getVariable
    add2
    return
  end
  push null, "echo", 3
  push "flash"
  getVariable
  push "external"
  getMember
  push "ExternalInterface"
  getMember
  push "addCallback"
  callMethod
  pop
  push "answer"
  push "q", "ask", 2
  push "flash"
  getVariable
  push "external"
  getMember
  push "ExternalInterface"
  getMember
  push "call"
  callMethod
  setVariable
  stop
end
frame
)";

TEST_F(ControlTest, ScriptsReachTheHostAndTheHostReachesScripts) {
    ASSERT_EQ(activate(), S_OK);
    sink_.flash = flash_;
    sink_.answer = "<string>forty-two</string>";
    DWORD cookie = connectSink();
    ASSERT_NE(cookie, 0u);

    BSTR vars = wide("greeting=hi%20there&other=1");
    EXPECT_EQ(flash_->put_FlashVars(vars), S_OK);
    SysFreeString(vars);
    // getURL("FSCommand:hello", greeting) arrives as the FSCommand event.
    testmovies::Bytes movie = swfbuild::compileMovie(
        "movie 100 100 rate 10 version 8\nactions\n  push \"FSCommand:hello\"\n  push \"greeting\"\n  "
        "getVariable\n"
        "  getURL2 0\nend\nframe\n",
        swfbuild::CompileOptions{});
    ASSERT_EQ(loadMovie(movie), S_OK);
    ASSERT_EQ(sink_.events.size(), 1u);
    EXPECT_EQ(sink_.events[0].id, ShockwaveFlashObjects::DISPID_FSCOMMAND);
    EXPECT_EQ(sink_.events[0].args, (std::vector<std::string>{"hello", "hi there"}));

    sink_.events.clear();
    ASSERT_EQ(loadMovie(swfbuild::compileMovie(kScriptedMovie, swfbuild::CompileOptions{})), S_OK);
    ASSERT_EQ(sink_.events.size(), 1u);
    EXPECT_EQ(sink_.events[0].id, ShockwaveFlashObjects::DISPID_FLASHCALL);
    EXPECT_EQ(sink_.events[0].args[0],
              "<invoke name=\"ask\" returntype=\"xml\"><arguments><string>q</string></arguments></invoke>");
    auto call = [&](const char* request) {
        BSTR r = wide(request);
        BSTR reply = reinterpret_cast<BSTR>(1);
        HRESULT hr = flash_->CallFunction(r, &reply);
        SysFreeString(r);
        std::string text = hr == S_OK ? narrow(reply) : "failed";
        if (hr == S_OK)
            SysFreeString(reply);
        else
            EXPECT_EQ(reply, nullptr);
        return text;
    };
    const char* echo =
        "<invoke name=\"echo\" returntype=\"xml\"><arguments><string>ping</string></arguments></invoke>";
    EXPECT_EQ(call(echo), "<string>pingforty-two</string>") << "the host's answer was the value of the call";
    EXPECT_EQ(call("<invoke name=\"nobody\" returntype=\"xml\"><arguments></arguments></invoke>"), "failed");

    // Text crosses the interface as UTF-16: a surrogate pair is one character, a lone half is U+FFFD.
    BSTR unicode = SysAllocString(
        u"<invoke name=\"echo\" returntype=\"xml\"><arguments><string>\u00E9\u20AC\U0001F600\xD800</string>"
        u"</arguments></invoke>");
    BSTR reply = nullptr;
    ASSERT_EQ(flash_->CallFunction(unicode, &reply), S_OK);
    SysFreeString(unicode);
    EXPECT_EQ(std::u16string(reply, SysStringLen(reply)),
              u"<string>\u00E9\u20AC\U0001F600\uFFFDforty-two</string>");
    SysFreeString(reply);

    BSTR name = wide("answer"), value = wide(" set by host");
    EXPECT_EQ(flash_->SetVariable(name, value), S_OK);
    SysFreeString(name);
    SysFreeString(value);
    EXPECT_EQ(call(echo), "<string>ping set by host</string>");

    BSTR answer = wide("<string>x</string>");
    EXPECT_EQ(flash_->SetReturnValue(answer), E_UNEXPECTED) << "no FlashCall is being answered";
    SysFreeString(answer);

    EXPECT_EQ(events_->Unadvise(cookie), S_OK);
}

TEST_F(ControlTest, AMovieLoadedFromInsideAnEventStartsWhenTheEventIsOver) {
    ASSERT_EQ(activate(), S_OK);
    DWORD cookie = connectSink();
    ASSERT_NE(cookie, 0u);
    // Frame 2 of the first movie sends fscommand("swap"); the host answers by loading another
    // movie from inside the event, while the first movie's script is still running.
    testmovies::Bytes blueMovie = testmovies::stillMovie(Stage{}, {Box{0, 0, 50, 50, blue}});
    HRESULT swapped = E_PENDING_FOR_TEST;
    sink_.onEvent = [&](const EventSink::Event& e) {
        if (e.id == ShockwaveFlashObjects::DISPID_FSCOMMAND && !e.args.empty() && e.args[0] == "swap")
            swapped = loadMovie(blueMovie);
    };
    testmovies::Bytes first = swfbuild::compileMovie(
        "movie 100 100 rate 10 version 8\n"
        "shape box\n  fill #ff0000\n  rect 0 0 50 50\nend\nplace box depth 1\nframe\n"
        "actions\n  push \"FSCommand:swap\", \"\"\n  getURL2 0\n  push \"after\", 1\n  "
        "setVariable\nend\nframe\n",
        swfbuild::CompileOptions{});
    ASSERT_EQ(loadMovie(first), S_OK);
    EXPECT_EQ(draw(100, 100)[10 * 100 + 10], kRed);
    advance(100);
    EXPECT_EQ(swapped, S_OK);
    EXPECT_EQ(draw(100, 100)[10 * 100 + 10], kBlue);
    EXPECT_EQ(events_->Unadvise(cookie), S_OK);
}

}  // namespace
}  // namespace controltest
