// The stage of a player: how the movie's stage fits the viewport (Stage.scaleMode, Stage.align)
// and the settings every clip reads and sets alike (_quality, _soundbuftime). It belongs to its
// Player, which it tells when a change moves the picture.
#pragma once

#include "swf/types.h"

namespace core {

class Player;

class Stage {
  public:
    explicit Stage(Player& player) : player_(player) {}
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // The container's default is showAll, centred.
    enum class ScaleMode { ShowAll, ExactFit, NoBorder, NoScale };
    ScaleMode scaleMode() const { return scaleMode_; }
    void setScaleMode(ScaleMode mode);
    // Align flags: 1 left, 2 top, 4 right, 8 bottom.
    int align() const { return align_; }
    void setAlign(int flags);
    // Stage.width / Stage.height: the movie's size, or the viewport's with noScale.
    double widthPx() const;
    double heightPx() const;

    // The viewport (device pixels) that input coordinates refer to: the control's rectangle.
    void setViewport(int width, int height);
    int viewportWidth() const { return viewportWidth_; }
    int viewportHeight() const { return viewportHeight_; }
    // Stage twips -> pixels of a width x height area by the scale mode (showAll: scaled uniformly
    // to fit) and the alignment (centred by default). Without a size (0) the stage's own size
    // is used.
    swf::Matrix fit(int width, int height) const;
    swf::Matrix toViewport() const { return fit(viewportWidth_, viewportHeight_); }

    // _quality (0 low, 1 medium, 2 high, 3 best) and _soundbuftime (seconds). Scripts' quality
    // does not change how this player draws.
    int quality() const { return quality_; }
    void setQuality(int quality) { quality_ = quality; }
    int soundBufferTime() const { return soundBufferTime_; }
    void setSoundBufferTime(int seconds) { soundBufferTime_ = seconds; }

  private:
    Player& player_;
    int viewportWidth_ = 0, viewportHeight_ = 0;
    ScaleMode scaleMode_ = ScaleMode::ShowAll;
    int align_ = 0;
    int quality_ = 2;
    int soundBufferTime_ = 5;
};

}  // namespace core
