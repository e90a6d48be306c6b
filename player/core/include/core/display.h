// The display list: character instances at depths, nested in movie clips. Objects are shared
// (std::shared_ptr) between their parent's list and whoever else refers to them (scripts); a
// removed object stays valid but is no longer drawn and knows it was removed. Definitions
// (swf::Shape, swf::Sprite, ...) are the movie's immutable ones, shared, never copied.
//
// Every change of something visible goes through a setter that tells the Player, so the player
// knows whether the picture changed since it was last drawn.
//
// Each display object is also what scripts see of it (avm1::Clip): properties in pixels, degrees
// and percent, timeline control, clip creation and removal, geometry, the drawing API.
//
// The walks down the list (drawing, hit tests, bounds, frames, and the destructors, each child
// going with its parent) recurse one call a level: no object is made more than
// ObjectFactory::kMaxNesting deep, which bounds them. MovieClip::collect, behind the player's walks over
// every object (events, focus, removal, unload), keeps a stack of its own. Script masks, which
// draw another part of the list from inside a clip's drawing, are bounded in MovieClip::draw.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "avm1/host.h"
#include "avm1/vm.h"
#include "budget/memory_budget.h"
#include "core/script_machine.h"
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

class DisplayObject : public avm1::Clip, public std::enable_shared_from_this<DisplayObject> {
  public:
    enum class Type { Graphic, MovieClip, Button, TextField };

    DisplayObject(Type type, Player& player, uint16_t characterId);
    ~DisplayObject() override;
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    Type type() const { return type_; }
    Player& player() const { return *player_; }
    // The timeline this object is on (null inside a button, or when off the list).
    MovieClip* parentClip() const;
    // What the object is inside: a clip or a button.
    DisplayObject* parentObject() const { return parent_; }
    int timelineDepth() const { return depth_; }
    uint16_t characterId() const { return characterId_; }
    bool removed() const { return removed_; }
    bool isRemoved() const override { return removed_; }
    // Placed by script (attachMovie, createEmptyMovieClip, duplicateMovieClip): a timeline
    // rewind leaves it alone.
    bool dynamic() const { return dynamic_; }
    // What the movie's script machine keeps for this object (script_machine.h); null without
    // a machine, and once the machine is gone.
    ScriptBinding* binding() const;

    const std::string& instanceName() const { return name_; }
    void setInstanceName(std::string name);

    const swf::Matrix& matrix() const { return matrix_; }
    void setMatrix(const swf::Matrix& m);
    const swf::ColorTransform& cxform() const { return colorTransform_; }
    void setCxform(const swf::ColorTransform& cx);
    uint16_t ratio() const { return ratio_; }
    void setRatio(uint16_t ratio);
    int clipDepth() const { return clipDepth_; }
    void setClipDepth(int clipDepth);
    swf::BlendMode blendMode() const { return blendMode_; }
    void setBlendMode(swf::BlendMode mode);
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    // cacheAsBitmap: drawn as a bitmap of itself, which sits on whole pixels.
    bool cacheAsBitmap() const { return cacheAsBitmap_; }
    void setCacheAsBitmap(bool cache);
    // scrollRect: the part of the object shown (object twips), drawn with its top-left corner at
    // the object's origin; nothing for all of it.
    const std::optional<swf::Rect>& scrollRect() const { return scrollRect_; }
    void setScrollRect(const std::optional<swf::Rect>& rect);
    // opaqueBackground: a colour filling the object's bounds behind it; nothing for none.
    const std::optional<swf::Rgba>& opaqueBackground() const { return opaqueBackground_; }
    void setOpaqueBackground(std::optional<swf::Rgba> colour);
    // Draws the opaque background, if any, as the object's parent would (same matrix).
    void drawBackground(render::Canvas& canvas, const swf::Matrix& toStage,
                        const swf::ColorTransform& cx) const;
    // Draws the object with its background as its parent does (`parentCx` is the parent's
    // concatenated colour transform). With a blend mode or a bitmap cache it is drawn as a layer
    // of its own, which takes the object's colour transform as a whole, as a bitmap would.
    void drawInParent(render::Canvas& canvas, const swf::Matrix& toStage,
                      const swf::ColorTransform& parentCx) const;

    // Applies the properties a PlaceObject tag carries (the character itself excepted). Once a
    // script has moved or coloured the object, the timeline no longer does.
    void applyPlacement(const swf::PlaceObject& place);

    // onClipEvent / on(...) handlers from the PlaceObject that made this object.
    const std::vector<avm1::ClipAction>& clipActions() const { return clipActions_; }
    void setClipActions(std::vector<avm1::ClipAction> actions) { clipActions_ = std::move(actions); }
    bool handlesClipEvent(uint32_t flags) const;

    // This object's space -> stage twips.
    swf::Matrix worldMatrix() const;
    // Bounds in the object's own twips; nothing when it draws nothing.
    virtual std::optional<swf::Rect> localBounds() const = 0;
    // Bounds after `m`. A container transforms each part's box on its own, as the desktop
    // player measures (tighter than the box of its children's boxes).
    virtual std::optional<swf::Rect> boundsThrough(const swf::Matrix& m) const;
    // Whether the point (object twips) is over what the object draws.
    virtual bool hitTestLocal(double x, double y) const;
    // Hit by a shape test wherever its box, upright in its parent's space, is: text with
    // advanced anti-aliasing.
    virtual bool hitInBox() const { return false; }
    virtual void draw(render::Canvas& canvas, const swf::Matrix& toDevice,
                      const swf::ColorTransform& cx) const = 0;

    // ---- avm1::Clip ----
    avm1::ClipKind kind() const override;
    uint8_t swfVersion() const override;
    avm1::Clip* parent() const override;
    avm1::Str name() const override { return avm1::Str(name_); }
    void setName(const avm1::Str& name) override { setInstanceName(name.str()); }
    int depth() const override { return depth_ - kDepthOffset; }
    avm1::Str symbolName() const override;
    void children(std::vector<avm1::Clip*>& out) const override;
    double getProp(avm1::DisplayProp p) const override;
    void setProp(avm1::DisplayProp p, double v) override;
    std::optional<bool> focusRect() const override { return focusRect_; }
    void setFocusRect(std::optional<bool> on) override { focusRect_ = on; }
    bool removeByScript() override;
    void swapDepths(int depth) override;
    avm1::Rect bounds(const avm1::Clip* space) const override;
    avm1::Point localToGlobal(avm1::Point p) const override;
    avm1::Point globalToLocal(avm1::Point p) const override;
    bool hitTestPoint(double x, double y, bool shapeFlag) const override;
    bool hitTestClip(const avm1::Clip* other) const override;
    avm1::ColorXform colorTransform() const override;
    void setColorTransform(const avm1::ColorXform& cx) override;
    // setMask: `mask` (null: none) clips this object and is no longer drawn itself.
    void setMask(avm1::Clip* mask) override;
    DisplayObject* mask() const { return mask_.lock().get(); }
    bool isMask() const { return !maskOf_.expired(); }

  protected:
    void changed();

  private:
    friend class MovieClip;
    friend class Player;
    friend class ObjectFactory;
    friend class Button;

    // _xscale, _yscale, _rotation as scripts last set them (the matrix alone loses the sign
    // and the exact values).
    struct Decomposed {
        double xScale = 1, yScale = 1, rotation = 0, skew = 0;  // rotation, skew in radians
    };
    Decomposed decomposed() const;
    void compose(const Decomposed& d);
    // Off its parent (removed, or the parent went first); its path changes.
    void leaveParent();

    budget::Charge memory_;             // what the object itself takes
    ScriptBinding* binding_ = nullptr;  // the machine's
    std::vector<avm1::ClipAction> clipActions_;
    std::weak_ptr<DisplayObject> mask_;    // the object that masks this one
    std::weak_ptr<DisplayObject> maskOf_;  // the object this one masks
    bool scriptTransformed_ = false;
    std::optional<Decomposed> decomposed_;
    std::optional<bool> focusRect_;  // _focusrect; none until a script sets it

    Type type_;
    Player* player_;
    DisplayObject* parent_ = nullptr;
    // Objects above this one when it was put in its parent (see ObjectFactory::kMaxNesting).
    int nesting_ = 0;
    int depth_ = 0;
    uint16_t characterId_;
    bool removed_ = false;
    bool dynamic_ = false;
    // Taken off its timeline while it has unload handlers: it stays below everything, still
    // found by name, until its parent's next frame; the handlers were queued then.
    bool unloading_ = false;
    std::string name_;
    swf::Matrix matrix_;
    swf::ColorTransform colorTransform_;
    uint16_t ratio_ = 0;
    int clipDepth_ = 0;
    swf::BlendMode blendMode_ = swf::BlendMode::Normal;
    bool visible_ = true;
    bool cacheAsBitmap_ = false;
    std::optional<swf::Rgba> opaqueBackground_;
    std::optional<swf::Rect> scrollRect_;
    mutable std::shared_ptr<swf::Shape> backgroundShape_;  // the filled bounds, made when drawn
};

// A shape, morph shape or bitmap: draws its definition and has no children.
class Graphic : public DisplayObject {
  public:
    Graphic(Player& player, std::shared_ptr<const swf::Character> definition);

    const swf::Character& definition() const { return *definition_; }
    // PlaceObject with move and a character on a graphic: the instance stays, its look changes.
    void replaceDefinition(std::shared_ptr<const swf::Character> definition);

    std::optional<swf::Rect> localBounds() const override;
    bool hitTestLocal(double x, double y) const override;
    bool hitInBox() const override;
    void draw(render::Canvas& canvas, const swf::Matrix& toStage,
              const swf::ColorTransform& cx) const override;

    static bool canShow(const swf::Character& c);

  private:
    std::shared_ptr<const swf::Character> definition_;
};

// A sprite instance or the root: a timeline and the children it (and scripts) placed.
class MovieClip : public DisplayObject {
  public:
    // `timeline` belongs to `definition` (a sprite) or, for the root, to the movie the Player
    // holds; a clip made by createEmptyMovieClip has none.
    MovieClip(Player& player, uint16_t characterId, std::shared_ptr<const void> definition,
              const swf::Timeline* timeline);
    ~MovieClip() override;

    // 0-based index of the frame shown; -1 until the clip's first frame has run, and in a clip
    // without frames.
    int currentFrame() const override { return currentFrame_; }
    int totalFrames() const override;
    int frameCount() const;  // frames of the timeline, 0 for an empty clip
    // Frames the file has: a timeline declaring more plays up to the last of these and waits there.
    int framesLoaded() const override;
    bool isPlaying() const override { return playing_; }
    void play() override { playing_ = true; }
    void stop() override { playing_ = false; }
    // Script navigation (0-based). Out-of-range frames are clamped as the desktop player does;
    // the target frame's actions are queued (none past the last frame).
    void gotoFrame(int frame, bool andPlay) override;
    int frameOfLabel(const avm1::Str& label) const override;
    std::optional<int> labelFrame(const std::string& label) const;
    std::vector<avm1::Code> frameActions(int frame) const override;

    const std::map<int, std::shared_ptr<DisplayObject>>& displayList() const { return children_; }
    DisplayObject* childAt(int depth) const;
    // Children are found by name and depth through indexes, so a clip with very many children
    // costs no more for each lookup than one with a few.
    avm1::Clip* childAtDepth(int depth) const override;
    avm1::Clip* childNamed(std::string_view name, bool caseSensitive, bool clipsOnly) const override;
    int nextHighestDepth() const override;

    // Script display-list edits (depths as scripts number them). Each returns the new object or
    // null (unknown symbol, depth out of range). An object already at the depth is removed.
    avm1::Clip* attachMovie(const avm1::Str& exportName, const avm1::Str& name, int depth) override;
    avm1::Clip* duplicate(const avm1::Str& name, int depth) override;
    avm1::Clip* createEmptyMovieClip(const avm1::Str& name, int depth) override;
    avm1::Clip* createTextField(const avm1::Str& name, int depth, const avm1::Rect& box) override;
    std::shared_ptr<DisplayObject> attachCharacter(uint16_t characterId, int depth, const std::string& name);
    void removeChild(int depth);
    // Moves the child at `from` to `to` (internal depths), swapping with whatever is there.
    void swapChildDepths(int from, int to);

    // Drawing API (pixels in this clip's space), drawn below the children.
    void clearDrawing() override;
    void beginFill(uint32_t rgb, double alpha) override;
    void beginGradientFill(const avm1::GradientSpec& spec) override;
    void lineStyle(double thickness, uint32_t rgb, double alpha) override;
    void moveTo(double x, double y) override;
    void lineTo(double x, double y) override;
    void curveTo(double cx, double cy, double x, double y) override;
    void endFill() override;

    bool getNative(const avm1::Str& name, avm1::Value& out) const override;
    bool setNative(const avm1::Str& name, const avm1::Value& value) override;
    // blendMode, cacheAsBitmap and scrollRect as scripts see them.
    bool getDrawingNative(const avm1::Str& name, avm1::Value& out) const;
    bool setDrawingNative(const avm1::Str& name, const avm1::Value& value);
    bool trackAsMenu() const { return trackAsMenu_.value_or(false); }

    // One frame of this clip and its children (the Player calls it on the root each tick).
    void advanceFrame();
    // Every clip of this subtree, this one first, children in depth order.
    void collect(std::vector<std::shared_ptr<DisplayObject>>& out);

    std::optional<swf::Rect> localBounds() const override;
    std::optional<swf::Rect> boundsThrough(const swf::Matrix& m) const override;
    bool hitTestLocal(double x, double y) const override;
    void draw(render::Canvas& canvas, const swf::Matrix& toStage,
              const swf::ColorTransform& cx) const override;

  private:
    friend class DisplayObject;  // a rename keeps the name index
    struct Slot;                 // a depth's state while a goto computes the frame it lands on
    struct Drawing;

    void runFrameTags(int frame);
    void queueFrameActions(int frame);
    // New clips (and buttons' clips) run their first frame.
    void runFirstFrames(const std::vector<std::shared_ptr<DisplayObject>>& made);
    // Brings the display list to `frame`; returns the objects it made, whose first frames the
    // caller runs in the same placement pass.
    std::vector<std::shared_ptr<DisplayObject>> seek(int target);
    void place(const swf::PlaceObject& tag);
    void insertChild(int depth, std::shared_ptr<DisplayObject> child);
    // The name index (byName_) follows each child's name and depth.
    void indexName(DisplayObject& child);
    void unindexName(DisplayObject& child);
    void detachChild(int depth);
    // The timeline removes the object at `depth` (see unloading_).
    void removeByTimeline(int depth);
    void dropUnloaded();
    // A timeline object was placed: its clip actions, its class and its construction.
    void placedByTimeline(DisplayObject& obj, const swf::PlaceObject& tag);
    Drawing& drawing();

    std::shared_ptr<const void> definition_;  // keeps `timeline_` alive
    const swf::Timeline* timeline_;
    int currentFrame_ = -1;
    bool loaded_ = false;  // the first frame ran
    uint64_t advancedInTick_ = 0;
    bool playing_ = true;
    std::optional<bool> trackAsMenu_;
    bool useHandCursor_ = true;
    uint64_t nextOrder_ = 0;
    std::map<int, std::shared_ptr<DisplayObject>> children_;
    std::map<int, uint64_t> addedOrder_;  // depth -> when added; newer children run first
    // Children by avm1::lowerKey of their names, each name's in depth order.
    std::unordered_map<std::string, std::map<int, DisplayObject*>> byName_;
    std::unique_ptr<Drawing> drawing_;
    mutable bool beingDrawn_ = false;  // see draw
};

}  // namespace core
