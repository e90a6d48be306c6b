// Frame capture and texture upload: an invalidated host clears its surface, has the control draw into
// it and copies it into its rectangle of the texture through the engine's pixel stream.
#include <algorithm>
#include <cstring>

#include <Horde3D.h>

#include "build_policy.h"
#include "engine_texture.h"
#include "quorbel_host.h"

void Quorbel::uploadFrame() {
    // A render asked for from inside this upload (by a callback of an event the control fires while it
    // draws) passes this host over: the control's Draw is never entered again from inside itself, and this
    // upload takes the invalidation when it ends.
    if (!needsRedraw_ || uploading_) return;
    uploading_ = true;
    struct EndOfUpload {
        bool& uploading;
        ~EndOfUpload() { uploading = false; }
    } endOfUpload{uploading_};
    if (!surfacePixels_ || !viewObject_) {  // nothing to draw into, or no control to draw
        setNeedsRedraw(false);
        return;
    }
    const std::size_t width = static_cast<std::size_t>(objectRect_.right);
    const std::size_t height = static_cast<std::size_t>(objectRect_.bottom);
    std::memset(surfacePixels_, 0, width * height * sizeof(DWORD));
    const RECTL bounds = {0, 0, objectRect_.right, objectRect_.bottom};
    check(viewObject_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, surfaceDc_, &bounds, nullptr,
                            nullptr, 0),
          qbl::site::kDraw);

    using namespace qbl::engine;
    // The texture as it is now: the engine may have reloaded it at another size since the last upload.
    readTextureSize();
    if constexpr (qbl::kSelfTexture) {
        // The host made the texture at the surface's size; words go in memory order, bottom line first. A
        // handle that names a texture of another size now (the engine was started anew) is left alone.
        const bool sameSize = textureWidth_ == objectRect_.right && textureHeight_ == objectRect_.bottom;
        if (void* stream =
                sameSize ? h3dMapResStream(texture_, kImageElem, 0, kImgPixelStream, false, true) : nullptr) {
            std::memcpy(stream, surfacePixels_, width * height * sizeof(DWORD));
            h3dUnmapResStream(texture_);
        }
    } else {
        // Only the part of the rectangle inside the texture as it is now is written, so the copy never
        // leaves the stream.
        const LONG left = std::max<LONG>(targetRect_.left, 0);
        const LONG right = std::min<LONG>(targetRect_.right, textureWidth_);
        const LONG top = std::max<LONG>(targetRect_.top, 0);
        const LONG bottom = std::min<LONG>(targetRect_.bottom, textureHeight_);
        if (left < right && top < bottom) {
            if (auto* stream = static_cast<DWORD*>(
                    h3dMapResStream(texture_, kImageElem, 0, kImgPixelStream, partialUpdate_, true))) {
                const std::size_t rowBytes = static_cast<std::size_t>(right - left) * sizeof(DWORD);
                const std::size_t streamWidth = static_cast<std::size_t>(textureWidth_);
                // The surface is bottom-up: its first row in memory is the bottom line of the rectangle.
                for (LONG row = top; row < bottom; ++row) {
                    const std::size_t surfaceRow = static_cast<std::size_t>(targetRect_.bottom - 1 - row);
                    std::memcpy(
                        stream + static_cast<std::size_t>(row) * streamWidth + static_cast<std::size_t>(left),
                        surfacePixels_ + surfaceRow * width +
                            static_cast<std::size_t>(left - targetRect_.left),
                        rowBytes);
                }
                h3dUnmapResStream(texture_);
            }
        }
    }
    setNeedsRedraw(false);
}
