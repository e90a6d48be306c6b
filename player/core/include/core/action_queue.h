// The work a frame queues for the movie's script machine, run in the desktop player's order:
// init actions first (they register classes), then the initialize events of every placed clip,
// then each clip's construct events and constructor, then frame actions, events and button
// actions in the order they came. It belongs to its Player; the machine is the player's.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "core/script_machine.h"

namespace core {

class Player;
class DisplayObject;
class MovieClip;

class ActionQueue {
  public:
    explicit ActionQueue(Player& player);
    ~ActionQueue();
    ActionQueue(const ActionQueue&) = delete;
    ActionQueue& operator=(const ActionQueue&) = delete;

    // A frame's DoAction, with `target` as this (the code is the movie's).
    void queueActions(MovieClip& target, const std::vector<uint8_t>& code);
    // A sprite's DoInitAction, once per movie.
    void queueInitActions(uint16_t spriteId, const std::vector<uint8_t>& code);
    // Actions owned elsewhere (button actions), run with `target` as this.
    void queueCode(DisplayObject& target, ActionCode code);
    // A clip event: the target's handlers for `flag` (of key `keyCode` for a key press), then
    // its method `method`.
    void queueEvent(DisplayObject& target, uint32_t flag, const char* method, int keyCode = 0);
    // A timeline-placed object: onClipEvent(initialize) (those of all clips placed first), then
    // onClipEvent(construct) and its registered class's constructor, before the frame's actions.
    void queueConstruct(DisplayObject& target);
    // Queues the unload handlers of the clips in `gone`'s subtree, keeping them alive until they
    // ran; false if there are none.
    bool queueUnload(DisplayObject& gone);

    // Runs what is queued, and what that queues, in order. A movie that keeps queueing is cut
    // off by its script budget, and by a bound here so a frame always ends.
    void run();
    // Drops everything (the movie goes).
    void clear();

  private:
    struct Queued {
        enum class Kind { Code, Event, Construct } kind = Kind::Code;
        std::weak_ptr<DisplayObject> target;
        std::shared_ptr<DisplayObject> keep;      // unload: the object is off the list
        std::shared_ptr<DisplayObject> keepRoot;  // ... and the removed subtree it is in
        ActionCode code;                          // shares ownership of the movie
        uint32_t flag = 0;
        const char* method = nullptr;
        int keyPress = 0;  // on(keyPress): the key's code
    };
    void runQueued(Queued& a);

    Player& player_;
    std::deque<Queued> initActions_, initializes_, constructs_, frameActions_;
    std::set<uint16_t> initActionsRun_;
};

}  // namespace core
