/*
 * Shows a button as the set of display objects its records list for the current state, and tests
 * the mouse against a separate set that is not drawn. buildLooks has to run first; after it,
 * setState swaps the shown set through build, which carries over the parts both states share.
 * Advancing, bounds and drawing work on the shown set, hit testing only on the hit area.
 */
#include "core/button.h"

#include <algorithm>

#include "core/geometry.h"
#include "core/player.h"
#include "render/canvas.h"
#include "script_engine.h"

namespace core {

Button::Button(Player& player, std::shared_ptr<const swf::Button> definition)
    : DisplayObject(Type::Button, player, definition->id), definition_(std::move(definition)) {}

// A part can outlive the button through another shared_ptr, so it must not keep a parent_ that
// points here.
Button::~Button() {
    for (const auto& obj : shown_)
        if (obj->parent_ == this) obj->leaveParent();
}

void Button::buildLooks() {
    if (built_) return;
    built_ = true;
    shown_ = build(swf::ButtonRecord::Up, {});
    hitArea_ = build(swf::ButtonRecord::HitTest, {});
}

std::vector<std::shared_ptr<DisplayObject>> Button::build(
    uint8_t stateBit, const std::vector<std::shared_ptr<DisplayObject>>& reuse) {
    std::vector<std::shared_ptr<DisplayObject>> out;
    ObjectFactory::PlacementPass pass(player());
    std::vector<const swf::ButtonRecord*> records;
    for (const swf::ButtonRecord& rec : definition_->records)
        if (rec.states & stateBit) records.push_back(&rec);
    // Ascending depth is the drawing order; the stable sort keeps records of equal depth in the
    // movie's order.
    std::stable_sort(
        records.begin(), records.end(),
        [](const swf::ButtonRecord* a, const swf::ButtonRecord* b) { return a->depth < b->depth; });
    const bool visibleLook = stateBit != swf::ButtonRecord::HitTest;
    for (const swf::ButtonRecord* rec : records) {
        if (rec->characterId == characterId()) continue;  // a button inside itself
        std::shared_ptr<DisplayObject> obj;
        // A part is the same one when character and depth both match: character 5 at depth 2 in Up
        // and Over stays one object, so a clip there keeps playing across the change.
        for (const auto& old : reuse)
            if (old->characterId() == rec->characterId && old->timelineDepth() == rec->depth) obj = old;
        if (!obj) {
            obj = player().objects().instantiate(rec->characterId, *this, ObjectFactory::Origin::Timeline);
            if (!obj || obj->type() == Type::Button) continue;
            obj->depth_ = rec->depth;
            obj->nesting_ = nesting_ + 1;
            // Hit area parts get no parent, name or construct event, since they only serve as
            // shapes to test against.
            if (visibleLook) {
                obj->parent_ = this;
                if (obj->type() != Type::Graphic)
                    obj->setInstanceName("instance" +
                                         std::to_string(player().objects().nextInstanceNumber()));
                player().actions().queueConstruct(*obj);
            }
        }
        // Reused parts pass here too, because the new state's record may place or colour them
        // differently.
        obj->setMatrix(rec->matrix);
        obj->setCxform(rec->colorTransform);
        obj->setBlendMode(rec->blendMode);
        out.push_back(std::move(obj));
    }
    return out;
}

void Button::setState(State state) {
    if (state == state_ || !built_) return;
    state_ = state;
    std::vector<std::shared_ptr<DisplayObject>> before = std::move(shown_);
    uint8_t bit = state == State::Up     ? swf::ButtonRecord::Up
                  : state == State::Over ? swf::ButtonRecord::Over
                                         : swf::ButtonRecord::Down;
    shown_ = build(bit, before);
    for (const auto& old : before)
        if (std::find(shown_.begin(), shown_.end(), old) == shown_.end()) {
            // Once marked removed, the part is skipped by advanceFrame, and ActionQueue drops work
            // still queued for it, such as a construct that has not run.
            old->removed_ = true;
            old->leaveParent();
        }
    changed();
}

void Button::advanceFrame() {
    // The copy keeps the parts alive and the loop valid if shown_ changes while a clip advances.
    std::vector<std::shared_ptr<DisplayObject>> parts = shown_;  // newest first, like a timeline's children
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        if ((*it)->type() == Type::MovieClip && !(*it)->removed())
            static_cast<MovieClip&>(**it).advanceFrame();
}

void Button::children(std::vector<avm1::Clip*>& out) const {
    out.clear();
    for (const auto& obj : shown_) out.push_back(obj.get());
}

bool Button::getNative(const avm1::Str& name, avm1::Value& out) const {
    if (name == std::string_view("useHandCursor")) {
        out = avm1::Value(useHandCursor_);
        return true;
    }
    if (name == std::string_view("trackAsMenu")) {
        out = avm1::Value(definition_->trackAsMenu);
        return true;
    }
    return false;
}

bool Button::setNative(const avm1::Str& name, const avm1::Value& value) {
    if (name == std::string_view("useHandCursor")) {
        // Without a script engine to convert the value, the property becomes false.
        useHandCursor_ = player().scripts() && player().scripts()->vm().toBoolean(value);
        return true;
    }
    return false;
}

std::optional<swf::Rect> Button::localBounds() const { return boundsThrough(swf::Matrix{}); }

// Invisible parts count too; the result is empty when no shown part has bounds.
std::optional<swf::Rect> Button::boundsThrough(const swf::Matrix& m) const {
    std::optional<swf::Rect> result;
    for (const auto& obj : shown_)
        if (std::optional<swf::Rect> b = obj->boundsThrough(concatTwips(m, obj->matrix())))
            result = unite(result, *b);
    return result;
}

// Takes the point into each part's own space through the inverse matrix: with a part moved by tx =
// 200, x = 250 is tested at 50. A part whose matrix has no inverse cannot be hit.
bool Button::hitTestLocal(double x, double y) const {
    for (const auto& obj : hitArea_) {
        swf::Matrix inverse;
        if (!obj->matrix().invert(inverse)) continue;
        if (obj->hitTestLocal(inverse.a * x + inverse.c * y + inverse.tx,
                              inverse.b * x + inverse.d * y + inverse.ty))
            return true;
    }
    return false;
}

void Button::draw(render::Canvas& canvas, const swf::Matrix& toStage, const swf::ColorTransform& cx) const {
    for (const auto& obj : shown_) {
        if (!obj->visible()) continue;
        obj->drawInParent(canvas, toStage * obj->matrix(), cx);
    }
}

}  // namespace core
