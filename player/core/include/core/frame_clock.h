// When the next frames of a movie are due, from a millisecond clock (the Windows layer's
// GetTickCount). Frame k after the start is due at start + round(k * 1000 / fps), so a clock that
// advances exactly one frame duration per step runs exactly one frame per step, and a real clock
// averages the true frame rate even when the timer's period is a whole number of milliseconds.
// Pure arithmetic: no timers, no allocation.
#pragma once

#include <cstdint>

namespace core {

class FrameClock {
  public:
    // A frame rate of 0 or less (or absurdly high) is taken as the desktop player's default of 12.
    static double sanitizeRate(double fps);

    void start(uint32_t nowMs, double fps);
    double rate() const { return fps_; }
    // Whole-millisecond period for a timer that looks at the clock at least once per frame.
    uint32_t timerIntervalMs() const;

    // Frames due at nowMs that have not been run yet; consumes them. After a stall of more than
    // kMaxCatchUp frames the rest are dropped and the schedule restarts from nowMs, so that a
    // stopped application does not come back to a burst of frames.
    int take(uint32_t nowMs);
    static constexpr int kMaxCatchUp = 4;

  private:
    uint32_t dueAt(uint64_t frame) const;

    double fps_ = 12;
    uint32_t startMs_ = 0;
    uint64_t framesRun_ = 0;
};

}  // namespace core
