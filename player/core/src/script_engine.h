// The ActionScript 1/2 machine of a movie: the core's calls (ScriptMachine) made into the
// interpreter's, and the player's side of avm1::Host (levels, trace, fscommand, time, input
// state, stage, ExternalInterface).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avm1/host.h"
#include "avm1/vm.h"
#include "core/script_machine.h"

namespace core {

class Player;
class DisplayObject;

class ScriptEngine final : public avm1::Host, public ScriptMachine {
  public:
    ScriptEngine(Player& player, uint8_t swfVersion, const avm1::Limits& limits);
    ~ScriptEngine() override;

    avm1::Vm& vm() { return *vm_; }

    // ScriptMachine
    void runCode(DisplayObject& target, const ActionCode& code) override;
    // The target's onClipEvent handlers for `flag` (key presses: those for `keyPressCode`), then
    // its method, if it has one.
    void runEvent(DisplayObject& target, uint32_t flag, const char* method, int keyPressCode) override;
    // onClipEvent(construct), then the constructor registered for the object's symbol.
    void construct(DisplayObject& target) override;
    bool hasMethod(DisplayObject& target, const char* method) override;
    // The "enabled" property, an ordinary one found through the prototype; undefined leaves it
    // on, other falsy values turn it off.
    bool enabled(DisplayObject& target) override;
    void broadcast(const char* source, const char* event) override;
    bool setVariable(const std::string& path, const std::string& value) override;
    bool callFunction(const std::string& request, std::string& reply) override;
    void beginFrame() override { vm_->beginTick(); }
    // Timers fall due by the end of the frame: during endFrame the interval clock is one frame
    // ahead of the frame's own time.
    void endFrame(double frameMs) override {
        timerLead_ = frameMs;
        vm_->endTick();
        timerLead_ = 0;
    }
    // Bound text fields take their variables' values.
    void frameDone() override;
    void stopForMemory() override { vm_->stopForMemory(); }

    // avm1::Host
    avm1::Clip* level(int n) override;
    void trace(const std::string& line) override;
    void unsupported(const std::string& what) override;
    void externalCallbackAdded(const std::string& name) override;
    void fscommand(const avm1::Str& command, const avm1::Str& args) override;
    void getURL(const avm1::Str& url, const avm1::Str& target, avm1::UrlMethod method,
                const std::vector<std::pair<avm1::Str, avm1::Str>>& vars) override;
    // Through the player's loader, the URL found from the movie's own.
    bool loadData(const avm1::Str& url, std::function<void(const std::string* bytes)> done) override;
    void dataLoaded(avm1::Clip* clip) override;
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
