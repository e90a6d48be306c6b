// The display list: character instances at depths, nested in movie clips. Objects are shared
// (std::shared_ptr) between their parent's list and whoever else refers to them (scripts); a
// removed object stays valid but is no longer drawn and knows it was removed. Definitions
// (swf::Shape, swf::Sprite, ...) are the movie's immutable ones, shared, never copied.
//
// Every change of something visible goes through a setter that tells the Player, so the player
// knows whether the picture changed since it was last drawn.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "swf/movie.h"
#include "swf/shape.h"
#include "swf/types.h"

namespace render {
class Canvas;
}

namespace core {

class Player;
class MovieClip;

// File depths 1..16383 belong to the timeline; scripts address depth d as d + kDepthOffset, so
// script depth 0 and above never collide with timeline objects.
constexpr int kDepthOffset = 16384;

class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
public:
    enum class Type { Graphic, MovieClip };

    DisplayObject(Type type, Player& player, uint16_t characterId);
    virtual ~DisplayObject() = default;
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    Type type() const { return type_; }
    Player& player() const { return *player_; }
    MovieClip* parent() const { return parent_; }
    int depth() const { return depth_; }
    uint16_t characterId() const { return characterId_; }
    bool removed() const { return removed_; }
    // Placed by script (attachMovie, createEmptyMovieClip, duplicateMovieClip): a timeline
    // rewind leaves it alone.
    bool dynamic() const { return dynamic_; }

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    const swf::Matrix& matrix() const { return matrix_; }
    void setMatrix(const swf::Matrix& m);
    const swf::ColorTransform& colorTransform() const { return colorTransform_; }
    void setColorTransform(const swf::ColorTransform& cx);
    uint16_t ratio() const { return ratio_; }
    void setRatio(uint16_t ratio);
    int clipDepth() const { return clipDepth_; }
    void setClipDepth(int clipDepth);
    swf::BlendMode blendMode() const { return blendMode_; }
    void setBlendMode(swf::BlendMode mode);
    bool visible() const { return visible_; }
    void setVisible(bool visible);

    // Applies the properties a PlaceObject tag carries (the character itself excepted).
    void applyPlacement(const swf::PlaceObject& place);

    // This object's space -> stage twips.
    swf::Matrix worldMatrix() const;
    // Bounds in the object's own twips; nothing when it draws nothing.
    virtual std::optional<swf::Rect> localBounds() const = 0;
    // Whether the point (object twips) is over what the object draws.
    virtual bool hitTestLocal(double x, double y) const;
    virtual void draw(render::Canvas& canvas, const swf::Matrix& toDevice,
                      const swf::ColorTransform& cx) const = 0;

protected:
    void changed();

private:
    friend class MovieClip;

    Type type_;
    Player* player_;
    MovieClip* parent_ = nullptr;
    int depth_ = 0;
    uint16_t characterId_;
    bool removed_ = false;
    bool dynamic_ = false;
    std::string name_;
    swf::Matrix matrix_;
    swf::ColorTransform colorTransform_;
    uint16_t ratio_ = 0;
    int clipDepth_ = 0;
    swf::BlendMode blendMode_ = swf::BlendMode::Normal;
    bool visible_ = true;
};

// A shape, morph shape or bitmap: draws its definition and has no children.
class Graphic : public DisplayObject {
public:
    Graphic(Player& player, std::shared_ptr<const swf::Character> definition);

    const swf::Character& definition() const { return *definition_; }
    // PlaceObject with move and a character on a graphic: the instance stays, its look changes.
    void replaceDefinition(std::shared_ptr<const swf::Character> definition);

    std::optional<swf::Rect> localBounds() const override;
    void draw(render::Canvas& canvas, const swf::Matrix& toDevice,
              const swf::ColorTransform& cx) const override;

    static bool canShow(const swf::Character& c);

private:
    std::shared_ptr<const swf::Character> definition_;
};

// A sprite instance or the root: a timeline and the children it (and scripts) placed.
class MovieClip : public DisplayObject {
public:
    // `timeline` belongs to `definition` (a sprite) or, for the root, to the movie the Player
    // holds; a clip made by createEmptyMovieClip has an empty one.
    MovieClip(Player& player, uint16_t characterId, std::shared_ptr<const void> definition,
              const swf::Timeline* timeline);

    // 0-based index of the frame shown; -1 until the clip's first frame has run.
    int currentFrame() const { return currentFrame_; }
    int totalFrames() const;
    bool playing() const { return playing_; }
    void play() { playing_ = true; }
    void stop() { playing_ = false; }
    // Script navigation (0-based). Out-of-range frames are clamped as the desktop player does;
    // the target frame's actions are queued. Returns false when there is no such label.
    void gotoFrame(int frame, bool andPlay);
    bool gotoLabel(const std::string& label, bool andPlay);
    std::optional<int> frameOfLabel(const std::string& label) const;

    const std::map<int, std::shared_ptr<DisplayObject>>& children() const { return children_; }
    DisplayObject* childAt(int depth) const;
    DisplayObject* childByName(const std::string& name, bool caseSensitive) const;

    // Script display-list edits. Each returns the new object or null (unknown character, depth
    // out of range). An object already at the depth is removed first.
    std::shared_ptr<DisplayObject> attachCharacter(uint16_t characterId, int depth,
                                                   const std::string& name);
    std::shared_ptr<MovieClip> createEmptyClip(int depth, const std::string& name);
    void removeChild(int depth);
    // Moves the child at `from` to `to`, swapping with whatever is there.
    void swapChildDepths(int from, int to);

    // One frame of this clip and its children (the Player calls it on the root each tick).
    void advanceFrame();

    std::optional<swf::Rect> localBounds() const override;
    bool hitTestLocal(double x, double y) const override;
    void draw(render::Canvas& canvas, const swf::Matrix& toDevice,
              const swf::ColorTransform& cx) const override;

private:
    struct Slot;  // a depth's state while a goto computes the frame it lands on

    void runFrameTags(int frame);
    void seek(int frame);
    void place(const swf::PlaceObject& tag);
    void insertChild(int depth, std::shared_ptr<DisplayObject> child);
    void detachChild(int depth);
    std::shared_ptr<DisplayObject> instantiate(uint16_t characterId);

    std::shared_ptr<const void> definition_;  // keeps `timeline_` alive
    const swf::Timeline* timeline_;
    int currentFrame_ = -1;
    bool playing_ = true;
    uint64_t nextOrder_ = 0;
    std::map<int, std::shared_ptr<DisplayObject>> children_;
    std::map<int, uint64_t> addedOrder_;  // depth -> when added; newer children run first
};

}  // namespace core
