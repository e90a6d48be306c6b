// The seam between the player core and the ActionScript interpreter: everything the core asks of
// scripts goes through here, so the display list and timelines never depend on how scripts run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace core {

class Player;
class DisplayObject;

class ScriptEngine {
public:
    explicit ScriptEngine(Player& player);
    ~ScriptEngine();

    // A frame's DoAction or a DoInitAction, with `target` as this and timeline.
    void runActions(DisplayObject& target, const std::shared_ptr<const std::vector<uint8_t>>& code);
    bool setVariable(const std::string& path, const std::string& value);
    bool callFunction(const std::string& request, std::string& reply);

private:
    Player& player_;
};

}  // namespace core
