/*
 * Keeps the viewport, scale mode and alignment, and works out from them how the movie's stage lies
 * on the screen. The setters mark the picture as changed only on a real change. fit takes its size
 * from its arguments, not from the stored viewport, which serves the size told to scripts.
 */
#include "core/stage.h"

#include <algorithm>

#include "core/player.h"

namespace core {

void Stage::setViewport(int width, int height) {
    // Negative sizes become 0, which stands for no known size.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == viewportWidth_ && height == viewportHeight_) return;
    viewportWidth_ = width;
    viewportHeight_ = height;
    player_.markPictureChanged();
}

swf::Matrix Stage::fit(int width, int height) const {
    const swf::Movie* movie = player_.movie();
    if (!movie) return swf::Matrix{};
    const swf::Rect& stage = movie->header.stage;
    double stageW = stage.width() / swf::kTwipsPerPixel;
    double stageH = stage.height() / swf::kTwipsPerPixel;
    // An empty stage would mean a division by zero, so only twips are turned into pixels.
    if (stageW <= 0 || stageH <= 0)
        return swf::Matrix::scale(1 / swf::kTwipsPerPixel, 1 / swf::kTwipsPerPixel);
    double w = width > 0 ? width : stageW;
    double h = height > 0 ? height : stageH;
    double sx = w / stageW, sy = h / stageH;
    switch (scaleMode_) {
    case ScaleMode::ShowAll: sx = sy = std::min(sx, sy); break;
    // A 550 by 400 stage in 800 by 600 scales by 1.5 to a width of 825; centred, x is -12.5 and
    // both sides lose the same.
    case ScaleMode::NoBorder: sx = sy = std::max(sx, sy); break;
    case ScaleMode::NoScale: sx = sy = 1; break;
    case ScaleMode::ExactFit: break;
    }
    // Where the scaled stage sits: at an edge named by the alignment, else centred.
    auto place = [](double room, double used, bool low, bool high) {
        // With both edges named, left or top wins.
        if (low) return 0.0;
        if (high) return room - used;
        return (room - used) / 2;
    };
    double x = place(w, stageW * sx, align_ & 1, align_ & 4);
    double y = place(h, stageH * sy, align_ & 2, align_ & 8);
    double px = sx / swf::kTwipsPerPixel, py = sy / swf::kTwipsPerPixel;
    // The offset takes off the stage's own origin, so xMin lands exactly on x.
    return swf::Matrix{px, 0, 0, py, x - stage.xMin * px, y - stage.yMin * py};
}

void Stage::setScaleMode(ScaleMode mode) {
    if (mode == scaleMode_) return;
    scaleMode_ = mode;
    player_.markPictureChanged();
}

void Stage::setAlign(int flags) {
    if (flags == align_) return;
    align_ = flags;
    player_.markPictureChanged();
}

double Stage::widthPx() const {
    if (scaleMode_ == ScaleMode::NoScale && viewportWidth_ > 0) return viewportWidth_;
    const swf::Movie* movie = player_.movie();
    return movie ? movie->header.stage.width() / swf::kTwipsPerPixel : 0;
}

double Stage::heightPx() const {
    // Each axis falls back by itself: an 800 by 0 viewport gives a width of 800 and the movie's
    // height.
    if (scaleMode_ == ScaleMode::NoScale && viewportHeight_ > 0) return viewportHeight_;
    const swf::Movie* movie = player_.movie();
    return movie ? movie->header.stage.height() / swf::kTwipsPerPixel : 0;
}

}  // namespace core
