// The seam between the core and the script machines. The core owns the display list and the
// timelines and runs the frame phases; a movie's scripts run on one ScriptMachine, made for the
// movie when it starts and dropped before its display objects. The core calls the machine at the
// points below and nowhere else; the machine reaches the display list through the public
// interfaces of Player and DisplayObject. The core includes no header of any machine.
//
// Which machine a movie gets is decided in one place, chooseMachine: a movie whose
// FileAttributes say ActionScript 3 runs on Machines::avm2, any other on Machines::avm1. The
// embedder (the control, a tool, a test) puts the factories into Services::machines; a movie
// whose kind has no factory plays without scripts.
//
// Bindings: whatever a machine keeps for one display object (its script object, its handlers)
// is a ScriptBinding the machine makes in onCreate and frees in onDestroy, or when the machine
// itself goes first; the object only holds the pointer (DisplayObject::binding()).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace swf {
struct Movie;
}

namespace core {

class Player;
class DisplayObject;

// Events the core raises on display objects, numbered as the clip action records of SWF 6 and
// later number them, so a machine that reads those records compares them directly.
constexpr uint32_t kEventKeyUp = 1u << 31;
constexpr uint32_t kEventKeyDown = 1u << 30;
constexpr uint32_t kEventMouseUp = 1u << 29;
constexpr uint32_t kEventMouseDown = 1u << 28;
constexpr uint32_t kEventMouseMove = 1u << 27;
constexpr uint32_t kEventUnload = 1u << 26;
constexpr uint32_t kEventEnterFrame = 1u << 25;
constexpr uint32_t kEventLoad = 1u << 24;
constexpr uint32_t kEventDragOver = 1u << 23;
constexpr uint32_t kEventRollOut = 1u << 22;
constexpr uint32_t kEventRollOver = 1u << 21;
constexpr uint32_t kEventReleaseOutside = 1u << 20;
constexpr uint32_t kEventRelease = 1u << 19;
constexpr uint32_t kEventPress = 1u << 18;
constexpr uint32_t kEventInitialize = 1u << 17;
constexpr uint32_t kEventConstruct = 1u << 10;
constexpr uint32_t kEventKeyPress = 1u << 9;
constexpr uint32_t kEventDragOut = 1u << 8;

// Action bytes of the movie (DoAction, DoInitAction, button actions), sharing ownership of it.
using ActionCode = std::shared_ptr<const std::vector<uint8_t>>;

class ScriptBinding {
  public:
    virtual ~ScriptBinding() = default;
};

class ScriptMachine {
  public:
    virtual ~ScriptMachine() = default;

    // A display object was made for this movie, before it is placed; the binding it returns
    // (null for none) is the object's until onDestroy.
    virtual ScriptBinding* onCreate(DisplayObject& /*object*/) { return nullptr; }
    virtual void onDestroy(DisplayObject& /*object*/, ScriptBinding* /*binding*/) {}

    // Frame phases: beginFrame before the timelines advance; endFrame once the frame's queued
    // work ran (timers fall due: `frameMs` is one frame's length); frameDone last, after what
    // endFrame queued ran too.
    virtual void beginFrame() {}
    virtual void endFrame(double /*frameMs*/) {}
    virtual void frameDone() {}

    // The queued work, run by the core in its order (see Player::runActionQueue). `target` is
    // alive for the call; it may be off the display list (an unload event).
    virtual void runCode(DisplayObject& target, const ActionCode& code) = 0;
    // The target's handlers of `event` (0: none; for kEventKeyPress those of `keyCode`), then its
    // method `method` (null: none).
    virtual void runEvent(DisplayObject& target, uint32_t event, const char* method, int keyCode) = 0;
    // A timeline-placed clip is constructed (its class, if the movie gave its symbol one).
    virtual void construct(DisplayObject& target) = 0;

    // Questions the core asks while it routes input and removes objects.
    virtual bool hasMethod(DisplayObject& target, const char* method) = 0;
    // Whether a button (or a clip acting as one) takes the mouse and the focus.
    virtual bool enabled(DisplayObject& target) = 0;
    // The listeners of a global source ("Mouse", "Key", "Stage") hear `event`.
    virtual void broadcast(const char* source, const char* event) = 0;

    // Scripting from the host. Texts are UTF-8.
    virtual bool setVariable(const std::string& path, const std::string& value) = 0;
    virtual bool callFunction(const std::string& request, std::string& reply) = 0;

    // The movie went over its memory budget: its scripts stop for good.
    virtual void stopForMemory() = 0;
};

// Makes the machine of `movie` for `player`; null when it cannot run it.
using MachineFactory = std::function<std::unique_ptr<ScriptMachine>(Player& player, const swf::Movie& movie)>;

struct Machines {
    MachineFactory avm1;  // ActionScript 1 and 2
    MachineFactory avm2;  // ActionScript 3
};

// The one place a movie's machine is chosen: its FileAttributes' ActionScript 3 flag.
const MachineFactory& chooseMachine(const Machines& machines, const swf::Movie& movie);

// The machines of this player: ActionScript 1 and 2, and ActionScript 3 (avm2_engine.h).
Machines standardMachines();

}  // namespace core
