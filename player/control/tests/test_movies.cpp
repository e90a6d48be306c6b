/*
 * Turns lists of pixel-sized boxes into the bytes of a playable movie, sending per frame only what
 * changed since the one before. The display list persists between frames, so boxesMovie keeps a
 * copy of what is on stage and picks a move, a replacement, a new placement or a removal for each
 * depth. The tags gathered on the way are wrapped with a header at the end.
 */
#include "test_movies.h"

#include "swfbuild/shape.h"

namespace testmovies {

using swfbuild::ByteWriter;
using swfbuild::tagBytes;

namespace {

// SWF coordinates are in twips, 20 to a pixel.
constexpr int kTwips = 20;

// A box shape of size w x h at its own origin.
Bytes boxShape(uint16_t id, const Box& b) {
    swfbuild::ShapeBuilder shape;
    swfbuild::FillStyle fill;
    fill.color = b.color;
    shape.setFill(&fill);
    shape.rect(0, 0, b.w * kTwips, b.h * kTwips);
    return shape.defineShape3(id);
}

// A null character with move shifts what is at the depth; an id with move replaces it, and an id
// without move fills an empty depth.
Bytes placeObject2(uint16_t depth, const uint16_t* character, int x, int y, bool move) {
    ByteWriter w;
    // Bit 0x04 announces the matrix, which is written every time; the fields must follow in flag
    // order.
    w.u8((move ? 0x01 : 0) | (character ? 0x02 : 0) | 0x04);
    w.u16(depth);
    if (character) w.u16(*character);
    w.bytes(swfbuild::matrixBytes(swfbuild::Matrix::translate(x * kTwips, y * kTwips)));
    return w.take();
}

}  // namespace

Bytes boxesMovie(const Stage& stage, const std::vector<std::vector<Box>>& frames) {
    ByteWriter tags;
    ByteWriter bg;
    swfbuild::writeRgba(bg, stage.background);
    // SetBackgroundColor is RGB only.
    Bytes rgb(bg.bytes().begin(), bg.bytes().begin() + 3);
    tags.bytes(tagBytes(swfbuild::tag::SetBackgroundColor, rgb));
    uint16_t nextId = 1;
    std::vector<Box> shown;  // per depth - 1
    std::vector<uint16_t> shownIds;
    for (const std::vector<Box>& frame : frames) {
        for (size_t i = 0; i < frame.size(); ++i) {
            const Box& b = frame[i];
            const auto depth = static_cast<uint16_t>(i + 1);
            // Position is left out, since a shape is drawn at its own origin and can be moved
            // without a new definition.
            bool same =
                i < shown.size() && shown[i].w == b.w && shown[i].h == b.h && shown[i].color == b.color;
            if (same) {
                if (shown[i].x != b.x || shown[i].y != b.y)
                    tags.bytes(
                        tagBytes(swfbuild::tag::PlaceObject2, placeObject2(depth, nullptr, b.x, b.y, true)));
                shown[i] = b;
                continue;
            }
            uint16_t id = nextId++;
            tags.bytes(tagBytes(swfbuild::tag::DefineShape3, boxShape(id, b)));
            if (i < shown.size()) {
                tags.bytes(tagBytes(swfbuild::tag::PlaceObject2, placeObject2(depth, &id, b.x, b.y, true)));
                shown[i] = b;
                shownIds[i] = id;
            } else {
                tags.bytes(tagBytes(swfbuild::tag::PlaceObject2, placeObject2(depth, &id, b.x, b.y, false)));
                shown.push_back(b);
                shownIds.push_back(id);
            }
        }
        // The size is also the topmost depth: going from three boxes to one removes depth 3, then
        // 2.
        while (shown.size() > frame.size()) {
            ByteWriter r;
            r.u16(static_cast<uint16_t>(shown.size()));
            tags.bytes(tagBytes(swfbuild::tag::RemoveObject2, r.take()));
            shown.pop_back();
            shownIds.pop_back();
        }
        tags.bytes(tagBytes(swfbuild::tag::ShowFrame, {}));
    }
    tags.bytes(tagBytes(swfbuild::tag::End, {}));
    swfbuild::MovieHeader header;
    header.frame = {0, stage.width * kTwips, 0, stage.height * kTwips};
    header.frameRate = stage.fps;
    header.frameCount = static_cast<uint16_t>(frames.size());
    return swfbuild::swfFile(header, tags.bytes(), false);
}

Bytes persistStream(const Bytes& movie) {
    ByteWriter w;
    w.u32(0x55665566);
    // Counts the movie alone, without these eight leading bytes.
    w.u32(static_cast<uint32_t>(movie.size()));
    w.bytes(movie);
    return w.take();
}

}  // namespace testmovies
