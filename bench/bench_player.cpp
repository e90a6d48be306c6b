// Figures of the player control:
//   player_draw_1024x768 fps=F        2,000 anti-aliased gradient shapes drawn through IViewObject::Draw
//   player_static_render ns_per_call=N  qblRender on a still movie (nothing invalidated, nothing drawn)
//   player_static_tick ns_per_frame=N   one frame of a still movie: timer, timeline, no invalidation
#include <Horde3D.h>
#include <ShockwaveFlashObjects.h>
#include <ole2.h>
#include <win32_host.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "quorbel.h"
#include "swfbuild/shape.h"
#include "swfbuild/swf.h"
#include "test_movies.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// 2,000 gradient-filled ellipses and rounded boxes over a 1024 x 768 stage.
swfbuild::Bytes manyShapesMovie() {
    swfbuild::ByteWriter tags;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (uint16_t i = 1; i <= 2000; ++i) {
        swfbuild::ShapeBuilder shape;
        swfbuild::FillStyle fill;
        fill.kind = i % 2 ? swfbuild::FillStyle::Linear : swfbuild::FillStyle::Radial;
        auto colour = [&] {
            return swfbuild::Rgba{static_cast<uint8_t>(next(256)), static_cast<uint8_t>(next(256)),
                                  static_cast<uint8_t>(next(256)), static_cast<uint8_t>(128 + next(128))};
        };
        fill.stops = {{0, colour()}, {128, colour()}, {255, colour()}};
        int32_t w = static_cast<int32_t>(20 * (20 + next(120))), h = static_cast<int32_t>(20 * (20 + next(120)));
        fill.matrix = swfbuild::gradientBox({0, w, 0, h}, static_cast<double>(next(360)));
        shape.setFill(&fill);
        if (i % 3) shape.ellipse(w / 2, h / 2, w / 2, h / 2);
        else shape.roundRect(0, 0, w, h, 200);
        tags.bytes(swfbuild::tagBytes(swfbuild::tag::DefineShape3, shape.defineShape3(i)));
        swfbuild::ByteWriter place;
        place.u8(0x06);  // has matrix, has character
        place.u16(i);
        place.u16(i);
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
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1024, 768, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(dc, bitmap);
    RECTL bounds = {0, 0, 1024, 768};
    auto drawOnce = [&] {
        std::memset(bits, 0, 1024 * 768 * 4);
        view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
    };
    drawOnce();  // builds the shapes' paths once, as the first frame does
    int frames = 0;
    Clock::time_point start = Clock::now(), now = start;
    while (frames < 5 || seconds(start, now) < 2.0) {
        drawOnce();
        ++frames;
        now = Clock::now();
    }
    std::printf("player_draw_1024x768 fps=%.1f\n", frames / seconds(start, now));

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
    swfbuild::Bytes movie = testmovies::stillMovie(stage, {testmovies::Box{10, 10, 200, 100, {255, 0, 0, 255}}});
    qblLoadFromMemory(texture, movie.data(), static_cast<int>(movie.size()));
    qblRender();

    const int calls = 1'000'000;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i) qblRender();
    std::printf("player_static_render ns_per_call=%.1f\n", seconds(start, Clock::now()) * 1e9 / calls);

    const int ticks = 100'000;
    start = Clock::now();
    for (int i = 0; i < ticks; ++i) {
        Win32AdvanceClock(i % 3 == 2 ? 34 : 33);
        Win32PumpMessages();
        qblRender();
    }
    std::printf("player_static_tick ns_per_frame=%.1f\n", seconds(start, Clock::now()) * 1e9 / ticks);
    qblRemoveTexture(texture);
    h3dRelease();
    return 0;
}

}  // namespace

int main() {
    int failed = drawBenchmark();
    failed |= staticMovieBenchmark();
    return failed;
}
