#include "core/button.h"

#include "core/geometry.h"
#include "core/player.h"
#include "render/canvas.h"
#include "script_engine.h"

namespace core {

Button::Button(Player& player, std::shared_ptr<const swf::Button> definition)
    : DisplayObject(Type::Button, player, definition->id), definition_(std::move(definition)) {
    shown_ = build(swf::ButtonRecord::Up);
    hitArea_ = build(swf::ButtonRecord::HitTest);
}

std::vector<std::shared_ptr<DisplayObject>> Button::build(uint8_t stateBit) {
    std::vector<std::shared_ptr<DisplayObject>> out;
    std::vector<const swf::ButtonRecord*> records;
    for (const swf::ButtonRecord& rec : definition_->records)
        if (rec.states & stateBit) records.push_back(&rec);
    std::stable_sort(records.begin(), records.end(),
                     [](const swf::ButtonRecord* a, const swf::ButtonRecord* b) { return a->depth < b->depth; });
    for (const swf::ButtonRecord* rec : records) {
        if (rec->characterId == characterId()) continue;  // a button inside itself
        std::shared_ptr<DisplayObject> obj = player().instantiate(rec->characterId);
        if (!obj || obj->type() == Type::Button) continue;
        obj->setMatrix(rec->matrix);
        obj->setCxform(rec->colorTransform);
        obj->setBlendMode(rec->blendMode);
        out.push_back(std::move(obj));
    }
    return out;
}

void Button::setState(State state) {
    if (state == state_) return;
    state_ = state;
    shown_ = build(state == State::Up ? swf::ButtonRecord::Up : state == State::Over ? swf::ButtonRecord::Over : swf::ButtonRecord::Down);
    changed();
}

void Button::advanceFrame() {
    for (const auto& obj : shown_)
        if (obj->type() == Type::MovieClip) static_cast<MovieClip&>(*obj).advanceFrame();
}

void Button::children(std::vector<avm1::Clip*>& out) const {
    out.clear();
    for (const auto& obj : shown_) out.push_back(obj.get());
}

bool Button::getNative(const avm1::Str& name, avm1::Value& out) const {
    if (name == std::string_view("enabled")) {
        out = avm1::Value(enabled_);
        return true;
    }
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
    const bool truth = player().scripts() && player().scripts()->vm().toBoolean(value);
    if (name == std::string_view("enabled")) {
        enabled_ = truth;
        return true;
    }
    if (name == std::string_view("useHandCursor")) {
        useHandCursor_ = truth;
        return true;
    }
    return false;
}

std::optional<swf::Rect> Button::localBounds() const {
    std::optional<swf::Rect> result;
    for (const auto& obj : shown_)
        if (std::optional<swf::Rect> b = obj->localBounds()) result = unite(result, transformRect(obj->matrix(), *b));
    return result;
}

bool Button::hitTestLocal(double x, double y) const {
    for (const auto& obj : hitArea_) {
        swf::Matrix inverse;
        if (!obj->matrix().invert(inverse)) continue;
        if (obj->hitTestLocal(inverse.a * x + inverse.c * y + inverse.tx, inverse.b * x + inverse.d * y + inverse.ty))
            return true;
    }
    return false;
}

void Button::draw(render::Canvas& canvas, const swf::Matrix& toStage, const swf::ColorTransform& cx) const {
    for (const auto& obj : shown_) {
        if (!obj->visible()) continue;
        bool layer = obj->blendMode() != swf::BlendMode::Normal;
        if (layer) canvas.beginLayer();
        obj->draw(canvas, toStage * obj->matrix(), cx * obj->cxform());
        if (layer) canvas.endLayer(obj->blendMode());
    }
}

}  // namespace core
