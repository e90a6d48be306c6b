// Figures of the player control:
//   player_draw_1024x768 fps=F        2,000 anti-aliased gradient shapes drawn through IViewObject::Draw
//   player_static_render ns_per_call=N  qblRender on a still movie (nothing invalidated, nothing drawn)
//   player_static_tick ns_per_frame=N   one frame of a still movie: timer, timeline, no invalidation
//   player_attach_children clips=N ns_per_clip=T   a frame that attaches N clips to one clip by script,
//                                      each found by name right after (the same T for every N: linear)
//   player_clip_chain depth=255 name_chars=1000 children=N ns_per_clip=T   createEmptyMovieClip in a
//                                      chain under long names, then N clips at its bottom
//   player_self_placing_sprites ms=T   two sprites that place each other twice: the
//                                      first frame and ten more
#include <Horde3D.h>
#include <ShockwaveFlashObjects.h>
#include <ole2.h>
#include <win32_host.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "quorbel.h"
#include "swfbuild/avm1_asm.h"
#include "swfbuild/shape.h"
#include "swfbuild/swf.h"
#include "test_movies.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// 2,000 gradient-filled ellipses and rounded boxes over a 1024 x 768 stage.
swfbuild::Bytes manyShapesMovie() {
    swfbuild::ByteWriter tags;
    uint32_t seed = 12345;
    // A linear congruential generator from a fixed seed, so repeated runs of one build measure the
    // same shapes. The multiplication wraps modulo 2^32, which uint32_t guarantees. The low eight
    // bits are dropped because with such a modulus they repeat after at most 256 steps. The result
    // lies in 0 to n - 1, and n must not be 0.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (uint16_t i = 1; i <= 2000; ++i) {
        swfbuild::ShapeBuilder shape;
        swfbuild::FillStyle fill;
        fill.kind = i % 2 ? swfbuild::FillStyle::Linear : swfbuild::FillStyle::Radial;
        // Alpha runs from 128 to 255, so overlapping shapes have to be blended rather than simply
        // overwritten.
        auto colour = [&] {
            return swfbuild::Rgba{static_cast<uint8_t>(next(256)), static_cast<uint8_t>(next(256)),
                                  static_cast<uint8_t>(next(256)), static_cast<uint8_t>(128 + next(128))};
        };
        fill.stops = {{0, colour()}, {128, colour()}, {255, colour()}};
        // Lengths are in twips, 20 to a pixel: next(120) gives 0 to 119, so each side is 20 to 139
        // pixels.
        int32_t w = static_cast<int32_t>(20 * (20 + next(120))),
                h = static_cast<int32_t>(20 * (20 + next(120)));
        fill.matrix = swfbuild::gradientBox({0, w, 0, h}, static_cast<double>(next(360)));
        shape.setFill(&fill);
        // Multiples of three become rounded boxes, the rest ellipses: 666 boxes and 1,334
        // ellipses.
        if (i % 3)
            shape.ellipse(w / 2, h / 2, w / 2, h / 2);
        else
            shape.roundRect(0, 0, w, h, 200);
        // The definition goes in ahead of the PlaceObject2 tag that names its id, since tags are
        // handled in stream order.
        tags.bytes(swfbuild::tagBytes(swfbuild::tag::DefineShape3, shape.defineShape3(i)));
        swfbuild::ByteWriter place;
        place.u8(0x06);  // has matrix, has character
        // The depth is written first, then the character id. Both are i, so no shape replaces
        // another and later shapes lie over earlier ones.
        place.u16(i);
        place.u16(i);
        // The origin falls within 0 to 999 by 0 to 739 pixels. With sides of up to 139 pixels some
        // shapes run past the right or bottom edge of the stage and need clipping.
        place.bytes(swfbuild::matrixBytes(swfbuild::Matrix::translate(static_cast<int32_t>(20 * next(1000)),
                                                                      static_cast<int32_t>(20 * next(740)))));
        tags.bytes(swfbuild::tagBytes(swfbuild::tag::PlaceObject2, place.take()));
    }
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::ShowFrame, {}));
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::End, {}));
    swfbuild::MovieHeader header;
    header.frame = {0, 1024 * 20, 0, 768 * 20};
    header.frameRate = 30;
    return swfbuild::swfFile(header, tags.bytes(), false);
}

// Hosts the control through COM without a window: size it, load the movie from a stream, then draw
// into a memory bitmap. Returns 1 if the control cannot be created or refuses the movie.
int drawBenchmark() {
    using namespace ShockwaveFlashObjects;
    OleInitialize(nullptr);
    IOleObject* object = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShockwaveFlash, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(&object)))) {
        std::fprintf(stderr, "bench_player: the player control is not registered\n");
        return 1;
    }
    IViewObjectEx* view = nullptr;
    IOleInPlaceObjectWindowless* windowless = nullptr;
    IPersistStreamInit* persist = nullptr;
    object->QueryInterface(IID_IViewObjectEx, reinterpret_cast<void**>(&view));
    object->QueryInterface(IID_IOleInPlaceObjectWindowless, reinterpret_cast<void**>(&windowless));
    object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
    RECT rect = {0, 0, 1024, 768};
    windowless->SetObjectRects(&rect, &rect);

    swfbuild::Bytes stream = testmovies::persistStream(manyShapesMovie());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, stream.size());
    std::memcpy(GlobalLock(block), stream.data(), stream.size());
    GlobalUnlock(block);
    IStream* s = nullptr;
    // FALSE leaves ownership of the block with this function, so it is freed by hand below, and
    // only after Load has read it and the stream has been released.
    CreateStreamOnHGlobal(block, FALSE, &s);
    HRESULT loaded = persist->Load(s);
    s->Release();
    GlobalFree(block);
    if (loaded != S_OK) {
        std::fprintf(stderr, "bench_player: the shapes movie did not load\n");
        return 1;
    }

    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    // With 32 bits per pixel a row is exactly 1024 * 4 bytes without padding, which is what the
    // memset size in drawOnce relies on.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1024, 768, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(dc, bitmap);
    RECTL bounds = {0, 0, 1024, 768};
    auto drawOnce = [&] {
        // Clearing is part of the measured frame. Without it the translucent shapes would be
        // blended over the picture of the frame before.
        std::memset(bits, 0, 1024 * 768 * 4);
        view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
    };
    drawOnce();  // builds the shapes' paths once, as the first frame does
    int frames = 0;
    Clock::time_point start = Clock::now(), now = start;
    // Runs until both limits are met: at 0.1 s a frame the two seconds decide, after about 20
    // frames; at 1 s a frame the minimum of five does. The clock is read after each draw, so the
    // rate covers whole frames.
    while (frames < 5 || seconds(start, now) < 2.0) {
        drawOnce();
        ++frames;
        now = Clock::now();
    }
    std::printf("player_draw_1024x768 fps=%.1f\n", frames / seconds(start, now));

    // The DC goes first because the bitmap is still selected into it, and GDI does not delete a
    // selected bitmap.
    DeleteDC(dc);
    DeleteObject(bitmap);
    object->Close(OLECLOSE_NOSAVE);
    persist->Release();
    windowless->Release();
    view->Release();
    object->Release();
    return 0;
}

int staticMovieBenchmark() {
    if (!h3dInit()) {
        std::fprintf(stderr, "bench_player: the engine did not start\n");
        return 1;
    }
    Win32UseManualClock(0);
    int texture = qblCreateTexture("bench-static", 512, 512);
    qblCreate(texture, 0, 0, 512, 512, nullptr);
    testmovies::Stage stage;
    stage.width = 512;
    stage.height = 512;
    stage.fps = 30;
    swfbuild::Bytes movie =
        testmovies::stillMovie(stage, {testmovies::Box{10, 10, 200, 100, {255, 0, 0, 255}}});
    qblLoadFromMemory(texture, movie.data(), static_cast<int>(movie.size()));
    // The first render after loading stays outside the timing, so its one-time work does not count
    // towards the idle calls.
    qblRender();

    const int calls = 1'000'000;
    Clock::time_point start = Clock::now();
    // The clock is not advanced and no messages are pumped here, so the loop times only the calls
    // themselves.
    for (int i = 0; i < calls; ++i) qblRender();
    std::printf("player_static_render ns_per_call=%.1f\n", seconds(start, Clock::now()) * 1e9 / calls);

    const int ticks = 100'000;
    start = Clock::now();
    for (int i = 0; i < ticks; ++i) {
        // The steps 33, 33, 34 add up to 100 ms, exactly three frames at 30 fps. A constant 33
        // would drift: 100 steps would reach 3,300 ms instead of 3,333, a whole frame behind.
        Win32AdvanceClock(i % 3 == 2 ? 34 : 33);
        Win32PumpMessages();
        qblRender();
    }
    std::printf("player_static_tick ns_per_frame=%.1f\n", seconds(start, Clock::now()) * 1e9 / ticks);
    qblRemoveTexture(texture);
    h3dRelease();
    return 0;
}

swfbuild::Bytes tagOf(uint16_t code, const swfbuild::Bytes& body) { return swfbuild::tagBytes(code, body); }

swfbuild::Bytes doAction(const std::string& source) {
    std::vector<swfbuild::SourceLine> lines;
    std::istringstream in(source);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) lines.push_back({n, line});
    swfbuild::Bytes code = swfbuild::assembleActions(lines);
    // A zero byte ends the action list of a DoAction tag.
    code.push_back(0);
    return tagOf(swfbuild::tag::DoAction, code);
}

swfbuild::Bytes place(uint16_t depth, uint16_t id) {
    swfbuild::ByteWriter w;
    // Only the character flag is set, so no matrix follows and the character sits at its parent's
    // origin.
    w.u8(0x02);
    w.u16(depth);
    w.u16(id);
    return tagOf(swfbuild::tag::PlaceObject2, w.bytes());
}

// A one-frame sprite of `tags`.
swfbuild::Bytes sprite(uint16_t id, const std::vector<swfbuild::Bytes>& tags) {
    swfbuild::ByteWriter w;
    w.u16(id);
    // The frame count, which must agree with the single ShowFrame below.
    w.u16(1);
    for (const swfbuild::Bytes& t : tags) w.bytes(t);
    w.bytes(tagOf(swfbuild::tag::ShowFrame, {}));
    w.bytes(tagOf(swfbuild::tag::End, {}));
    return tagOf(swfbuild::tag::DefineSprite, w.bytes());
}

// Tags are kept in the order given, so callers list definitions before whatever uses them.
swfbuild::Bytes movieOf(const std::vector<swfbuild::Bytes>& tags) {
    swfbuild::ByteWriter w;
    for (const swfbuild::Bytes& t : tags) w.bytes(t);
    w.bytes(tagOf(swfbuild::tag::ShowFrame, {}));
    w.bytes(tagOf(swfbuild::tag::End, {}));
    swfbuild::MovieHeader header;
    header.frame = {0, 200 * 20, 0, 200 * 20};
    return swfbuild::swfFile(header, w.bytes(), false);
}

// r2 from 0 to `count`: the loop around `body`.
std::string loop(const std::string& label, int count, const std::string& body) {
    // The counter lives in register 2, so the body must leave that register alone, keep the stack
    // balanced and end with a newline. A count of 3 runs it with 0, 1 and 2; a count of 0 skips
    // it. storeRegister leaves its value on the stack, hence each pop. The label must be unique
    // within a script, because a second one is derived from it.
    return "push 0\nstoreRegister 2\npop\n" + label + ":\npush r:2, " + std::to_string(count) +
           "\nless2\nnot\nif " + label + "_end\n" + body +
           "push r:2\nincrement\nstoreRegister 2\npop\njump " + label + "\n" + label + "_end:\n";
}

// Seconds qblLoadFromMemory takes (it runs the movie's first frame), and then `frames` frames.
double loadSeconds(const swfbuild::Bytes& movie, int frames = 0) {
    // Numbers the textures so that each call uses a resource name of its own.
    static int made = 0;
    int texture = qblCreateTexture(("bench-clips-" + std::to_string(++made)).c_str(), 64, 64);
    qblCreate(texture, 0, 0, 64, 64, nullptr);
    Clock::time_point start = Clock::now();
    qblLoadFromMemory(texture, movie.data(), static_cast<int>(movie.size()));
    for (int i = 0; i < frames; ++i) {
        Win32AdvanceClock(34);
        Win32PumpMessages();
    }
    double s = seconds(start, Clock::now());
    qblRemoveTexture(texture);
    return s;
}

int manyClipsBenchmark() {
    if (!h3dInit()) {
        std::fprintf(stderr, "bench_player: the engine did not start\n");
        return 1;
    }
    Win32UseManualClock(0);
    // Room for every clip: these figures are about time.
    setenv("QUORBEL_MOVIE_MEMORY_MB", "4096", 1);
    // One export, linking character 1 to the zero-terminated name that attachMovie looks up.
    swfbuild::ByteWriter exportTag;
    exportTag.u16(1);
    exportTag.u16(1);
    for (char c : std::string("empty")) exportTag.u8(static_cast<uint8_t>(c));
    exportTag.u8(0);
    // Four times the clips should leave the time per clip about level; quadratic work would make
    // it about four times as large.
    for (int clips : {50'000, 200'000}) {
        // this.attachMovie("empty", "c" + i, i); this["c" + i]._x = i
        std::string body =
            "push r:2, \"c\", r:2\nadd2\npush \"empty\", 3, \"this\"\ngetVariable\n"
            "push \"attachMovie\"\ncallMethod\npop\n"
            "push \"this\"\ngetVariable\npush \"c\", r:2\nadd2\ngetMember\npush \"_x\", r:2\nsetMember\n";
        swfbuild::Bytes movie = movieOf({sprite(1, {}), tagOf(swfbuild::tag::ExportAssets, exportTag.bytes()),
                                         doAction(loop("attach", clips, body))});
        std::printf("player_attach_children clips=%d ns_per_clip=%.1f\n", clips,
                    loadSeconds(movie) * 1e9 / clips);
    }
    const std::string name(1000, 'n');
    const int children = 20'000;
    // Register 1 holds the current parent. It starts as this, and each pass of the first loop
    // replaces it with the clip just created, so the next lands one level deeper. The second loop
    // then fills the deepest clip. Arguments are pushed last to first: depth, name, argument
    // count, object, method.
    std::string script = "push \"this\"\ngetVariable\nstoreRegister 1\npop\n" +
                         loop("chain", 255,
                              "push 1, \"" + name +
                                  "\", 2, r:1, \"createEmptyMovieClip\"\ncallMethod\n"
                                  "storeRegister 1\npop\n") +
                         loop("kids", children,
                              "push r:2, \"k\", r:2\nadd2\npush 2, r:1, \"createEmptyMovieClip\"\n"
                              "callMethod\npop\n");
    std::printf("player_clip_chain depth=255 name_chars=1000 children=%d ns_per_clip=%.1f\n", children,
                loadSeconds(movieOf({doAction(script)})) * 1e9 / (children + 255));
    // Each sprite holds two of the other, so unlimited nesting would double at each level: 2, 4,
    // 8, and 1,024 by the tenth. The row shows what the player spends before it stops.
    swfbuild::Bytes mutual =
        movieOf({sprite(1, {place(1, 2), place(2, 2)}), sprite(2, {place(1, 1), place(2, 1)}), place(1, 1)});
    std::printf("player_self_placing_sprites ms=%.1f\n", loadSeconds(mutual, 10) * 1e3);
    unsetenv("QUORBEL_MOVIE_MEMORY_MB");
    h3dRelease();
    return 0;
}

}  // namespace

int main() {
    int failed = drawBenchmark();
    // The |= does not short-circuit, so the later parts still run and print their figures after an
    // earlier one has failed.
    failed |= staticMovieBenchmark();
    failed |= manyClipsBenchmark();
    return failed;
}
