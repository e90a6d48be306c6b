// bench_upload: the cost of the library's frame upload against the physical floor of its work.
//
// Each upload case prints `NAME ratio_to_limit=R`: the time of one invalidated host's qblRender divided by
// the time of a memset of the surface plus a memcpy of the same bytes into the texture's mapped stream,
// measured in the same run on the same buffers. render_idle_10000_hosts prints the cost of one qblRender
// over ten thousand hosts that have nothing to draw, per host. The control is the scripted test double;
// its Draw draws nothing. Details (absolute times, a walk to the last of the hosts) go to stderr.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <Horde3D.h>

#include "control_double.h"
#include "quorbel.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;  // the best round of each kind counts

template <typename F>
double secondsPerCall(int calls, F&& f) {
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) f();
    return std::chrono::duration<double>(Clock::now() - start).count() / calls;
}

// The pixels of the surface behind the host's DC, found on the first Draw.
DWORD* gSurface = nullptr;

void findSurface(qbltest::ControlDouble&, HDC dc, const RECTL&) {
    DIBSECTION section{};
    GetObjectA(GetCurrentObject(dc, OBJ_BITMAP), sizeof section, &section);
    gSurface = static_cast<DWORD*>(section.dsBm.bmBits);
}

// One host on a 1024 x 768 texture covering rect; prints the ratio of its upload to the limit.
void uploadCase(const char* name, const char* textureName, RECT rect) {
    const int texture = qblCreateTexture(textureName, 1024, 768);
    qblCreate(texture, rect.left, rect.top, rect.right, rect.bottom, nullptr);
    qbltest::ControlDouble* control = qbltest::ControlDouble::last();
    const std::size_t bytes = static_cast<std::size_t>(rect.right - rect.left) *
                              static_cast<std::size_t>(rect.bottom - rect.top) * 4;
    const bool partial = rect.left > 0 || rect.top > 0 || rect.right < 1024 || rect.bottom < 768;

    gSurface = nullptr;
    qbltest::script().onDraw = findSurface;
    control->invalidate();
    qblRender();
    qbltest::script().onDraw = nullptr;

    const int calls = 200;
    double upload = 1e30, limit = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        qbltest::callLog().clear();
        upload = std::min(upload, secondsPerCall(calls, [&] {
                              control->invalidate();
                              qblRender();
                          }));
        auto* stream = static_cast<unsigned char*>(h3dMapResStream(texture, 701, 0, 706, partial, true));
        unsigned char* target = stream + (static_cast<std::size_t>(rect.top) * 1024 + rect.left) * 4;
        limit = std::min(limit, secondsPerCall(calls, [&] {
                             std::memset(gSurface, 0, bytes);
                             std::memcpy(target, gSurface, bytes);
                         }));
        h3dUnmapResStream(texture);
    }
    std::printf("%s ratio_to_limit=%.2f\n", name, upload / limit);
    std::fprintf(stderr, "  %s: upload %.1f us, limit %.1f us\n", name, upload * 1e6, limit * 1e6);
    qblRemoveTexture(texture);
    h3dRemoveResource(texture);
}

void idleCase() {
    constexpr int kHosts = 10000;
    std::vector<int> textures;
    textures.reserve(kHosts);
    for (int i = 0; i < kHosts; ++i) {
        std::string name = "idle-" + std::to_string(i);
        int texture = qblCreateTexture(name.c_str(), 4, 4);
        qblCreate(texture, 0, 0, 4, 4, nullptr);
        textures.push_back(texture);
    }
    qbltest::callLog().clear();
    const int calls = 1000;
    double walk = 1e30;
    for (int round = 0; round < kRounds; ++round)
        walk = std::min(walk, secondsPerCall(calls, [] { qblRender(); }));
    std::printf("render_idle_10000_hosts ns_per_host=%.2f\n", walk * 1e9 / kHosts);
    // For comparison: the walk all the way to the last host, the only one with a (4 x 4) upload to do.
    qbltest::ControlDouble* lastControl = qbltest::ControlDouble::last();
    double fullWalk = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        qbltest::callLog().clear();
        fullWalk = std::min(fullWalk, secondsPerCall(calls, [&] {
                                lastControl->invalidate();
                                qblRender();
                            }));
    }
    std::fprintf(stderr, "  render with only the last of %d hosts invalidated: %.2f ns per host\n", kHosts,
                 fullWalk * 1e9 / kHosts);
    for (int texture : textures) {
        qblRemoveTexture(texture);
        h3dRemoveResource(texture);
    }
}

}  // namespace

int main() {
    if (!h3dInit()) {
        std::fprintf(stderr, "bench_upload: the engine did not start\n");
        return 1;
    }
    qbltest::registerControlDouble();
    uploadCase("upload_full_1024x768", "bench-full", {0, 0, 1024, 768});
    uploadCase("upload_rect_240x190", "bench-rect", {140, 150, 380, 340});
    idleCase();
    h3dRelease();
    return 0;
}
