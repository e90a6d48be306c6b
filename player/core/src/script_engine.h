// The seam between the player core and the ActionScript interpreter: the player's side of
// avm1::Host (levels, trace, fscommand, time, input state, stage, ExternalInterface) and the
// calls the core makes into the interpreter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avm1/host.h"
#include "avm1/vm.h"

namespace core {

class Player;
class DisplayObject;

class ScriptEngine final : public avm1::Host {
  public:
    ScriptEngine(Player& player, uint8_t swfVersion, const avm1::Limits& limits);
    ~ScriptEngine() override;

    avm1::Vm& vm() { return *vm_; }

    // A frame's DoAction or a DoInitAction, with `target` as this and timeline.
    void runActions(DisplayObject& target, const avm1::Code& code);
    // The target's onClipEvent handlers for `flag` (key presses: those for `keyPressCode`), then
    // its method, if it has one.
    void clipEvent(DisplayObject& target, uint32_t flag, const char* method, int keyPressCode = 0);
    // onClipEvent(construct), then the constructor registered for the object's symbol.
    void construct(DisplayObject& target, const std::string& exportName);
    bool hasMethod(DisplayObject& target, const char* method);
    // Whether a button or a clip in button mode takes the mouse: its "enabled" property, an
    // ordinary one found through the prototype; undefined leaves it on, other falsy values turn it off.
    bool enabled(DisplayObject& target);
    void broadcast(const char* broadcaster, const char* event);
    bool setVariable(const std::string& path, const std::string& value);
    bool callFunction(const std::string& request, std::string& reply);
    void beginTick() { vm_->beginTick(); }
    // Timers fall due by the end of the frame: during endTick the interval clock is one frame
    // ahead of the frame's own time.
    void endTick(double frameMs) {
        timerLead_ = frameMs;
        vm_->endTick();
        timerLead_ = 0;
    }

    // avm1::Host
    avm1::Clip* level(int n) override;
    void trace(const std::string& line) override;
    void fscommand(const avm1::Str& command, const avm1::Str& args) override;
    void getURL(const avm1::Str& url, const avm1::Str& target, avm1::UrlMethod method,
                const std::vector<std::pair<avm1::Str, avm1::Str>>& vars) override;
    double timerMs() const override;
    void timerDone() override;
    double nowUtcMs() const override;
    double localOffsetMinutes(double utcMs) const override;
    avm1::Point mouseStage() const override;
    bool isKeyDown(int code) const override;
    bool isKeyToggled(int code) const override;
    avm1::Clip* focus() const override;
    bool setFocus(avm1::Clip* clip) override;
    void startDrag(avm1::Clip* clip, bool lockCenter, const avm1::Rect* constraint) override;
    void stopDrag() override;
    avm1::Clip* draggedClip() const override;
    avm1::Str dropTarget(const avm1::Clip* dragged) const override;
    int lastKeyCode() const override;
    int lastKeyAscii() const override;
    double stageWidth() const override;
    double stageHeight() const override;
    avm1::Str stageScaleMode() const override;
    void setStageScaleMode(const avm1::Str& mode) override;
    avm1::Str stageAlign() const override;
    void setStageAlign(const avm1::Str& align) override;
    bool externalAvailable() const override;
    bool externalCall(const std::string& request, std::string& answer) override;

  private:
    Player& player_;
    std::unique_ptr<avm1::Vm> vm_;
    double timerLead_ = 0;
};

}  // namespace core
