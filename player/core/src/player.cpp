#include "core/player.h"

#include <algorithm>
#include <cctype>
#include <variant>

#include "core/button.h"
#include "core/frame_clock.h"
#include "core/text_object.h"
#include "render/canvas.h"
#include "script_engine.h"
#include "swf/tags.h"
#include "text/utf8.h"

namespace core {

// Movie code and movie data run only through the entry points, each with the player's budget
// current (an Entry) and within a try whose handler gives the entry point's default answer:
// memory the movie runs out of anywhere stops its scripts, with the line saying so, and never
// escapes to the application.
Player::Entry::Entry(const Player& p) : player(p), scope(&p.budget_) {}

Player::Entry::~Entry() {
    if (player.budget_.exceeded() && player.machine_) player.machine_->stopForMemory();
}

Player::Player(Services services)
    : services_(std::move(services)),
      stage_(*this),
      objects_(*this),
      actions_(*this),
      input_(*this),
      loader_(*this) {}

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
    // Scripts refer to display objects: the interpreter goes first, and what it asked for with it.
    loader_.clear();
    actions_.clear();
    scripts_ = nullptr;
    machine_.reset();
    root_.reset();
    input_.reset();
    objects_.reset();
    shapes_.clear();
    unsupportedTold_.clear();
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

namespace {

// The tags this player reads past, and what the movie loses by it.
struct UnsupportedTag {
    uint16_t code;
    const char* loss;
};
constexpr UnsupportedTag kUnsupportedTags[] = {
    {swf::kDefineSound, "its sounds are silent"},
    {swf::kStartSound, "its sounds are silent"},
    {swf::kDefineButtonSound, "its button sounds are silent"},
    {swf::kSoundStreamHead, "its stream sound is silent"},
    {swf::kSoundStreamHead2, "its stream sound is silent"},
    {swf::kDefineVideoStream, "its video is not shown"},
};

void collectTags(const swf::Timeline& timeline, std::set<uint16_t>& codes) {
    for (const swf::Frame& frame : timeline.frames)
        for (const swf::ControlTag& tag : frame.tags)
            if (const auto* raw = std::get_if<swf::RawTag>(&tag)) codes.insert(raw->code);
}

// Says once for each tag of kUnsupportedTags that the movie holds.
void tellUnsupportedTags(const Player& player, const swf::Movie& movie) {
    std::set<uint16_t> codes;
    collectTags(movie.timeline, codes);
    for (const auto& [id, character] : movie.dictionary) {
        if (const auto* sprite = dynamic_cast<const swf::Sprite*>(character.get()))
            collectTags(sprite->timeline, codes);
        else if (const auto* raw = dynamic_cast<const swf::RawCharacter*>(character.get()))
            codes.insert(raw->tagCode);
    }
    for (const swf::RawTag& tag : movie.otherTags) codes.insert(tag.code);
    for (const UnsupportedTag& t : kUnsupportedTags)
        if (codes.count(t.code))
            player.unsupported(std::string("tag ") + swf::tagName(t.code) + " (" + std::to_string(t.code) +
                               "): this player has no sound or video, " + t.loss);
}

}  // namespace

void Player::start(std::shared_ptr<const swf::Movie> movie) {
    movie_ = std::move(movie);
    url_ = nextUrl_;
    for (const std::string& w : movie_->warnings) trace(w);
    objects_.start(*movie_);
    tellUnsupportedTags(*this, *movie_);
    if (const MachineFactory& make = chooseMachine(services_.machines, *movie_))
        machine_ = make(*this, *movie_);
    else if (movie_->isActionScript3())
        unsupported("ActionScript 3 (FileAttributes, SWF " + std::to_string(movie_->header.version) +
                    "): this player has no ActionScript 3 machine yet, the movie's scripts do not run");
    scripts_ = dynamic_cast<ScriptEngine*>(machine_.get());
    root_ = std::make_shared<MovieClip>(*this, 0, movie_, &movie_->timeline);
    objects_.bind(*root_);
    root_->setInstanceName("");
    // FlashVars are there before the first frame's actions run.
    size_t start = 0;
    while (start < flashVars_.size()) {
        size_t end = flashVars_.find('&', start);
        if (end == std::string::npos) end = flashVars_.size();
        std::string pair = flashVars_.substr(start, end - start);
        size_t eq = pair.find('=');
        if (eq != std::string::npos && eq > 0 && machine_)
            machine_->setVariable(Loader::decodePercent(pair.substr(0, eq), true),
                                  Loader::decodePercent(pair.substr(eq + 1), true));
        start = end + 1;
    }
    tick();
    pictureChanged_ = true;
}

double Player::frameRate() const { return movie_ ? movie_->header.frameRate : 0; }

void Player::tick() try {
    Entry entry(*this);
    if (!root_) return;
    std::shared_ptr<MovieClip> root = root_;
    ++tickNumber_;
    objects_.beginFrame();
    if (machine_) machine_->beginFrame();
    root->advanceFrame();
    actions_.run();
    // Intervals and timeouts fall due after the frame, as in the desktop player.
    if (machine_) machine_->endFrame(1000.0 / FrameClock::sanitizeRate(frameRate()));
    actions_.run();
    // Files asked for by now arrive after the frame, before the next one.
    loader_.serve();
    actions_.run();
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

void Player::unsupported(const std::string& what) const {
    // The texts carry what the movie asked for (a URL of megabytes, another one each call), and
    // every one told is kept for the movie's life: each is cut short, and only so many are told.
    constexpr size_t kMaxChars = 300, kMaxTexts = 100;
    if (!services_.trace || unsupportedTold_.size() > kMaxTexts) return;
    std::string text = what;
    if (text.size() > kMaxChars) {
        text = text::toUtf8(text::fromUtf8(what, kMaxChars));
        if (text.size() < what.size()) text += "...";
    }
    if (unsupportedTold_.size() == kMaxTexts)
        text = "more that this player leaves undone; nothing more is told for this movie";
    if (unsupportedTold_.insert(text).second) services_.trace->unsupported(text);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): a copy, as leaveParent drops the parent's
void Player::retire(std::shared_ptr<DisplayObject> gone) {
    std::vector<std::shared_ptr<DisplayObject>> subtree;
    if (gone->type() == DisplayObject::Type::MovieClip)
        static_cast<MovieClip&>(*gone).collect(subtree);
    else
        subtree.push_back(gone);
    for (const auto& o : subtree) o->removed_ = true;
    gone->leaveParent();
    if (!gone->unloading_) actions_.queueUnload(*gone);
}

// ---- input --------------------------------------------------------------------------------

void Player::mouseMove(int x, int y) {
    entered([&] { input_.mouseMove(x, y); });
}
void Player::mouseButton(bool down) {
    entered([&] { input_.mouseButton(down); });
}
void Player::keyDown(int virtualKey) {
    entered([&] { input_.keyDown(virtualKey); });
}
void Player::keyUp(int virtualKey) {
    entered([&] { input_.keyUp(virtualKey); });
}
void Player::character(uint32_t codePoint) {
    entered([&] { input_.character(codePoint); });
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
