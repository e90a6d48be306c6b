#include "core/action_queue.h"

#include <algorithm>

#include "core/player.h"

namespace core {

ActionQueue::ActionQueue(Player& player) : player_(player) {}

ActionQueue::~ActionQueue() = default;

void ActionQueue::clear() {
    initActions_.clear();
    initializes_.clear();
    constructs_.clear();
    frameActions_.clear();
    initActionsRun_.clear();
}

void ActionQueue::queueActions(MovieClip& target, const std::vector<uint8_t>& code) {
    Queued a;
    a.target = target.weak_from_this();
    a.code = std::shared_ptr<const std::vector<uint8_t>>(player_.movieShared(), &code);
    frameActions_.push_back(std::move(a));
}

void ActionQueue::queueInitActions(uint16_t spriteId, const std::vector<uint8_t>& code) {
    if (!player_.root() || !initActionsRun_.insert(spriteId).second) return;
    Queued a;
    a.target = player_.root()->weak_from_this();
    a.code = std::shared_ptr<const std::vector<uint8_t>>(player_.movieShared(), &code);
    initActions_.push_back(std::move(a));
}

void ActionQueue::queueEvent(DisplayObject& target, uint32_t flag, const char* method, int keyCode) {
    if (!player_.machine()) return;  // a movie without scripts has no handlers to run
    Queued a;
    a.kind = Queued::Kind::Event;
    a.target = target.weak_from_this();
    a.flag = flag;
    a.method = method;
    a.keyPress = keyCode;
    if (target.removed()) a.keep = target.shared_from_this();
    frameActions_.push_back(std::move(a));
}

void ActionQueue::queueConstruct(DisplayObject& target) {
    if (target.type() != DisplayObject::Type::MovieClip) return;
    Queued init;
    init.kind = Queued::Kind::Event;
    init.target = target.weak_from_this();
    init.flag = kEventInitialize;
    initializes_.push_back(std::move(init));
    Queued a;
    a.kind = Queued::Kind::Construct;
    a.target = target.weak_from_this();
    constructs_.push_back(std::move(a));
}

void ActionQueue::runQueued(Queued& a) {
    std::shared_ptr<DisplayObject> target = a.keep ? a.keep : a.target.lock();
    if (!target || !player_.machine()) return;
    if (target->removed() && !a.keep) return;
    switch (a.kind) {
    case Queued::Kind::Code: player_.machine()->runCode(*target, a.code); break;
    case Queued::Kind::Event: player_.machine()->runEvent(*target, a.flag, a.method, a.keyPress); break;
    case Queued::Kind::Construct: player_.machine()->construct(*target); break;
    }
}

void ActionQueue::run() {
    // Actions may queue more (gotos); a movie that keeps doing so is cut off by the script
    // budget, and the queue is bounded here as well so a tick always ends.
    size_t ran = 0;
    const size_t limit = 100000;
    // Init actions first (they register classes), then the initialize events of every placed
    // clip, then each clip's construct events and constructor, then frame actions.
    std::deque<Queued>* queues[] = {&initActions_, &initializes_, &constructs_, &frameActions_};
    while (ran++ < limit) {
        auto q = std::find_if(std::begin(queues), std::end(queues), [](auto* d) { return !d->empty(); });
        if (q == std::end(queues)) break;
        Queued a = std::move((*q)->front());
        (*q)->pop_front();
        runQueued(a);
    }
    for (auto* q : queues) q->clear();
}

bool ActionQueue::queueUnload(DisplayObject& gone) {
    std::vector<std::shared_ptr<DisplayObject>> subtree;
    if (gone.type() == DisplayObject::Type::MovieClip)
        static_cast<MovieClip&>(gone).collect(subtree);
    else
        subtree.push_back(gone.shared_from_this());
    // Only clips with unload handlers outlive their removal, until the handlers ran; the rest go
    // now, so that scripts see them as removed at once.
    if (!player_.machine()) return false;
    bool queued = false;
    for (const auto& o : subtree) {
        if (o->type() != DisplayObject::Type::MovieClip) continue;
        if (!o->handlesClipEvent(kEventUnload) && !player_.machine()->hasMethod(*o, "onUnload")) continue;
        Queued a;
        a.kind = Queued::Kind::Event;
        a.target = o;
        a.keep = o;
        a.keepRoot = gone.shared_from_this();
        a.flag = kEventUnload;
        a.method = "onUnload";
        frameActions_.push_back(std::move(a));
        queued = true;
    }
    return queued;
}

void ActionQueue::queueCode(DisplayObject& target, std::shared_ptr<const std::vector<uint8_t>> code) {
    Queued a;
    a.target = target.weak_from_this();
    a.code = std::move(code);
    frameActions_.push_back(std::move(a));
}

}  // namespace core
