#include "script_engine.h"

namespace core {

ScriptEngine::ScriptEngine(Player& player) : player_(player) {}
ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::runActions(DisplayObject&, const std::shared_ptr<const std::vector<uint8_t>>&) {}
bool ScriptEngine::setVariable(const std::string&, const std::string&) { return false; }
bool ScriptEngine::callFunction(const std::string&, std::string&) { return false; }

}  // namespace core
