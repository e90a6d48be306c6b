// Button instances (DefineButton, DefineButton2): up, over and down looks made of other
// characters, a hit area, and actions that run on mouse transitions and key presses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/display.h"
#include "swf/button.h"

namespace core {

class Button : public DisplayObject {
  public:
    enum class State { Up, Over, Down };

    Button(Player& player, std::shared_ptr<const swf::Button> definition);
    ~Button() override;

    const swf::Button& definition() const { return *definition_; }
    // Makes the objects of the looks; the player calls it once the button has its name, since
    // they are numbered after it.
    void buildLooks();
    State state() const { return state_; }
    void setState(State state);
    bool trackAsMenu() const { return definition_->trackAsMenu; }
    // The byte code of an action, sharing ownership of the definition.
    avm1::Code code(const swf::ButtonAction& action) const {
        return avm1::Code(definition_, &action.actions);
    }
    const std::vector<std::shared_ptr<DisplayObject>>& shown() const { return shown_; }
    // The sprites of the current look play on.
    void advanceFrame();

    avm1::ClipKind kind() const override { return avm1::ClipKind::Button; }
    void children(std::vector<avm1::Clip*>& out) const override;
    bool getNative(const avm1::Str& name, avm1::Value& out) const override;
    bool setNative(const avm1::Str& name, const avm1::Value& value) override;

    std::optional<swf::Rect> localBounds() const override;
    std::optional<swf::Rect> boundsThrough(const swf::Matrix& m) const override;
    bool hitTestLocal(double x, double y) const override;
    void draw(render::Canvas& canvas, const swf::Matrix& toStage,
              const swf::ColorTransform& cx) const override;

  private:
    // The objects of a look; those of `reuse` with the same character and depth stay.
    std::vector<std::shared_ptr<DisplayObject>> build(
        uint8_t stateBit, const std::vector<std::shared_ptr<DisplayObject>>& reuse);

    std::shared_ptr<const swf::Button> definition_;
    State state_ = State::Up;
    bool built_ = false;
    bool useHandCursor_ = true;
    std::vector<std::shared_ptr<DisplayObject>> shown_;  // current look, in depth order
    std::vector<std::shared_ptr<DisplayObject>> hitArea_;
};

}  // namespace core
