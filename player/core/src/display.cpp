/*
 * Keeps the tree of objects on the stage, runs it frame by frame and draws it. A clip holds its
 * children by depth; advanceFrame runs the children first, then the tags of the clip's next frame,
 * which place, change and remove children and queue actions. A goto or a loop goes through seek,
 * which works out the target frame and keeps matching instances alive. The depth map, the name
 * index and the order of adding must agree, so edits to the list go through insertChild,
 * detachChild and swapChildDepths. Drawing and hit testing walk the same depth map upwards, with
 * masks covering ranges of depth.
 */
#include "core/display.h"

#include <algorithm>
#include <cmath>

#include "core/button.h"
#include "core/geometry.h"
#include "core/player.h"
#include "drawing.h"
#include "render/canvas.h"
#include "swf/text.h"
#include "text/draw.h"

namespace core {

// ---- DisplayObject ----------------------------------------------------------------------------

DisplayObject::DisplayObject(Type type, Player& player, uint16_t characterId)
    : type_(type), player_(&player), characterId_(characterId) {}

// The machine goes before the display objects of its movie (Player::unload), taking their
// bindings with it.
DisplayObject::~DisplayObject() {
    // The machine is tested before the binding is used, so a binding that outlived its machine is
    // not passed on.
    if (ScriptMachine* machine = player_->machine(); machine && binding_) machine->onDestroy(*this, binding_);
}

// binding_ is not cleared when the machine goes, so the stored pointer is given out only while a
// machine exists.
ScriptBinding* DisplayObject::binding() const { return player_->machine() ? binding_ : nullptr; }

// A removed object is no longer in the picture, so changing it asks for no redraw. insertChild and
// detachChild mark the picture themselves.
void DisplayObject::changed() {
    if (!removed_) player_->markPictureChanged();
}

// Leaves decomposed_ alone. A caller that changes scale or rotation must reset or replace it, as
// applyPlacement and compose do, or scripts go on reading the old values.
void DisplayObject::setMatrix(const swf::Matrix& m) {
    if (m == matrix_) return;
    matrix_ = m;
    changed();
}

void DisplayObject::setCxform(const swf::ColorTransform& cx) {
    const swf::ColorTransform& o = colorTransform_;
    if (cx.rMul == o.rMul && cx.gMul == o.gMul && cx.bMul == o.bMul && cx.aMul == o.aMul &&
        cx.rAdd == o.rAdd && cx.gAdd == o.gAdd && cx.bAdd == o.bAdd && cx.aAdd == o.aAdd)
        return;
    // Reached only when at least one of the eight terms differs, so a tag that repeats the same
    // colour causes no redraw.
    colorTransform_ = cx;
    changed();
}

void DisplayObject::setRatio(uint16_t ratio) {
    if (ratio == ratio_) return;
    ratio_ = ratio;
    changed();
}

void DisplayObject::setClipDepth(int clipDepth) {
    if (clipDepth == clipDepth_) return;
    clipDepth_ = clipDepth;
    changed();
}

void DisplayObject::setBlendMode(swf::BlendMode mode) {
    if (mode == blendMode_) return;
    blendMode_ = mode;
    changed();
}

void DisplayObject::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    changed();
}

void DisplayObject::setCacheAsBitmap(bool cache) {
    if (cache == cacheAsBitmap_) return;
    cacheAsBitmap_ = cache;
    changed();
}

// One bit shared between an action's events and flags is enough; the bits need not all match.
bool DisplayObject::handlesClipEvent(uint32_t flags) const {
    for (const avm1::ClipAction& a : clipActions_)
        if (a.events & flags) return true;
    return false;
}

void DisplayObject::setOpaqueBackground(std::optional<swf::Rgba> colour) {
    if (colour == opaqueBackground_) return;
    opaqueBackground_ = colour;
    // The colour is baked into the cached shape's fill, so the shape is dropped here. A change of
    // bounds is noticed later, in drawBackground.
    backgroundShape_.reset();
    changed();
}

// Fills the object's local bounds with the opaque colour. The rectangle is kept as a shape between
// draws and built again only when the bounds differ from those it was made for.
void DisplayObject::drawBackground(render::Canvas& canvas, const swf::Matrix& toStage,
                                   const swf::ColorTransform& cx) const {
    if (!opaqueBackground_) return;
    std::optional<swf::Rect> b = localBounds();
    if (!b) return;
    // The conditional yields a temporary copy whose life is extended to that of the reference, so
    // this also works when there is no shape yet.
    const swf::Rect& had = backgroundShape_ ? backgroundShape_->bounds : swf::Rect{};
    if (!backgroundShape_ || had.xMin != b->xMin || had.xMax != b->xMax || had.yMin != b->yMin ||
        had.yMax != b->yMax) {
        auto shape = std::make_shared<swf::Shape>();
        shape->bounds = shape->edgeBounds = *b;
        swf::FillStyle fill;
        fill.color = *opaqueBackground_;
        shape->fills.push_back(fill);
        swf::StyleChange start;
        start.hasMove = true;
        start.moveX = b->xMin;
        start.moveY = b->yMin;
        // Fill styles count from 1, so 1 is the single style pushed above. The path runs clockwise
        // on a y-down stage, which puts the inside on its right, the side that fill1 paints.
        start.hasFill1 = true;
        start.fill1 = 1;
        shape->records.emplace_back(start);
        const int32_t xs[] = {b->xMax, b->xMax, b->xMin, b->xMin};
        const int32_t ys[] = {b->yMin, b->yMax, b->yMax, b->yMin};
        // Bounds of 0..200 by 0..100 start at (0,0) and go to (200,0), (200,100), (0,100) and back
        // to (0,0). The last edge closes the outline.
        for (int i = 0; i < 4; ++i) {
            swf::Edge e;
            e.toX = xs[i];
            e.toY = ys[i];
            shape->records.emplace_back(e);
        }
        backgroundShape_ = std::move(shape);
    }
    canvas.drawShape(*backgroundShape_, toStage, cx);
}

// Unlike the other setters this one does not compare first, so setting an equal rectangle still
// marks the picture.
void DisplayObject::setScrollRect(const std::optional<swf::Rect>& rect) {
    scrollRect_ = rect;
    changed();
}

// Draws the object as its parent shows it: colour, scroll rectangle, blend layer and background,
// then the content through the virtual draw. toStage must already include the object's own matrix.
void DisplayObject::drawInParent(render::Canvas& canvas, const swf::Matrix& toStage,
                                 const swf::ColorTransform& parentCx) const {
    const swf::ColorTransform cx = parentCx * colorTransform_;
    swf::Matrix m = toStage;
    if (scrollRect_) {
        // The rectangle's corner moves to the origin, and it clips what is drawn.
        m = toStage * swf::Matrix::translate(-scrollRect_->xMin, -scrollRect_->yMin);
        // The rectangle is painted as the mask through the shifted matrix, so it lands at the
        // object's origin. This mask stays open until the endMask at the end of the method.
        canvas.beginMask();
        canvas.fillRect(*scrollRect_, m, {0, 0, 0, 255});
        canvas.beginMasked();
    }
    // m already carries the scroll shift, so the layer takes the unshifted rectangle; a scrolled
    // clip's localBounds have their corner at the origin and would be shifted twice. When
    // beginLayer returns false the object is drawn straight onto the canvas.
    const bool layer = (blendMode_ != swf::BlendMode::Normal || cacheAsBitmap_) &&
                       canvas.beginLayer(scrollRect_ ? scrollRect_ : localBounds(), m);
    // A layer gets the colour once, in endLayer. Passing cx to the content as well would apply it
    // twice, so that an alpha of 0.5 would come out as 0.25.
    const swf::ColorTransform inner = layer ? swf::ColorTransform{} : cx;
    drawBackground(canvas, m, inner);
    draw(canvas, m, inner);
    if (layer) canvas.endLayer(blendMode_, cx);
    if (scrollRect_) canvas.endMask();
}

// Applies just the properties the tag carries and leaves the others as they are. seek relies on
// this when it passes a merged tag.
void DisplayObject::applyPlacement(const swf::PlaceObject& place) {
    if (place.backgroundColor)
        setOpaqueBackground(
            swf::Rgba{place.backgroundColor->r, place.backgroundColor->g, place.backgroundColor->b, 255});
    // Once a script has set position, scale, rotation or colour, the timeline's matrix and colour
    // are both ignored for this instance. The other properties still follow the tags.
    if (place.matrix && !scriptTransformed_) {
        setMatrix(*place.matrix);
        // The scale and rotation remembered from a script belong to the old matrix, so they are
        // worked out afresh from the new one.
        decomposed_.reset();
    }
    if (place.colorTransform && !scriptTransformed_) setCxform(*place.colorTransform);
    if (place.ratio) setRatio(*place.ratio);
    if (place.name) setInstanceName(*place.name);
    if (place.clipDepth) setClipDepth(*place.clipDepth);
    if (place.blendMode) setBlendMode(*place.blendMode);
    if (place.visible) setVisible(*place.visible);
    if (place.cacheAsBitmap) setCacheAsBitmap(*place.cacheAsBitmap);
}

// Null at the root and for an object whose parent is not a clip. Callers such as swapDepths then
// do nothing.
MovieClip* DisplayObject::parentClip() const {
    return parent_ && parent_->type() == Type::MovieClip ? static_cast<MovieClip*>(parent_) : nullptr;
}

swf::Matrix DisplayObject::worldMatrix() const {
    // Built from this object up, each step in whole twips: scripts' coordinates depend on it.
    swf::Matrix m = matrix_;
    // The root's own matrix is included, so the result maps to the stage and not to the root's
    // coordinates.
    for (const DisplayObject* p = parent_; p; p = p->parent_) m = concatTwips(p->matrix_, m);
    return m;
}

// Turns the finished local box. MovieClip overrides this to carry the matrix down to its children,
// which gives a tighter box under rotation than turning their union.
std::optional<swf::Rect> DisplayObject::boundsThrough(const swf::Matrix& m) const {
    std::optional<swf::Rect> b = localBounds();
    if (!b) return std::nullopt;
    return transformRect(m, *b);
}

// The plain test by bounding box, edges included. An object without bounds is not hit.
bool DisplayObject::hitTestLocal(double x, double y) const {
    std::optional<swf::Rect> b = localBounds();
    return b && x >= b->xMin && x <= b->xMax && y >= b->yMin && y <= b->yMax;
}

// ---- Graphic ----------------------------------------------------------------------------------

Graphic::Graphic(Player& player, std::shared_ptr<const swf::Character> definition)
    : DisplayObject(Type::Graphic, player, definition->id), definition_(std::move(definition)) {}

// The kinds that localBounds and draw below can handle. place() also asks this before it gives an
// existing graphic another character.
bool Graphic::canShow(const swf::Character& c) {
    return c.kind == swf::Character::Kind::Shape || c.kind == swf::Character::Kind::MorphShape ||
           c.kind == swf::Character::Kind::Bitmap || c.kind == swf::Character::Kind::Text;
}

// Changes what is drawn while the instance stays the same. characterId_ is not updated here;
// place() sets it straight after, and seek compares it later.
void Graphic::replaceDefinition(std::shared_ptr<const swf::Character> definition) {
    if (definition == definition_) return;
    definition_ = std::move(definition);
    changed();
}

std::optional<swf::Rect> Graphic::localBounds() const {
    switch (definition_->kind) {
    case swf::Character::Kind::Shape: return static_cast<const swf::Shape&>(*definition_).bounds;
    case swf::Character::Kind::MorphShape: {
        const auto& m = static_cast<const swf::MorphShape&>(*definition_);
        // The ratio runs from 0 to 65535 and becomes a fraction from 0 to 1. A ratio of 13107
        // gives 0.2, so an edge moving from 0 to 100 reads 20.
        double t = ratio() / 65535.0;
        auto lerp = [t](int32_t a, int32_t b) { return static_cast<int32_t>(std::lround(a + (b - a) * t)); };
        const swf::Rect& s = m.start.bounds;
        const swf::Rect& e = m.end.bounds;
        return swf::Rect{lerp(s.xMin, e.xMin), lerp(s.xMax, e.xMax), lerp(s.yMin, e.yMin),
                         lerp(s.yMax, e.yMax)};
    }
    case swf::Character::Kind::Bitmap: {
        const auto& b = static_cast<const swf::Bitmap&>(*definition_);
        // A bitmap has its corner at the origin and 20 twips to a pixel, so a width of 100 pixels
        // gives 0..2000.
        return swf::Rect{0, b.width * 20, 0, b.height * 20};
    }
    case swf::Character::Kind::Text: return static_cast<const swf::StaticText&>(*definition_).bounds;
    default: return std::nullopt;
    }
}

// For such text MovieClip::hitTestLocal tests the box in the parent's coordinates and does not
// call hitTestLocal on the graphic.
bool Graphic::hitInBox() const {
    return definition_->kind == swf::Character::Kind::Text &&
           static_cast<const swf::StaticText&>(*definition_).advanced;
}

// Tests the real outline for shapes, morphs and plain text, and the bounding box for the rest. x
// and y are in the graphic's own coordinates.
bool Graphic::hitTestLocal(double x, double y) const {
    switch (definition_->kind) {
    case swf::Character::Kind::Shape:
        return shapeContains(static_cast<const swf::Shape&>(*definition_), x, y);
    case swf::Character::Kind::MorphShape: {
        std::shared_ptr<const swf::Shape> now =
            static_cast<const swf::MorphShape&>(*definition_).shapeAt(ratio());
        // A morph is tested as the shape it has at the current ratio; if there is no such shape,
        // nothing is hit.
        return now && shapeContains(*now, x, y);
    }
    case swf::Character::Kind::Text: {
        // Over a glyph's outline (text with advanced anti-aliasing: see hitInBox).
        const auto& text = static_cast<const swf::StaticText&>(*definition_);
        if (text.advanced) return DisplayObject::hitTestLocal(x, y);
        swf::Matrix inverse;
        if (!text.matrix.invert(inverse)) return false;
        // Records are laid out before the text's matrix is applied, so the point is taken back
        // through its inverse. A matrix that cannot be inverted has already ended the test.
        double tx = inverse.a * x + inverse.c * y + inverse.tx,
               ty = inverse.b * x + inverse.d * y + inverse.ty;
        for (const swf::TextRecord& rec : text.records) {
            // A height of 0 would make k zero and the divisions below meaningless.
            if (!rec.font || rec.height == 0) continue;
            // k scales glyph units to the record's height. With an em square of 1024 and a height
            // of 2048 k is 2, so a point 100 to the right of the glyph's origin is tested at 50 in
            // its outline.
            double k = rec.height / rec.font->emSquare();
            double gx = rec.x;
            for (const swf::GlyphEntry& g : rec.glyphs) {
                // An index beyond the font's glyphs is not tested, but its advance still counts,
                // so the glyphs after it keep their places.
                if (g.index < rec.font->glyphs.size() &&
                    shapeContains(*rec.font->glyphs[g.index].shape, (tx - gx) / k, (ty - rec.y) / k))
                    return true;
                gx += g.advance;
            }
        }
        return false;
    }
    default: return DisplayObject::hitTestLocal(x, y);
    }
}

// Draws in the coordinates it is given. The object's own matrix and colour are the caller's
// business, which lets a mask be drawn through this method without its colour.
void Graphic::draw(render::Canvas& canvas, const swf::Matrix& toStage, const swf::ColorTransform& cx) const {
    switch (definition_->kind) {
    case swf::Character::Kind::Shape:
        canvas.drawShape(static_cast<const swf::Shape&>(*definition_), toStage, cx);
        break;
    case swf::Character::Kind::MorphShape:
        canvas.drawMorphShape(static_cast<const swf::MorphShape&>(*definition_), ratio(), toStage, cx);
        break;
    case swf::Character::Kind::Bitmap:
        canvas.drawBitmap(static_cast<const swf::Bitmap&>(*definition_), toStage, cx, true);
        break;
    case swf::Character::Kind::Text:
        text::drawStaticText(canvas, static_cast<const swf::StaticText&>(*definition_), toStage, cx);
        break;
    default: break;
    }
}

// ---- MovieClip --------------------------------------------------------------------------------

MovieClip::MovieClip(Player& player, uint16_t characterId, std::shared_ptr<const void> definition,
                     const swf::Timeline* timeline)
    : DisplayObject(Type::MovieClip, player, characterId),
      definition_(std::move(definition)),
      timeline_(timeline) {}

MovieClip::~MovieClip() {
    // A child may outlive its clip (a script running in it holds it): it must not point back.
    for (auto& [depth, child] : children_)
        if (child->parent_ == this) child->leaveParent();
}

// Frames that tags can be read from, 0 without a timeline. Code that indexes frames must use this
// count and not totalFrames, which is at least 1.
int MovieClip::frameCount() const { return timeline_ ? static_cast<int>(timeline_->frames.size()) : 0; }

int MovieClip::framesLoaded() const {
    if (!timeline_) return totalFrames();
    // At least 1 and no more than the frames held. With 10 frames held and framesInFile at 4 this
    // gives 4, and advanceFrame then waits at index 3.
    return static_cast<int>(std::max<size_t>(1, std::min(timeline_->framesInFile, timeline_->frames.size())));
}

// Scripts see at least one frame, also in an empty clip.
int MovieClip::totalFrames() const { return std::max(1, frameCount()); }

// Takes the depth as the list stores it. Depths that come from scripts need kDepthOffset added
// first, as in childAtDepth.
DisplayObject* MovieClip::childAt(int depth) const {
    auto it = children_.find(depth);
    return it == children_.end() ? nullptr : it->second.get();
}

// Frame labels are found without (ASCII) case.
static bool sameLabel(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, whatever the locale; bytes outside that range must match
        // exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

avm1::Clip* MovieClip::childAtDepth(int depth) const { return childAt(depth + kDepthOffset); }

// The index is keyed by the folded name, so a case-sensitive search still compares the full name
// of each candidate. With clipsOnly, objects that are neither clips nor buttons are passed over.
avm1::Clip* MovieClip::childNamed(std::string_view name, bool caseSensitive, bool clipsOnly) const {
    auto named = byName_.find(avm1::lowerKey(name));
    if (named == byName_.end()) return nullptr;
    for (const auto& [depth, child] : named->second)
        if (!child->removed() && !(clipsOnly && child->kind() == avm1::ClipKind::Other) &&
            (!caseSensitive || child->instanceName() == name))
            return child;
    return nullptr;
}

int MovieClip::nextHighestDepth() const {
    // Counted in script depths. A topmost child at 5 gives 6; one at -100 would give -99, which is
    // raised to 0.
    return children_.empty() ? 0 : std::max(0, children_.rbegin()->first - kDepthOffset + 1);
}

// An entry is found by folded name and depth together. Neither name_ nor depth_ may change while a
// child is indexed, so take it out first and index it again afterwards.
void MovieClip::indexName(DisplayObject& child) {
    byName_[avm1::lowerKey(child.name_)][child.depth_] = &child;
}

void MovieClip::unindexName(DisplayObject& child) {
    auto named = byName_.find(avm1::lowerKey(child.name_));
    if (named == byName_.end()) return;
    named->second.erase(child.depth_);
    // An emptied name is dropped, so the index does not grow with names no longer in use.
    if (named->second.empty()) byName_.erase(named);
}

// Called when the parent is destroyed, since parent_ does not keep the parent alive and would
// dangle.
void DisplayObject::leaveParent() {
    parent_ = nullptr;
    pathChanged();
}

void DisplayObject::setInstanceName(std::string name) {
    if (name == name_) return;
    pathChanged();
    MovieClip* list = parentClip();
    // detachChild leaves parent_ and depth_ set, so a removed object can still name its old clip.
    // Without this check, renaming it could erase the index entry of whatever now sits at that
    // depth.
    if (list && list->childAt(depth_) != this) list = nullptr;
    if (list) list->unindexName(*this);
    name_ = std::move(name);
    if (list) list->indexName(*this);
}

// Returns a zero-based frame, the first match in the order of the label list.
std::optional<int> MovieClip::labelFrame(const std::string& label) const {
    if (!timeline_) return std::nullopt;
    for (const auto& [name, frame] : timeline_->labels)
        if (sameLabel(name, label)) return frame;
    return std::nullopt;
}

// Puts a child into the list at an internal depth, detaching whatever is there. Naming the child
// beforehand is fine, since it is indexed here.
void MovieClip::insertChild(int depth, std::shared_ptr<DisplayObject> child) {
    detachChild(depth);
    child->parent_ = this;
    child->nesting_ = nesting_ + 1;
    child->depth_ = depth;
    child->removed_ = false;
    // Must follow the assignment of depth_, which the index uses, and come before the move below,
    // which empties child.
    indexName(*child);
    children_[depth] = std::move(child);
    // The serial number decides the running order in advanceFrame, which does not follow depth.
    addedOrder_[depth] = nextOrder_++;
    player().markPictureChanged();
}

void MovieClip::detachChild(int depth) {
    auto it = children_.find(depth);
    if (it == children_.end()) return;
    // Moved out so that the object survives the erase and can still be unindexed under its
    // unchanged name and depth. It is marked as removed before it is handed to retire.
    std::shared_ptr<DisplayObject> gone = std::move(it->second);
    unindexName(*gone);
    children_.erase(it);
    addedOrder_.erase(depth);
    player().markPictureChanged();
    gone->removed_ = true;
    player().retire(std::move(gone));
}

// Removes a child as a timeline does, leaving it in the list for a while when queueUnload accepts
// it. dropUnloaded then takes it out at the clip's next advance.
void MovieClip::removeByTimeline(int depth) {
    auto it = children_.find(depth);
    if (it == children_.end()) return;
    DisplayObject& child = *it->second;
    // The order matters: a child that is already unloading, or sits at a negative depth, is
    // detached without being queued.
    if (child.unloading_ || depth < 0 || !player().actions().queueUnload(child)) {
        detachChild(depth);
        return;
    }
    child.unloading_ = true;
    // Below every timeline and script depth; a clip still unloading from there goes now.
    const int below = -depth - 1;
    // Depth 0 moves to -1 and depth 5 to -6, so different depths do not collide. The spot must be
    // emptied first, or the swap would bring its occupant up to the depth being freed.
    detachChild(below);
    swapChildDepths(depth, below);
}

void MovieClip::dropUnloaded() {
    // Depths are gathered first because detachChild erases from children_, which would break the
    // loop over it.
    std::vector<int> gone;
    for (const auto& [depth, child] : children_)
        if (child->unloading_) gone.push_back(depth);
    for (int depth : gone) detachChild(depth);
}

// Carries out one placement tag: it makes a new object, changes the one at that depth, or gives
// that depth another character. A move tag for an empty depth counts as a new placement if it
// names a character.
void MovieClip::place(const swf::PlaceObject& tag) {
    DisplayObject* existing = childAt(tag.depth);
    if (!tag.move || !existing) {
        // A new object; an occupied depth keeps its object, as in the desktop player.
        if (existing || !tag.characterId) return;
        ObjectFactory::PlacementPass pass(player());
        std::shared_ptr<DisplayObject> obj =
            player().objects().instantiate(*tag.characterId, *this, ObjectFactory::Origin::Timeline);
        if (!obj) return;
        obj->applyPlacement(tag);
        insertChild(tag.depth, obj);
        placedByTimeline(*obj, tag);
        runFirstFrames({obj});  // a placed clip runs its first frame right here, between the tags
        return;
    }
    // The timeline no longer moves what a script placed or moved in depth.
    if (existing->dynamic()) return;
    // A graphic that is to become another graphic keeps its instance and changes its definition.
    // Otherwise a new instance is made, which takes over the old one's look before the tag's own
    // properties go on top.
    if (tag.characterId && *tag.characterId != existing->characterId()) {
        const swf::Movie* movie = player().movie();
        auto it = movie->dictionary.find(*tag.characterId);
        if (it != movie->dictionary.end() && existing->type() == Type::Graphic &&
            Graphic::canShow(*it->second)) {
            auto* graphic = static_cast<Graphic*>(existing);
            graphic->replaceDefinition(it->second);
            graphic->characterId_ = *tag.characterId;
        } else if (ObjectFactory::PlacementPass pass(player());
                   std::shared_ptr<DisplayObject> obj = player().objects().instantiate(
                       *tag.characterId, *this, ObjectFactory::Origin::Timeline)) {
            obj->setMatrix(existing->matrix());
            obj->setCxform(existing->cxform());
            obj->setRatio(existing->ratio());
            obj->setInstanceName(existing->instanceName());
            obj->setClipDepth(existing->clipDepth());
            obj->applyPlacement(tag);
            // Detaches the old instance at once, without the delayed unload of removeByTimeline.
            insertChild(tag.depth, obj);
            placedByTimeline(*obj, tag);
            runFirstFrames({obj});
            return;
        }
    }
    // Also reached after a graphic changed its definition, and when the new character could not be
    // made; the old instance then stays and takes the tag's properties.
    existing->applyPlacement(tag);
}

// The clip must have a timeline and frame must be below frameCount; callers check this. Tags run
// in file order, so a later tag sees what earlier ones placed.
void MovieClip::runFrameTags(int frame) {
    // Set before the tags run, because place() can already run a new child's first frame.
    currentFrame_ = frame;
    for (const swf::ControlTag& tag : timeline_->frames[frame].tags) {
        if (const auto* p = std::get_if<swf::PlaceObject>(&tag)) {
            place(*p);
        } else if (const auto* r = std::get_if<swf::RemoveObject>(&tag)) {
            removeByTimeline(r->depth);
        } else if (const auto* a = std::get_if<swf::DoAction>(&tag)) {
            player().actions().queueActions(*this, a->actions);
        } else if (const auto* i = std::get_if<swf::DoInitAction>(&tag)) {
            player().actions().queueInitActions(i->spriteId, i->actions);
        }
    }
}

// For use after seek, which has dealt with placements and init actions and leaves only the
// ordinary actions of the landing frame.
void MovieClip::queueFrameActions(int frame) {
    for (const swf::ControlTag& tag : timeline_->frames[frame].tags)
        if (const auto* a = std::get_if<swf::DoAction>(&tag))
            player().actions().queueActions(*this, a->actions);
}

// Finishes an object the timeline has made. It must already be in the list, so that a number given
// as its name here is indexed too.
void MovieClip::placedByTimeline(DisplayObject& obj, const swf::PlaceObject& tag) {
    // Unnamed instances are numbered as the desktop player numbers them (shapes are not).
    if (obj.instanceName().empty() && obj.type() != Type::Graphic)
        obj.setInstanceName("instance" + std::to_string(player().objects().nextInstanceNumber()));
    if (obj.type() == Type::Button) static_cast<Button&>(obj).buildLooks();
    if (!tag.clipActions.empty()) obj.setClipActions(avm1::parseClipActions(tag.clipActions, swfVersion()));
    player().actions().queueConstruct(obj);
}

// What a depth holds at the frame a goto lands on.
struct MovieClip::Slot {
    uint64_t placed = 0;  // tag order of the placement, for creating new objects in that order
    uint16_t characterId = 0;
    swf::PlaceObject props;               // every property a tag set on the way
    std::shared_ptr<DisplayObject> kept;  // the object there now, while no tag replaced it
    bool replaced = false;                // a move tag changed the character
};

// A later tag wins for each property it sets. A matrix from the first tag and a ratio of 5 from
// the second end up together. The character is not merged here; seek tracks it in the slot.
static void mergePlacement(swf::PlaceObject& into, const swf::PlaceObject& tag) {
    if (tag.matrix) into.matrix = tag.matrix;
    if (tag.colorTransform) into.colorTransform = tag.colorTransform;
    if (tag.ratio) into.ratio = tag.ratio;
    if (tag.name) into.name = tag.name;
    if (tag.clipDepth) into.clipDepth = tag.clipDepth;
    if (tag.blendMode) into.blendMode = tag.blendMode;
    if (tag.visible) into.visible = tag.visible;
}

// Goto: the display list of `target` is worked out from the tags on the way (from the start when
// going back), then the live list is brought to it. Objects that are there before and after
// stay the same instances, so their own state survives; actions of skipped frames do not run.
std::vector<std::shared_ptr<DisplayObject>> MovieClip::seek(int target) {
    // Going back, the slots start empty and are filled from frame 0. Going forward, they start
    // from the live list, which already holds the result of the earlier frames.
    const bool rewind = target < currentFrame_;
    std::map<int, Slot> slots;
    uint64_t placements = 0;
    if (!rewind) {
        for (const auto& [depth, child] : children_) {
            if (child->dynamic()) continue;
            Slot s;
            s.characterId = child->characterId();
            // props stays empty, so a kept object is later given just what the tags on the way
            // set.
            s.kept = child;
            slots[depth] = std::move(s);
        }
    }
    // From frame 3 to 6 this reads 4, 5 and 6; from 6 back to 1 it reads 0 and 1.
    for (int f = rewind ? 0 : currentFrame_ + 1; f <= target; ++f) {
        for (const swf::ControlTag& tag : timeline_->frames[f].tags) {
            if (const auto* p = std::get_if<swf::PlaceObject>(&tag)) {
                auto it = slots.find(p->depth);
                if (!p->move || it == slots.end()) {
                    // The rule of place() again: a plain placement on an occupied depth is
                    // ignored, and so is a move without a character on an empty one.
                    if (it != slots.end() || !p->characterId) continue;
                    Slot s;
                    s.placed = ++placements;
                    s.characterId = *p->characterId;
                    s.props = *p;
                    slots[p->depth] = std::move(s);
                } else {
                    if (p->characterId && *p->characterId != it->second.characterId) {
                        it->second.characterId = *p->characterId;
                        it->second.replaced = true;
                    }
                    mergePlacement(it->second.props, *p);
                }
            } else if (const auto* r = std::get_if<swf::RemoveObject>(&tag)) {
                // Forgets the kept object too. If a later tag fills the depth again, the new slot
                // has no kept object, so a new instance is made even of the same character.
                slots.erase(r->depth);
            } else if (const auto* i = std::get_if<swf::DoInitAction>(&tag)) {
                // Init actions of the frames passed over are queued, although their ordinary
                // actions are not.
                player().actions().queueInitActions(i->spriteId, i->actions);
            }
        }
    }

    // Bring the live list to the slots. Going back, everything in the timeline's depths goes
    // unless the frame has it, also what scripts put there.
    std::vector<int> depths;
    for (const auto& [depth, child] : children_) {
        // The depths are copied because the loop below changes children_. Going forward, objects
        // under script control are left out here.
        if (!child->dynamic() || (rewind && depth < kDepthOffset)) depths.push_back(depth);
    }
    for (int depth : depths) {
        std::shared_ptr<DisplayObject> child = children_[depth];
        auto it = slots.find(depth);
        bool keep = false;
        if (it != slots.end() && !child->dynamic()) {
            Slot& s = it->second;
            if (rewind) {
                // The same character at the same depth stays, unless the tags say it is another
                // placement of it (the ratio field tells placements apart, except for morphs).
                bool morph =
                    child->type() == Type::Graphic &&
                    static_cast<Graphic&>(*child).definition().kind == swf::Character::Kind::MorphShape;
                // Going back, no slot has a kept object yet, so character and ratio decide. A
                // child with ratio 3 is not kept for a slot without a ratio, which counts as 0; a
                // morph's ratio is merely its current form and is not compared.
                keep = s.characterId == child->characterId() && !s.kept &&
                       (morph || s.props.ratio.value_or(0) == child->ratio());
                if (keep) {
                    // Back to what the frame's tags say, unset properties at their defaults.
                    child->setMatrix(s.props.matrix.value_or(swf::Matrix{}));
                    child->setCxform(s.props.colorTransform.value_or(swf::ColorTransform{}));
                    child->setRatio(s.props.ratio.value_or(0));
                    child->setClipDepth(s.props.clipDepth.value_or(0));
                }
            } else {
                // The same instance must have come through the tags untouched; a slot refilled
                // after a removal holds none.
                keep = s.kept == child;
            }
            if (keep) {
                s.kept = child;
                // Without the move flag place() would ignore the tag, because the depth is
                // occupied.
                s.props.move = true;
                // place() changes a graphic's definition or puts a new instance there. If the
                // child already has the final character, it just applies the properties.
                if (s.replaced) {
                    s.props.characterId = s.characterId;
                    place(s.props);
                } else {
                    child->applyPlacement(s.props);
                }
            }
        }
        if (!keep) removeByTimeline(depth);
    }
    // Pointers into slots stay valid, since a std::map does not move its elements and none is
    // added or erased from here on.
    std::vector<std::pair<int, Slot*>> fresh;
    for (auto& [depth, s] : slots)
        if (!s.kept) fresh.emplace_back(depth, &s);
    // New objects are made in tag order, not by depth. If depth 5 was placed before depth 2, it is
    // made first and gets the lower serial number, as in normal play.
    std::sort(fresh.begin(), fresh.end(),
              [](const auto& a, const auto& b) { return a.second->placed < b.second->placed; });
    std::vector<std::shared_ptr<DisplayObject>> made;
    for (auto& [depth, s] : fresh) {
        std::shared_ptr<DisplayObject> obj =
            player().objects().instantiate(s->characterId, *this, ObjectFactory::Origin::Timeline);
        if (!obj) continue;
        obj->applyPlacement(s->props);
        insertChild(depth, obj);
        placedByTimeline(*obj, s->props);
        made.push_back(std::move(obj));
    }
    currentFrame_ = target;
    // The new objects have not run their first frame yet. The caller does that after queueing the
    // landing frame's actions.
    return made;
}

void MovieClip::gotoFrame(int frame, bool andPlay) {
    // Set before the early returns, so a goto to the current frame still starts or stops the clip.
    playing_ = andPlay;
    int total = frameCount();
    if (total == 0) {  // an empty clip has its one empty frame
        currentFrame_ = 0;
        return;
    }
    // Past the end the clip stops at its last frame without running that frame's actions: the
    // frame asked for has none.
    const bool pastEnd = frame >= total;
    // With 10 frames, a request for 12 lands on 9 with pastEnd set, and -3 lands on 0.
    frame = std::clamp(frame, 0, total - 1);
    // Already there: no tags are read and the frame's actions are not queued again.
    if (frame == currentFrame_) return;
    ObjectFactory::PlacementPass pass(player());
    std::vector<std::shared_ptr<DisplayObject>> made = seek(frame);
    if (!pastEnd) queueFrameActions(frame);
    // Clips that the goto brought in run their first frame after the frame's actions, in the
    // order they were placed.
    runFirstFrames(made);
}

// Turns a missing label into -1, which frameActions answers with an empty list.
int MovieClip::frameOfLabel(const avm1::Str& label) const {
    std::optional<int> frame = labelFrame(label.str());
    return frame ? *frame : -1;
}

std::vector<avm1::Code> MovieClip::frameActions(int frame) const {
    std::vector<avm1::Code> out;
    if (frame < 0 || frame >= frameCount()) return out;
    for (const swf::ControlTag& tag : timeline_->frames[frame].tags)
        if (const auto* a = std::get_if<swf::DoAction>(&tag))
            out.push_back(avm1::Code(definition_, &a->actions));
    return out;
}

void MovieClip::advanceFrame() {
    // One frame per tick, also for clips that a goto or a script already ran.
    if (advancedInTick_ == player().tickNumber()) return;
    // Recorded before anything runs, so a call that comes back to this clip within the same tick
    // returns at once.
    advancedInTick_ = player().tickNumber();
    auto self = shared_from_this();  // a frame's tags may take this clip off the list
    dropUnloaded();
    // The desktop player's execution list: children before their parent, newest first.
    std::vector<std::pair<uint64_t, std::shared_ptr<DisplayObject>>> order;
    for (const auto& [depth, child] : children_)
        if (child->type() == Type::MovieClip || child->type() == Type::Button)
            order.emplace_back(addedOrder_[depth], child);
    // Of children added as 1, 2 and 3, the third runs first. The list holds shared pointers
    // because running one child may change children_ or remove another.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // A child run earlier may have removed this one or left it under another parent, so both are
    // checked just before its turn.
    for (auto& [added, child] : order)
        if (!child->removed() && child->parentClip() == this) {
            if (child->type() == Type::MovieClip)
                static_cast<MovieClip&>(*child).advanceFrame();
            else
                static_cast<Button&>(*child).advanceFrame();
        }
    // Each clip's enterFrame event just before its own frame, in that same order.
    if (loaded_ && !unloading_) player().actions().queueEvent(*this, kEventEnterFrame, "onEnterFrame");
    int total = frameCount();
    // The first advance shows frame 0 without moving on. loaded_ was still false at the check
    // above, so no enterFrame is queued in that tick, and the load event is queued after the
    // frame's own actions.
    if (!loaded_) {
        loaded_ = true;
        if (total > 0) runFrameTags(0);
        player().actions().queueEvent(*this, kEventLoad, "onLoad");
    } else if (playing_ && total > 1) {
        if (currentFrame_ + 1 < total) {
            // If the next frame is not loaded yet the clip waits where it is and tries again on
            // the next tick.
            if (currentFrame_ + 1 < framesLoaded()) runFrameTags(currentFrame_ + 1);
        } else {
            ObjectFactory::PlacementPass pass(player());
            // Looping goes through seek, so objects that frame 0 also has keep their instances. A
            // clip with a single frame does not get here and its actions are not repeated.
            std::vector<std::shared_ptr<DisplayObject>> made = seek(0);
            queueFrameActions(0);
            runFirstFrames(made);
        }
    }
}

void MovieClip::runFirstFrames(const std::vector<std::shared_ptr<DisplayObject>>& made) {
    for (const auto& obj : made) {
        // An object run earlier in this loop may have taken a later one off the list.
        if (obj->removed()) continue;
        if (obj->type() == Type::MovieClip)
            static_cast<MovieClip&>(*obj).advanceFrame();
        else if (obj->type() == Type::Button)
            static_cast<Button&>(*obj).advanceFrame();
    }
}

// Appends this clip and what lies beneath it to out, which is not cleared first. The explicit
// stack keeps deep nesting off the call stack.
void MovieClip::collect(std::vector<std::shared_ptr<DisplayObject>>& out) {
    // Each object before what it holds, through a stack of what is left (pushed last first).
    std::vector<std::shared_ptr<DisplayObject>> left{shared_from_this()};
    while (!left.empty()) {
        std::shared_ptr<DisplayObject> o = std::move(left.back());
        left.pop_back();
        if (o->type() == Type::MovieClip) {
            const auto& children = static_cast<MovieClip&>(*o).children_;
            // Pushed from the highest depth down, so the lowest is popped first. A clip A holding
            // B and C, with D in B, gives A, B, D, C.
            for (auto it = children.rbegin(); it != children.rend(); ++it) left.push_back(it->second);
        } else if (o->type() == Type::Button) {
            const auto& parts = static_cast<Button&>(*o).shown();
            left.insert(left.end(), parts.rbegin(), parts.rend());
        }
        out.push_back(std::move(o));
    }
}

// Removes at once, with no wait for an unload; removeByScript comes through here.
void MovieClip::removeChild(int depth) { detachChild(depth); }

// Moves a child to another depth; an occupant of the target changes places with it. Both depths
// are internal ones, and nothing happens when from is empty.
void MovieClip::swapChildDepths(int from, int to) {
    if (from == to) return;
    auto a = children_.find(from);
    if (a == children_.end()) return;
    std::shared_ptr<DisplayObject> moving = a->second;
    // The serial number travels with the object, so a new depth does not change when it runs.
    uint64_t movingOrder = addedOrder_[from];
    unindexName(*moving);
    children_.erase(a);
    addedOrder_.erase(from);
    auto b = children_.find(to);
    if (b != children_.end()) {
        std::shared_ptr<DisplayObject> other = b->second;
        uint64_t otherOrder = addedOrder_[to];
        // Unindexed under its old depth before depth_ changes, since that depth is part of the
        // index entry.
        unindexName(*other);
        other->depth_ = from;
        indexName(*other);
        children_[from] = other;
        addedOrder_[from] = otherOrder;
    }
    moving->depth_ = to;
    indexName(*moving);
    children_[to] = moving;
    addedOrder_[to] = movingOrder;
    player().markPictureChanged();
}

std::optional<swf::Rect> MovieClip::localBounds() const { return boundsThrough(swf::Matrix{}); }

// Unites the script drawing and the children, each carried through its full matrix. Hidden
// children and masks count as well. A clip with nothing in it has no bounds, which differs from an
// empty box.
std::optional<swf::Rect> MovieClip::boundsThrough(const swf::Matrix& m) const {
    // A scroll rectangle is all that shows, with its corner at the origin.
    if (const std::optional<swf::Rect>& r = scrollRect())
        return transformRect(m, {0, r->width(), 0, r->height()});
    std::optional<swf::Rect> result;
    if (drawing_ && drawing_->hasBounds) result = transformRect(m, drawing_->shape->bounds);
    for (const auto& [depth, child] : children_)
        if (std::optional<swf::Rect> b = child->boundsThrough(concatTwips(m, child->matrix())))
            result = unite(result, *b);
    return result;
}

bool MovieClip::hitTestLocal(double x, double y) const {
    if (const std::optional<swf::Rect>& r = scrollRect()) {
        if (x < 0 || y < 0 || x > r->width() || y > r->height()) return false;
        // The point is in shown coordinates, with the corner at the origin. With a rectangle from
        // 200 to 600, a point at x 100 lies over the content at 300.
        x += r->xMin;
        y += r->yMin;
    }
    if (drawing_ && drawing_->hasBounds && shapeContains(drawing_->drawn(), x, y)) return true;
    // What a clip layer masks counts only where the mask is hit too.
    int maskEnd = 0;
    bool maskHit = true;
    for (const auto& [depth, child] : children_) {
        // A clip layer at depth 3 with clip depth 7 governs depths 4 to 7; from 8 on its result no
        // longer counts.
        if (depth > maskEnd) maskHit = true;
        swf::Matrix inverse;
        // A child scaled to nothing has no inverse and cannot be hit through its outline; the
        // point computed below is then not used.
        bool invertible = child->matrix().invert(inverse);
        double cx = inverse.a * x + inverse.c * y + inverse.tx;
        double cy = inverse.b * x + inverse.d * y + inverse.ty;
        // Tested before visibility, so a hidden mask still limits what can be hit. The mask itself
        // is not a hit.
        if (child->clipDepth() > 0) {
            maskEnd = child->clipDepth();
            maskHit = invertible && child->hitTestLocal(cx, cy);
            continue;
        }
        if (!maskHit || !child->visible()) continue;
        if (child->hitInBox()) {
            // The box is taken in this clip's coordinates and compared with x and y, not with the
            // point in the child's coordinates.
            std::optional<swf::Rect> b = child->boundsThrough(child->matrix());
            if (b && x >= b->xMin && x <= b->xMax && y >= b->yMin && y <= b->yMax) return true;
        } else if (invertible && child->hitTestLocal(cx, cy)) {
            return true;
        }
    }
    return false;
}

namespace {

// Script masks draw other parts of the list from inside a clip's drawing, and those may lead back
// to a clip being drawn or on through further masks without end. A clip is never drawn inside its
// own drawing, and drawing goes no deeper than twice the nesting limit: one mask's subtree below
// the deepest object.
thread_local int t_drawDepth = 0;
constexpr int kMaxDrawDepth = 2 * ObjectFactory::kMaxNesting;

}  // namespace

// Draws the script drawing first, beneath the children, then the children from the lowest depth
// up. Clip layers and script masks become nested masks on the canvas, and each beginMask needs its
// endMask.
void MovieClip::draw(render::Canvas& canvas, const swf::Matrix& toStage,
                     const swf::ColorTransform& cx) const {
    if (beingDrawn_ || t_drawDepth >= kMaxDrawDepth) return;
    // Sets the mark and the depth count on entry and undoes both on leaving, also when drawing
    // throws.
    struct Entered {
        const MovieClip& clip;
        explicit Entered(const MovieClip& c) : clip(c) {
            clip.beingDrawn_ = true;
            ++t_drawDepth;
        }
        ~Entered() {
            clip.beingDrawn_ = false;
            --t_drawDepth;
        }
    } entered(*this);
    if (drawing_ && !drawing_->shape->records.empty()) canvas.drawShape(drawing_->drawn(), toStage, cx);
    std::vector<int> maskEnds;  // clip depths of the masks in force, innermost last
    for (const auto& [depth, child] : children_) {
        // Closes the masks this depth has passed, innermost first. With masks ending at 7 and 5 in
        // force, a child at 6 closes one and a child at 9 closes both.
        while (!maskEnds.empty() && depth > maskEnds.back()) {
            canvas.endMask();
            maskEnds.pop_back();
        }
        swf::Matrix m = toStage * child->matrix();
        if (child->cacheAsBitmap()) {
            if (std::optional<swf::Rect> b = child->localBounds()) m = canvas.alignedToPixels(m, *b);
        }
        if (child->clipDepth() > 0) {
            // A mask's coverage counts, not its colour, and it masks even when invisible.
            canvas.beginMask();
            child->draw(canvas, m, swf::ColorTransform{});
            canvas.beginMasked();
            maskEnds.push_back(child->clipDepth());
            continue;
        }
        // A child that serves as another object's script mask is not drawn in its own place.
        if (!child->visible() || child->isMask()) continue;
        // A script mask (setMask) clips by where it is on the stage.
        DisplayObject* mask = child->mask();
        // A mask that has left the display list stops masking, and the child is drawn whole.
        if (mask && mask->removed()) mask = nullptr;
        if (mask) {
            // With both cached as bitmaps the mask's alpha masks, not only its shape.
            const bool byAlpha = mask->cacheAsBitmap() && child->cacheAsBitmap();
            canvas.beginMask(byAlpha);
            // The mask is placed by its own world matrix, not by this clip's. drawInParent brings
            // in its colour and alpha, which matter for masking by alpha; draw leaves them out.
            if (byAlpha)
                mask->drawInParent(canvas, mask->worldMatrix(), swf::ColorTransform{});
            else
                mask->draw(canvas, mask->worldMatrix(), swf::ColorTransform{});
            canvas.beginMasked();
        }
        child->drawInParent(canvas, m, cx);
        if (mask) canvas.endMask();
    }
    // A clip layer may reach beyond the last child, so what is still open is closed here to leave
    // the canvas balanced for the caller.
    while (!maskEnds.empty()) {
        canvas.endMask();
        maskEnds.pop_back();
    }
}

}  // namespace core
