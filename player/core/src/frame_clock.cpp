#include "core/frame_clock.h"

#include <cmath>

namespace core {

double FrameClock::sanitizeRate(double fps) {
    if (!(fps > 0) || fps > 1000) return 12;
    return fps;
}

void FrameClock::start(uint32_t nowMs, double fps) {
    fps_ = sanitizeRate(fps);
    startMs_ = nowMs;
    framesRun_ = 0;
}

uint32_t FrameClock::timerIntervalMs() const {
    double ms = std::floor(1000.0 / fps_);
    return ms < 1 ? 1u : static_cast<uint32_t>(ms);
}

uint32_t FrameClock::dueAt(uint64_t frame) const {
    return static_cast<uint32_t>(std::llround(static_cast<double>(frame) * 1000.0 / fps_));
}

int FrameClock::take(uint32_t nowMs) {
    // Unsigned difference: the tick counter may wrap.
    uint32_t elapsed = nowMs - startMs_;
    int due = 0;
    while (dueAt(framesRun_ + 1) <= elapsed) {
        ++framesRun_;
        if (++due > kMaxCatchUp) {
            start(nowMs, fps_);
            return kMaxCatchUp;
        }
    }
    return due;
}

}  // namespace core
