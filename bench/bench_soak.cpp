// Soak of the library with the real player control: resident memory must stay flat.
//   soak_hosts hosts=200 frames=F ms_per_frame=T rss_start_mb= rss_peak_mb= rss_final_mb= rss_by_quarter_mb=a,b,c,d
//       200 hosts each play an animated movie whose every frame moves a clip, makes a text and an
//       object and replaces a script-made clip; every host draws and uploads every frame.
//   soak_cycles cycles=N us_per_cycle=T rss_start_mb= rss_peak_mb= rss_final_mb=
//       create a host, load the movie, render a frame, remove the host, N times.
// Resident figures are the process's (VmRSS, and VmHWM for the peak of each part).
//   usage: bench_soak [FRAMES [CYCLES]]   (defaults 20000 and 10000)
#include <Horde3D.h>
#include <win32_host.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "quorbel.h"
#include "swfbuild/movie_source.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double statusMb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field) + 1) / 1024.0;
    return 0;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

const char* const kAnimatedMovie =
    "movie 128 96 rate 30 version 8\n"
    "shape box\n  fill #3366cc\n  rect 0 0 24 24\nend\n"
    "place box depth 1 name b\n"
    "actions\n"
    "  push \"_root\"\n  getVariable\n  push \"b\"\n  getMember\n  push \"_x\", \"_root\"\n  getVariable\n"
    "  push \"b\"\n  getMember\n  push \"_x\"\n  getMember\n  push 3\n  add2\n  push 100\n  modulo\n  "
    "setMember\n"
    "  push \"s\", \"frame \"\n  getTime\n  add2\n  setVariable\n"
    "  push \"o\", \"a\", \"s\"\n  getVariable\n  push 1\n  initObject\n  setVariable\n"
    "  push 2, \"c\", 2, \"_root\"\n  getVariable\n  push \"createEmptyMovieClip\"\n  callMethod\n  pop\n"
    "end\n"
    "frame\n"
    "frame\n";

void frame() {
    Win32AdvanceClock(34);
    Win32PumpMessages();
    qblRender();
}

void load(int texture, const swfbuild::Bytes& movie) {
    qblCreate(texture, 0, 0, 128, 96, nullptr);
    qblLoadFromMemory(texture, movie.data(), static_cast<int>(movie.size()));
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 10000;
    if (!h3dInit()) {
        std::fprintf(stderr, "bench_soak: the engine did not start\n");
        return 1;
    }
    Win32UseManualClock(0);
    const swfbuild::Bytes movie = swfbuild::compileMovie(kAnimatedMovie, swfbuild::CompileOptions{});

    std::vector<int> textures;
    for (int i = 0; i < 200; ++i) {
        textures.push_back(qblCreateTexture(("soak-" + std::to_string(i)).c_str(), 128, 96));
        load(textures.back(), movie);
    }
    frame();
    resetPeak();
    double start = statusMb("VmRSS:");
    Clock::time_point began = Clock::now();
    std::string quarters;
    for (int f = 1; f <= frames; ++f) {
        frame();
        if (f % (frames / 4 > 0 ? frames / 4 : 1) == 0)
            quarters += (quarters.empty() ? "" : ",") + std::to_string(static_cast<int>(statusMb("VmRSS:")));
    }
    std::printf(
        "soak_hosts hosts=%zu frames=%d ms_per_frame=%.3f rss_start_mb=%.1f rss_peak_mb=%.1f "
        "rss_final_mb=%.1f "
        "rss_by_quarter_mb=%s\n",
        textures.size(), frames, seconds(began, Clock::now()) * 1e3 / frames, start, statusMb("VmHWM:"),
        statusMb("VmRSS:"), quarters.c_str());
    for (int t : textures) qblRemoveTexture(t);
    std::fflush(stdout);

    const int texture = textures.front();
    load(texture, movie);
    frame();
    qblRemoveTexture(texture);
    resetPeak();
    start = statusMb("VmRSS:");
    began = Clock::now();
    for (int c = 0; c < cycles; ++c) {
        load(texture, movie);
        frame();
        qblRemoveTexture(texture);
    }
    std::printf(
        "soak_cycles cycles=%d us_per_cycle=%.1f rss_start_mb=%.1f rss_peak_mb=%.1f rss_final_mb=%.1f\n",
        cycles, seconds(began, Clock::now()) * 1e6 / cycles, start, statusMb("VmHWM:"), statusMb("VmRSS:"));
    h3dRelease();
    return 0;
}
