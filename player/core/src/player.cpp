#include "core/player.h"

#include <algorithm>
#include <cctype>

#include "core/button.h"
#include "core/frame_clock.h"
#include "core/text_object.h"
#include "render/canvas.h"
#include "script_engine.h"

namespace core {

// Movie code and movie data run only through the entry points, each with the player's budget
// current (an Entry) and within a try whose handler gives the entry point's default answer:
// memory the movie runs out of anywhere stops its scripts, with the line saying so, and never
// escapes to the application.
Player::Entry::Entry(const Player& p) : player(p), scope(&p.budget_) {}

Player::Entry::~Entry() {
    if (player.budget_.exceeded() && player.machine_) player.machine_->stopForMemory();
}

Player::Player(Services services) : services_(services) {}

Player::~Player() { unload(); }

bool Player::load(const uint8_t* data, size_t size, std::string* error) {
    std::shared_ptr<const swf::Movie> movie = read(data, size, error);
    return movie && load(std::move(movie));
}

std::shared_ptr<const swf::Movie> Player::read(const uint8_t* data, size_t size, std::string* error) try {
    // Asked from inside one of this player's own calls (a host callback), the movie's code is
    // still on the stack and stays.
    const bool inside = budget::MemoryBudget::current() == &budget_;
    Entry entry(*this);
    // A movie over its budget is stopped for good: it gives its room to the next one, which
    // could not be read beside it.
    if (budget_.exceeded() && !inside) {
        unload();
        budget_.clearExceeded();
    }
    std::string message;
    std::shared_ptr<const swf::Movie> movie = swf::loadMovie(data, size, &message);
    if (!movie && error) *error = message.empty() ? "not a movie" : message;
    return movie;
} catch (const budget::MemoryBudget::Exceeded&) {
    if (error) *error = "the movie does not fit its memory budget";
    return nullptr;
}

void Player::unload() {
    // Scripts refer to display objects: the interpreter goes first.
    actions_.clear();
    initActions_.clear();
    initializes_.clear();
    constructs_.clear();
    initActionsRun_.clear();
    scripts_ = nullptr;
    machine_.reset();
    root_.reset();
    hovered_.reset();
    pressed_.reset();
    focus_.reset();
    drag_ = Drag{};
    instanceCounter_ = 0;
    refusalsTold_ = 0;
    exportNames_.clear();
    shapes_.clear();
    movie_.reset();
}

bool Player::load(std::shared_ptr<const swf::Movie> movie) {
    if (!movie) return false;
    Entry entry(*this);
    unload();
    budget_.clearExceeded();  // the old movie's scripts and clips are gone
    try {
        start(std::move(movie));
    } catch (const std::exception& e) {
        // Whatever the first frame built goes with it: the player is as new, ready for the next movie.
        unload();
        pictureChanged_ = true;
        trace(std::string("The movie could not be started: ") + e.what());
        return false;
    }
    return true;
}

void Player::start(std::shared_ptr<const swf::Movie> movie) {
    movie_ = std::move(movie);
    for (const std::string& w : movie_->warnings) trace(w);
    for (const auto& [name, id] : movie_->exports) exportNames_.emplace(id, name);
    if (const MachineFactory& make = chooseMachine(services_.machines, *movie_))
        machine_ = make(*this, *movie_);
    scripts_ = dynamic_cast<ScriptEngine*>(machine_.get());
    root_ = std::make_shared<MovieClip>(*this, 0, movie_, &movie_->timeline);
    bind(*root_);
    root_->setInstanceName("");
    // FlashVars are there before the first frame's actions run.
    size_t start = 0;
    while (start < flashVars_.size()) {
        size_t end = flashVars_.find('&', start);
        if (end == std::string::npos) end = flashVars_.size();
        std::string pair = flashVars_.substr(start, end - start);
        size_t eq = pair.find('=');
        if (eq != std::string::npos && eq > 0 && machine_)
            machine_->setVariable(urlDecode(pair.substr(0, eq)), urlDecode(pair.substr(eq + 1)));
        start = end + 1;
    }
    tick();
    pictureChanged_ = true;
}

std::string Player::urlDecode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

double Player::frameRate() const { return movie_ ? movie_->header.frameRate : 0; }

void Player::tick() try {
    Entry entry(*this);
    if (!root_) return;
    std::shared_ptr<MovieClip> root = root_;
    ++tickNumber_;
    madeInFrame_ = 0;
    if (machine_) machine_->beginFrame();
    root->advanceFrame();
    runActionQueue();
    // Intervals and timeouts fall due after the frame, as in the desktop player.
    if (machine_) machine_->endFrame(1000.0 / FrameClock::sanitizeRate(frameRate()));
    runActionQueue();
    if (machine_) machine_->frameDone();
} catch (const budget::MemoryBudget::Exceeded&) {}

void Player::play() {
    if (root_) root_->play();
}

void Player::stop() {
    if (root_) root_->stop();
}

bool Player::playing() const { return root_ && root_->isPlaying(); }

bool Player::takePictureChanged() {
    bool changed = pictureChanged_;
    pictureChanged_ = false;
    return changed;
}

void Player::setViewport(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == viewportWidth_ && height == viewportHeight_) return;
    viewportWidth_ = width;
    viewportHeight_ = height;
    pictureChanged_ = true;
}

swf::Matrix Player::stageFit(int width, int height) const {
    if (!movie_) return swf::Matrix{};
    const swf::Rect& stage = movie_->header.stage;
    double stageW = stage.width() / swf::kTwipsPerPixel;
    double stageH = stage.height() / swf::kTwipsPerPixel;
    if (stageW <= 0 || stageH <= 0)
        return swf::Matrix::scale(1 / swf::kTwipsPerPixel, 1 / swf::kTwipsPerPixel);
    double w = width > 0 ? width : stageW;
    double h = height > 0 ? height : stageH;
    double sx = w / stageW, sy = h / stageH;
    switch (scaleMode_) {
    case ScaleMode::ShowAll: sx = sy = std::min(sx, sy); break;
    case ScaleMode::NoBorder: sx = sy = std::max(sx, sy); break;
    case ScaleMode::NoScale: sx = sy = 1; break;
    case ScaleMode::ExactFit: break;
    }
    // Where the scaled stage sits: at an edge named by the alignment, else centred.
    auto place = [](double room, double used, bool low, bool high) {
        if (low) return 0.0;
        if (high) return room - used;
        return (room - used) / 2;
    };
    double x = place(w, stageW * sx, align_ & 1, align_ & 4);
    double y = place(h, stageH * sy, align_ & 2, align_ & 8);
    double px = sx / swf::kTwipsPerPixel, py = sy / swf::kTwipsPerPixel;
    return swf::Matrix{px, 0, 0, py, x - stage.xMin * px, y - stage.yMin * py};
}

void Player::setScaleMode(ScaleMode mode) {
    if (mode == scaleMode_) return;
    scaleMode_ = mode;
    pictureChanged_ = true;
}

void Player::setAlign(int flags) {
    if (flags == align_) return;
    align_ = flags;
    pictureChanged_ = true;
}

double Player::stageWidthPx() const {
    if (scaleMode_ == ScaleMode::NoScale && viewportWidth_ > 0) return viewportWidth_;
    return movie_ ? movie_->header.stage.width() / swf::kTwipsPerPixel : 0;
}

double Player::stageHeightPx() const {
    if (scaleMode_ == ScaleMode::NoScale && viewportHeight_ > 0) return viewportHeight_;
    return movie_ ? movie_->header.stage.height() / swf::kTwipsPerPixel : 0;
}

swf::Rgba Player::backgroundColor() const {
    if (movie_ && movie_->backgroundColor) return *movie_->backgroundColor;
    return swf::Rgba{255, 255, 255, 255};
}

void Player::render(render::Canvas& canvas, bool paintBackground, const swf::Matrix& stageToDevice) const
    try {
    Entry entry(*this);
    canvas.useCache(shapes_);
    canvas.setStageTransform(stageToDevice);
    if (paintBackground) canvas.fill(backgroundColor());
    if (root_ && root_->visible()) root_->draw(canvas, root_->matrix(), root_->cxform());
    canvas.finish();
} catch (const budget::MemoryBudget::Exceeded&) {}

void Player::trace(const std::string& line) const {
    if (services_.trace) services_.trace->trace(line);
}

void Player::queueActions(MovieClip& target, const std::vector<uint8_t>& code) {
    QueuedAction a;
    a.target = target.weak_from_this();
    a.code = std::shared_ptr<const std::vector<uint8_t>>(movie_, &code);
    actions_.push_back(std::move(a));
}

void Player::queueInitActions(uint16_t spriteId, const std::vector<uint8_t>& code) {
    if (!root_ || !initActionsRun_.insert(spriteId).second) return;
    QueuedAction a;
    a.target = root_->weak_from_this();
    a.code = std::shared_ptr<const std::vector<uint8_t>>(movie_, &code);
    initActions_.push_back(std::move(a));
}

void Player::queueEvent(DisplayObject& target, uint32_t flag, const char* method) {
    if (!machine_) return;  // a movie without scripts has no handlers to run
    QueuedAction a;
    a.kind = QueuedAction::Kind::Event;
    a.target = target.weak_from_this();
    a.flag = flag;
    a.method = method;
    if (target.removed()) a.keep = target.shared_from_this();
    actions_.push_back(std::move(a));
}

void Player::queueConstruct(DisplayObject& target) {
    if (target.type() != DisplayObject::Type::MovieClip) return;
    QueuedAction init;
    init.kind = QueuedAction::Kind::Event;
    init.target = target.weak_from_this();
    init.flag = kEventInitialize;
    initializes_.push_back(std::move(init));
    QueuedAction a;
    a.kind = QueuedAction::Kind::Construct;
    a.target = target.weak_from_this();
    constructs_.push_back(std::move(a));
}

void Player::runQueued(QueuedAction& a) {
    std::shared_ptr<DisplayObject> target = a.keep ? a.keep : a.target.lock();
    if (!target || !machine_) return;
    if (target->removed() && !a.keep) return;
    switch (a.kind) {
    case QueuedAction::Kind::Code: machine_->runCode(*target, a.code); break;
    case QueuedAction::Kind::Event: machine_->runEvent(*target, a.flag, a.method, a.keyPress); break;
    case QueuedAction::Kind::Construct: machine_->construct(*target); break;
    }
}

void Player::runActionQueue() {
    // Actions may queue more (gotos); a movie that keeps doing so is cut off by the script
    // budget, and the queue is bounded here as well so a tick always ends.
    size_t ran = 0;
    const size_t limit = 100000;
    // Init actions first (they register classes), then the initialize events of every placed
    // clip, then each clip's construct events and constructor, then frame actions.
    std::deque<QueuedAction>* queues[] = {&initActions_, &initializes_, &constructs_, &actions_};
    while (ran++ < limit) {
        auto q = std::find_if(std::begin(queues), std::end(queues), [](auto* d) { return !d->empty(); });
        if (q == std::end(queues)) break;
        QueuedAction a = std::move((*q)->front());
        (*q)->pop_front();
        runQueued(a);
    }
    for (auto* q : queues) q->clear();
}

void Player::retire(std::shared_ptr<DisplayObject> gone) {
    std::vector<std::shared_ptr<DisplayObject>> subtree;
    if (gone->type() == DisplayObject::Type::MovieClip)
        static_cast<MovieClip&>(*gone).collect(subtree);
    else
        subtree.push_back(gone);
    for (const auto& o : subtree) o->removed_ = true;
    gone->leaveParent();
    if (!gone->unloading_) queueUnload(*gone);
}

bool Player::queueUnload(DisplayObject& gone) {
    std::vector<std::shared_ptr<DisplayObject>> subtree;
    if (gone.type() == DisplayObject::Type::MovieClip)
        static_cast<MovieClip&>(gone).collect(subtree);
    else
        subtree.push_back(gone.shared_from_this());
    // Only clips with unload handlers outlive their removal, until the handlers ran; the rest go
    // now, so that scripts see them as removed at once.
    if (!machine_) return false;
    bool queued = false;
    for (const auto& o : subtree) {
        if (o->type() != DisplayObject::Type::MovieClip) continue;
        if (!o->handlesClipEvent(kEventUnload) && !machine_->hasMethod(*o, "onUnload")) continue;
        QueuedAction a;
        a.kind = QueuedAction::Kind::Event;
        a.target = o;
        a.keep = o;
        a.keepRoot = gone.shared_from_this();
        a.flag = kEventUnload;
        a.method = "onUnload";
        actions_.push_back(std::move(a));
        queued = true;
    }
    return queued;
}

std::string Player::exportName(uint16_t characterId) const {
    auto it = exportNames_.find(characterId);
    return it == exportNames_.end() ? std::string() : it->second;
}

std::optional<uint16_t> Player::exportedCharacter(const std::string& name) const {
    if (!movie_) return std::nullopt;
    for (const auto& [exported, id] : movie_->exports) {
        if (exported.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(exported[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return id;
    }
    return std::nullopt;
}

// ---- input --------------------------------------------------------------------------------

std::shared_ptr<DisplayObject> Player::instantiate(uint16_t characterId, const DisplayObject& parent,
                                                   Origin origin) {
    if (!movie_) return nullptr;
    auto it = movie_->dictionary.find(characterId);
    if (it == movie_->dictionary.end()) return nullptr;
    const std::shared_ptr<const swf::Character>& def = it->second;
    const bool sprite = def->kind == swf::Character::Kind::Sprite,
               button = def->kind == swf::Character::Kind::Button,
               field = def->kind == swf::Character::Kind::EditText;
    if (!sprite && !button && !field && !Graphic::canShow(*def)) return nullptr;
    if (!admit(parent, origin)) return nullptr;
    if (sprite) {
        auto definition = std::static_pointer_cast<const swf::Sprite>(def);
        const swf::Timeline* timeline = &definition->timeline;
        return charged(std::make_shared<MovieClip>(*this, characterId, std::move(definition), timeline),
                       sizeof(MovieClip));
    }
    if (button)
        return charged(std::make_shared<Button>(*this, std::static_pointer_cast<const swf::Button>(def)),
                       sizeof(Button));
    if (field)
        return charged(
            std::make_shared<TextFieldObject>(*this, std::static_pointer_cast<const swf::EditText>(def)),
            sizeof(TextFieldObject));
    return charged(std::make_shared<Graphic>(*this, def), sizeof(Graphic));
}

std::shared_ptr<MovieClip> Player::newEmptyClip(const DisplayObject& parent) {
    if (!admit(parent, Origin::Script)) return nullptr;
    return std::static_pointer_cast<MovieClip>(
        charged(std::make_shared<MovieClip>(*this, 0, nullptr, nullptr), sizeof(MovieClip)));
}

std::shared_ptr<DisplayObject> Player::newTextField(const DisplayObject& parent, const avm1::Rect& box) {
    if (!admit(parent, Origin::Script)) return nullptr;
    return charged(std::make_shared<TextFieldObject>(*this, box), sizeof(TextFieldObject));
}

bool Player::admit(const DisplayObject& parent, Origin origin) {
    if (parent.nesting_ >= kMaxNesting) {
        refuse(Refusal::Nesting);
        return false;
    }
    if (origin == Origin::Timeline) {
        if (madeInFrame_ >= kMaxPerFrame) {
            refuse(Refusal::Frame);
            return false;
        }
        if (madeInPass_ >= kMaxPerPass) {
            refuse(Refusal::Pass);
            return false;
        }
        ++madeInPass_;
        ++madeInFrame_;
    }
    return true;
}

std::shared_ptr<DisplayObject> Player::charged(std::shared_ptr<DisplayObject> made, size_t bytes) {
    // The object, its control block and its entries in its parent's lists.
    constexpr size_t kListEntries = 160;
    if (!made->memory_.tryResize(bytes + kListEntries)) {
        refuse(Refusal::Memory);
        return nullptr;
    }
    bind(*made);
    return made;
}

void Player::bind(DisplayObject& made) {
    if (machine_) made.binding_ = machine_->onCreate(made);
}

void Player::refuse(Refusal why) {
    const unsigned bit = 1u << static_cast<unsigned>(why);
    if (refusalsTold_ & bit) return;
    refusalsTold_ |= bit;
    switch (why) {
    case Refusal::Nesting:
        trace("Warning: display objects nest at most " + std::to_string(kMaxNesting) +
              " deep; deeper ones are not made");
        break;
    case Refusal::Pass:
        trace("Warning: one placement made " + std::to_string(kMaxPerPass) +
              " display objects; the rest are not made");
        break;
    case Refusal::Frame:
        trace("Warning: a frame's placements made " + std::to_string(kMaxPerFrame) +
              " display objects; the rest are not made");
        break;
    case Refusal::Memory:
        trace("Warning: the movie's memory budget is spent; display objects are not made");
        break;
    }
}

Player::PlacementPass::PlacementPass(Player& player) : player_(player) {
    if (player_.passDepth_++ == 0) player_.madeInPass_ = 0;
}

Player::PlacementPass::~PlacementPass() { --player_.passDepth_; }

void Player::queueCode(DisplayObject& target, std::shared_ptr<const std::vector<uint8_t>> code) {
    QueuedAction a;
    a.target = target.weak_from_this();
    a.code = std::move(code);
    actions_.push_back(std::move(a));
}

void Player::Tracked::set(DisplayObject* o) {
    object = o ? o->weak_from_this() : std::weak_ptr<DisplayObject>();
    DisplayObject* p = o ? o->parentObject() : nullptr;
    parent = p ? p->weak_from_this() : std::weak_ptr<DisplayObject>();
    depth = o ? o->timelineDepth() : 0;
    characterId = o ? o->characterId() : 0;
}

std::shared_ptr<DisplayObject> Player::Tracked::lock() const {
    std::shared_ptr<DisplayObject> o = object.lock();
    if (o && !o->removed()) return o;
    std::shared_ptr<DisplayObject> p = parent.lock();
    if (!p || p->removed() || p->type() != DisplayObject::Type::MovieClip || !characterId) return o;
    DisplayObject* again = static_cast<MovieClip&>(*p).childAt(depth);
    if (again && again->characterId() == characterId) return again->shared_from_this();
    return o;
}

DisplayObject* Player::buttonUnderMouse() const {
    if (!root_ || !machine_) return nullptr;
    std::vector<std::shared_ptr<DisplayObject>> all;
    root_->collect(all);
    const double tx = mouseX_ * swf::kTwipsPerPixel, ty = mouseY_ * swf::kTwipsPerPixel;
    static const char* const handlers[] = {"onPress",   "onRelease",  "onReleaseOutside", "onRollOver",
                                           "onRollOut", "onDragOver", "onDragOut"};
    const uint32_t buttonEvents = kEventPress | kEventRelease | kEventReleaseOutside | kEventRollOver |
                                  kEventRollOut | kEventDragOver | kEventDragOut;
    // The topmost object that acts as a button: later in the list is drawn later.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        DisplayObject& o = **it;
        bool button = false;
        if (o.type() == DisplayObject::Type::Button) {
            button = machine_->enabled(o);
        } else if (o.type() == DisplayObject::Type::MovieClip && &o != root_.get() && machine_->enabled(o)) {
            // (a level's root never acts as a button, whatever handlers it has)
            button = o.handlesClipEvent(buttonEvents);
            for (const char* h : handlers) button = button || machine_->hasMethod(o, h);
        }
        if (!button) continue;
        swf::Matrix inverse;
        if (!o.worldMatrix().invert(inverse)) continue;
        double lx = inverse.a * tx + inverse.c * ty + inverse.tx;
        double ly = inverse.b * tx + inverse.d * ty + inverse.ty;
        bool shown = true;
        for (const DisplayObject* p = &o; p && shown; p = p->parentObject()) shown = p->visible();
        if (shown && o.hitTestLocal(lx, ly)) return &o;
    }
    return nullptr;
}

void Player::buttonEvent(DisplayObject& target, uint16_t condition, uint32_t clipFlag, const char* method,
                         int look) {
    if (target.type() == DisplayObject::Type::Button) {
        auto& button = static_cast<Button&>(target);
        if (look >= 0) button.setState(static_cast<Button::State>(look));
        if (MovieClip* timeline = button.parentClip())
            for (const swf::ButtonAction& a : button.definition().actions)
                if (a.conditions & condition) queueCode(*timeline, button.code(a));
        queueEvent(button, 0, method);
    } else {
        queueEvent(target, clipFlag, method);
    }
}

bool Player::tracksAsMenu(DisplayObject& target) const {
    if (target.type() == DisplayObject::Type::Button) return static_cast<Button&>(target).trackAsMenu();
    return target.type() == DisplayObject::Type::MovieClip && static_cast<MovieClip&>(target).trackAsMenu();
}

void Player::sendMouseEvent(uint32_t flag, const char* method) {
    if (!root_ || !machine_) return;
    std::vector<std::shared_ptr<DisplayObject>> all;
    root_->collect(all);
    for (const auto& o : all)
        if (o->type() == DisplayObject::Type::MovieClip) queueEvent(*o, flag, method);
    runActionQueue();
    machine_->broadcast("Mouse", method);
}

namespace {
constexpr int kUp = static_cast<int>(Button::State::Up), kOver = static_cast<int>(Button::State::Over),
              kDown = static_cast<int>(Button::State::Down);
}  // namespace

void Player::mouseMove(int x, int y) try {
    Entry entry(*this);
    swf::Matrix inverse;
    if (!stageToViewport().invert(inverse)) return;
    double sx = inverse.a * x + inverse.c * y + inverse.tx, sy = inverse.b * x + inverse.d * y + inverse.ty;
    mouseX_ = sx / swf::kTwipsPerPixel;
    mouseY_ = sy / swf::kTwipsPerPixel;
    if (!root_ || !machine_) return;
    followDrag();
    sendMouseEvent(kEventMouseMove, "onMouseMove");
    std::shared_ptr<DisplayObject> before = hovered_.lock();
    DisplayObject* now = buttonUnderMouse();
    if (now == before.get()) return;
    std::shared_ptr<DisplayObject> pressed = pressed_.lock();
    if (before && !before->removed()) {
        if (pressed == before)
            buttonEvent(*before, swf::ButtonAction::OverDownToOutDown, kEventDragOut, "onDragOut", kOver);
        else if (!pressed)
            buttonEvent(*before, swf::ButtonAction::OverUpToIdle, kEventRollOut, "onRollOut", kUp);
    }
    if (now) {
        if (pressed.get() == now) {
            buttonEvent(*now, swf::ButtonAction::OutDownToOverDown, kEventDragOver, "onDragOver", kDown);
        } else if (!mouseDown_) {
            buttonEvent(*now, swf::ButtonAction::IdleToOverUp, kEventRollOver, "onRollOver", kOver);
        } else if (tracksAsMenu(*now)) {
            // A menu item takes over a press that began elsewhere.
            buttonEvent(*now, swf::ButtonAction::IdleToOverDown, kEventDragOver, "onDragOver", kDown);
            pressed_.set(now);
        }
    }
    hovered_.set(now);
    runActionQueue();
} catch (const budget::MemoryBudget::Exceeded&) {}

void Player::mouseButton(bool down) try {
    Entry entry(*this);
    if (down == mouseDown_) return;
    mouseDown_ = down;
    // The left button is key code 1 to Key.isDown and Key.isToggled.
    if (down) {
        keysDown_.insert(1);
        if (!keysToggled_.erase(1)) keysToggled_.insert(1);
    } else {
        keysDown_.erase(1);
    }
    if (!root_ || !machine_) return;
    sendMouseEvent(down ? kEventMouseDown : kEventMouseUp, down ? "onMouseDown" : "onMouseUp");
    if (down) {
        focusTextFieldUnderMouse();
        DisplayObject* target = buttonUnderMouse();
        hovered_.set(target);
        pressed_ = hovered_;
        if (target) buttonEvent(*target, swf::ButtonAction::OverUpToOverDown, kEventPress, "onPress", kDown);
    } else if (std::shared_ptr<DisplayObject> pressed = pressed_.lock()) {
        pressed_.reset();
        if (!pressed->removed()) {
            DisplayObject* over = buttonUnderMouse();
            if (over == pressed.get()) {
                buttonEvent(*pressed, swf::ButtonAction::OverDownToOverUp, kEventRelease, "onRelease", kOver);
            } else {
                buttonEvent(*pressed, swf::ButtonAction::OutDownToIdle, kEventReleaseOutside,
                            "onReleaseOutside", kUp);
                if (over)
                    buttonEvent(*over, swf::ButtonAction::IdleToOverUp, kEventRollOver, "onRollOver", kOver);
                hovered_.set(over);
            }
        }
    }
    runActionQueue();
} catch (const budget::MemoryBudget::Exceeded&) {}

namespace {

// The character a key gives without modifiers other than shift (what Key.getAscii reports).
int asciiOf(int vk, bool shift) {
    if (vk >= 'A' && vk <= 'Z') return shift ? vk : vk + 32;
    if (vk >= '0' && vk <= '9') {
        static const char shifted[] = ")!@#$%^&*(";
        return shift ? shifted[vk - '0'] : vk;
    }
    if (vk >= 0x60 && vk <= 0x69) return '0' + (vk - 0x60);
    switch (vk) {
    case 0x20: return ' ';
    case 0x0D: return 13;
    case 0x08: return 8;
    case 0x09: return 9;
    case 0x1B: return 27;
    case 0x2E: return 127;
    case 0xBA: return shift ? ':' : ';';
    case 0xBB: return shift ? '+' : '=';
    case 0xBC: return shift ? '<' : ',';
    case 0xBD: return shift ? '_' : '-';
    case 0xBE: return shift ? '>' : '.';
    case 0xBF: return shift ? '?' : '/';
    case 0xC0: return shift ? '~' : '`';
    case 0xDB: return shift ? '{' : '[';
    case 0xDC: return shift ? '|' : '\\';
    case 0xDD: return shift ? '}' : ']';
    case 0xDE: return shift ? '"' : '\'';
    default: return 0;
    }
}

// The code of on(keyPress "...") for a key: special keys have small numbers, others their character.
int keyPressCode(int vk, int ascii) {
    switch (vk) {
    case 0x25: return 1;   // left
    case 0x27: return 2;   // right
    case 0x24: return 3;   // home
    case 0x23: return 4;   // end
    case 0x2D: return 5;   // insert
    case 0x2E: return 6;   // delete
    case 0x08: return 8;   // backspace
    case 0x0D: return 13;  // enter
    case 0x26: return 14;  // up
    case 0x28: return 15;  // down
    case 0x21: return 16;  // page up
    case 0x22: return 17;  // page down
    case 0x09: return 18;  // tab
    case 0x1B: return 19;  // escape
    default: return ascii;
    }
}

}  // namespace

void Player::sendKeyEvent(uint32_t flag, const char* method, int pressCode) {
    if (!root_ || !machine_) return;
    std::vector<std::shared_ptr<DisplayObject>> all;
    root_->collect(all);
    // The focused button hears its own key events first.
    if (DisplayObject* focused = focus(); focused && focused->type() == DisplayObject::Type::Button)
        queueEvent(*focused, 0, method);
    // Only the first button with an on(keyPress) for the key takes it.
    bool pressTaken = false;
    for (const auto& o : all) {
        if (o->type() == DisplayObject::Type::Button && pressCode && !pressTaken) {
            auto& button = static_cast<Button&>(*o);
            if (MovieClip* timeline = button.parentClip())
                for (const swf::ButtonAction& a : button.definition().actions)
                    if (a.keyCode == pressCode) {
                        queueCode(*timeline, button.code(a));
                        pressTaken = true;
                    }
        }
        if (o->type() != DisplayObject::Type::MovieClip) continue;
        queueEvent(*o, flag, method);
        if (pressCode && o->handlesClipEvent(kEventKeyPress)) {
            QueuedAction a;
            a.kind = QueuedAction::Kind::Event;
            a.target = o;
            a.flag = kEventKeyPress;
            a.keyPress = pressCode;
            actions_.push_back(std::move(a));
        }
    }
    runActionQueue();
    machine_->broadcast("Key", method);
    runActionQueue();
}

void Player::focusTextFieldUnderMouse() {
    std::shared_ptr<DisplayObject> before = focus_.lock();
    std::shared_ptr<DisplayObject> now;
    std::vector<std::shared_ptr<DisplayObject>> all;
    root_->collect(all);
    const double tx = mouseX_ * swf::kTwipsPerPixel, ty = mouseY_ * swf::kTwipsPerPixel;
    for (auto it = all.rbegin(); it != all.rend() && !now; ++it) {
        if ((*it)->type() != DisplayObject::Type::TextField) continue;
        auto& field = static_cast<TextFieldObject&>(**it);
        if (!field.field().editable() && !field.field().selectable()) continue;
        swf::Matrix inverse;
        if (field.worldMatrix().invert(inverse) &&
            field.hitTestLocal(inverse.a * tx + inverse.c * ty + inverse.tx,
                               inverse.b * tx + inverse.d * ty + inverse.ty))
            now = *it;
    }
    changeFocus(now.get());
}

void Player::changeFocus(DisplayObject* now) {
    std::shared_ptr<DisplayObject> before = focus_.lock();
    if (before.get() == now) return;
    if (before && before->type() == DisplayObject::Type::TextField)
        static_cast<TextFieldObject&>(*before).setFocused(false);
    if (now && now->type() == DisplayObject::Type::TextField)
        static_cast<TextFieldObject&>(*now).setFocused(true);
    focus_ = now ? now->weak_from_this() : std::weak_ptr<DisplayObject>();
}

DisplayObject* Player::focus() const {
    std::shared_ptr<DisplayObject> f = focus_.lock();
    return f && !f->removed() ? f.get() : nullptr;
}

bool Player::setFocus(DisplayObject* object) {
    if (object && (object->removed() || object->type() == DisplayObject::Type::Graphic)) return false;
    changeFocus(object);
    return true;
}

void Player::tabFocus(bool backwards) {
    std::vector<std::shared_ptr<DisplayObject>> all;
    root_->collect(all);
    struct Stop {
        int32_t top, left;  // twips
        DisplayObject* object;
    };
    std::vector<Stop> stops;
    for (const auto& o : all) {
        bool takes = false;
        if (o->type() == DisplayObject::Type::Button)
            takes = machine_->enabled(*o);
        else if (o->type() == DisplayObject::Type::TextField)
            takes = static_cast<TextFieldObject&>(*o).field().editable();
        for (const DisplayObject* p = o.get(); p && takes; p = p->parentObject()) takes = p->visible();
        std::optional<swf::Rect> box = takes ? o->boundsThrough(o->worldMatrix()) : std::nullopt;
        if (box) stops.push_back({box->yMin, box->xMin, o.get()});
    }
    if (stops.empty()) return;
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    DisplayObject* current = focus();
    size_t at = stops.size();
    for (size_t i = 0; i < stops.size(); ++i)
        if (stops[i].object == current) at = i;
    size_t next;
    if (at == stops.size())
        next = backwards ? stops.size() - 1 : 0;
    else
        next = backwards ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
    changeFocus(stops[next].object);
}

TextFieldObject* Player::focusedTextField() const {
    DisplayObject* f = focus();
    return f && f->type() == DisplayObject::Type::TextField ? static_cast<TextFieldObject*>(f) : nullptr;
}

void Player::keyDown(int vk) try {
    Entry entry(*this);
    if (TextFieldObject* field = focusedTextField()) {
        static const std::pair<int, text::TextField::Key> editing[] = {
            {0x08, text::TextField::Key::Backspace}, {0x2E, text::TextField::Key::Delete},
            {0x25, text::TextField::Key::Left},      {0x27, text::TextField::Key::Right},
            {0x24, text::TextField::Key::Home},      {0x23, text::TextField::Key::End},
            {0x0D, text::TextField::Key::Enter}};
        for (const auto& [key, edit] : editing)
            if (key == vk) field->pressKey(edit);
    }
    if (!keysToggled_.erase(vk)) keysToggled_.insert(vk);  // every press toggles
    keysDown_.insert(vk);
    lastKey_ = vk;
    lastAscii_ = asciiOf(vk, keysDown_.count(0x10) != 0);
    sendKeyEvent(kEventKeyDown, "onKeyDown", keyPressCode(vk, lastAscii_));
    if (vk == 0x09 && root_ && machine_) tabFocus(keysDown_.count(0x10) != 0);
} catch (const budget::MemoryBudget::Exceeded&) {}

void Player::keyUp(int vk) try {
    Entry entry(*this);
    keysDown_.erase(vk);
    lastKey_ = vk;
    lastAscii_ = asciiOf(vk, keysDown_.count(0x10) != 0);
    sendKeyEvent(kEventKeyUp, "onKeyUp", 0);
} catch (const budget::MemoryBudget::Exceeded&) {}

void Player::character(uint32_t codePoint) try {
    Entry entry(*this);
    TextFieldObject* field = focusedTextField();
    // Control characters arrive as keys (keyDown); only printable ones are typed.
    if (!field || codePoint < 0x20 || codePoint == 0x7F || codePoint > 0x10FFFF) return;
    std::string utf8;
    if (codePoint < 0x80) {
        utf8 += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        utf8 += static_cast<char>(0xC0 | (codePoint >> 6));
        utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (codePoint >> 12));
        utf8 += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        utf8 += static_cast<char>(0xF0 | (codePoint >> 18));
        utf8 += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    field->typeText(utf8);
    runActionQueue();
} catch (const budget::MemoryBudget::Exceeded&) {}

void Player::startDrag(DisplayObject& clip, bool lockCenter, const double* constraint) {
    drag_ = Drag{};
    drag_.clip = clip.weak_from_this();
    MovieClip* parent = clip.parentClip();
    avm1::Point mouse{mouseX_, mouseY_};
    if (parent) mouse = parent->globalToLocal(mouse);
    if (!lockCenter) {
        drag_.offsetX = clip.matrix().tx / swf::kTwipsPerPixel - mouse.x;
        drag_.offsetY = clip.matrix().ty / swf::kTwipsPerPixel - mouse.y;
    }
    if (constraint) {
        drag_.constrained = true;
        drag_.left = std::min(constraint[0], constraint[2]);
        drag_.right = std::max(constraint[0], constraint[2]);
        drag_.top = std::min(constraint[1], constraint[3]);
        drag_.bottom = std::max(constraint[1], constraint[3]);
    }
    followDrag();
}

void Player::followDrag() {
    std::shared_ptr<DisplayObject> clip = drag_.clip.lock();
    if (!clip || clip->removed()) return;
    avm1::Point mouse{mouseX_, mouseY_};
    if (MovieClip* parent = clip->parentClip()) mouse = parent->globalToLocal(mouse);
    double x = mouse.x + drag_.offsetX, y = mouse.y + drag_.offsetY;
    if (drag_.constrained) {
        x = std::clamp(x, drag_.left, drag_.right);
        y = std::clamp(y, drag_.top, drag_.bottom);
    }
    clip->setProp(avm1::DisplayProp::X, x);
    clip->setProp(avm1::DisplayProp::Y, y);
}

DisplayObject* Player::dropTarget(const DisplayObject* dragged) const {
    if (!root_) return nullptr;
    std::vector<std::shared_ptr<DisplayObject>> all;
    root_->collect(all);
    const double tx = mouseX_ * swf::kTwipsPerPixel, ty = mouseY_ * swf::kTwipsPerPixel;
    // The topmost thing drawn under the mouse decides: the clip it belongs to is the target.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        DisplayObject& o = **it;
        if (o.type() != DisplayObject::Type::Graphic && o.type() != DisplayObject::Type::TextField) continue;
        bool inside = false, shown = true;
        for (const DisplayObject* p = &o; p && !inside; p = p->parentObject()) {
            inside = p == dragged;
            shown = shown && p->visible();
        }
        if (inside || !shown || o.clipDepth() > 0) continue;
        swf::Matrix inverse;
        if (!o.worldMatrix().invert(inverse)) continue;
        if (!o.hitTestLocal(inverse.a * tx + inverse.c * ty + inverse.tx,
                            inverse.b * tx + inverse.d * ty + inverse.ty))
            continue;
        MovieClip* owner = o.parentClip();
        return owner == root_.get() ? nullptr : owner;
    }
    return nullptr;
}

bool Player::setVariable(const std::string& path, const std::string& value) try {
    Entry entry(*this);
    return machine_ && machine_->setVariable(path, value);
} catch (const budget::MemoryBudget::Exceeded&) {
    return false;
}

bool Player::callFunction(const std::string& request, std::string& reply) try {
    Entry entry(*this);
    return machine_ && machine_->callFunction(request, reply);
} catch (const budget::MemoryBudget::Exceeded&) {
    return false;
}

}  // namespace core
