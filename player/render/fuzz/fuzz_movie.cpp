// libFuzzer target: any bytes as a movie, loaded (which runs the first frame) and frame 1 drawn
// into a small canvas through the real player. A crash, hang or sanitizer report is a bug.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/player.h"
#include "render/canvas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    core::Player player;
    std::string error;
    if (!player.load(data, size, &error)) return 0;
    constexpr int kWidth = 64, kHeight = 48;
    std::vector<uint32_t> pixels(kWidth * kHeight);
    for (auto quality : {render::Quality::Low, render::Quality::High}) {
        render::Canvas canvas(reinterpret_cast<uint8_t*>(pixels.data()), kWidth, kHeight, kWidth * 4);
        canvas.setQuality(quality);
        player.render(canvas, true, player.stage().fit(kWidth, kHeight));
    }
    return 0;
}
