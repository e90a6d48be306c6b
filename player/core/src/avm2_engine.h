// The ActionScript 3 machine of a movie: the core's calls (ScriptMachine) made into avm2::Vm's.
// Each frame the root reaches gets its DoABC tags run once, in order, and the document class
// (SymbolClass id 0) is made after frame 1's. The display classes are stand-ins for now: scripts
// run, but nothing they do reaches the display list, and no events are sent to them.
#pragma once

#include <memory>
#include <string>

#include "avm2/vm.h"
#include "core/script_machine.h"

namespace core {

class Avm2Engine final : public ScriptMachine {
  public:
    Avm2Engine(Player& player, const avm2::Limits& limits);

    void runCode(DisplayObject&, const ActionCode&) override {}
    void runEvent(DisplayObject&, uint32_t, const char*, int) override {}
    void construct(DisplayObject&) override {}
    bool hasMethod(DisplayObject&, const char*) override { return false; }
    bool enabled(DisplayObject&) override { return true; }
    void broadcast(const char*, const char*) override {}
    bool setVariable(const std::string&, const std::string&) override { return false; }
    bool callFunction(const std::string&, std::string&) override { return false; }
    // The frames reached since the last call run their code.
    void endFrame(double frameMs) override;
    void stopForMemory() override { stopped_ = true; }

  private:
    Player& player_;
    avm2::Vm vm_;
    int framesRun_ = 0;
    bool stopped_ = false;
};

}  // namespace core
