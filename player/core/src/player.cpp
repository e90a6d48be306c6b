#include "core/player.h"

#include <algorithm>

#include "render/canvas.h"
#include "script_engine.h"

namespace core {

Player::Player(Services services) : services_(services) {}

Player::~Player() {
    // Scripts refer to display objects: the interpreter goes first.
    actions_.clear();
    initActions_.clear();
    scripts_.reset();
    root_.reset();
}

bool Player::load(const uint8_t* data, size_t size, std::string* error) {
    std::string message;
    std::shared_ptr<const swf::Movie> movie = swf::loadMovie(data, size, &message);
    if (!movie) {
        if (error) *error = message.empty() ? "not a movie" : message;
        return false;
    }
    return load(std::move(movie));
}

bool Player::load(std::shared_ptr<const swf::Movie> movie) {
    if (!movie) return false;
    actions_.clear();
    initActions_.clear();
    initActionsRun_.clear();
    scripts_.reset();
    root_.reset();
    movie_ = std::move(movie);
    scripts_ = std::make_unique<ScriptEngine>(*this);
    root_ = std::make_shared<MovieClip>(*this, 0, movie_, &movie_->timeline);
    root_->setName("");
    // FlashVars are there before the first frame's actions run.
    size_t start = 0;
    while (start < flashVars_.size()) {
        size_t end = flashVars_.find('&', start);
        if (end == std::string::npos) end = flashVars_.size();
        std::string pair = flashVars_.substr(start, end - start);
        size_t eq = pair.find('=');
        if (eq != std::string::npos && eq > 0)
            scripts_->setVariable(urlDecode(pair.substr(0, eq)), urlDecode(pair.substr(eq + 1)));
        start = end + 1;
    }
    tick();
    pictureChanged_ = true;
    return true;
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

void Player::tick() {
    if (!root_) return;
    std::shared_ptr<MovieClip> root = root_;
    root->advanceFrame();
    runActionQueue();
}

void Player::play() {
    if (root_) root_->play();
}

void Player::stop() {
    if (root_) root_->stop();
}

bool Player::playing() const { return root_ && root_->playing(); }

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
    if (stageW <= 0 || stageH <= 0) return swf::Matrix::scale(1 / swf::kTwipsPerPixel, 1 / swf::kTwipsPerPixel);
    double w = width > 0 ? width : stageW;
    double h = height > 0 ? height : stageH;
    double scale = std::min(w / stageW, h / stageH);
    double px = scale / swf::kTwipsPerPixel;
    double tx = (w - stageW * scale) / 2 - stage.xMin * px;
    double ty = (h - stageH * scale) / 2 - stage.yMin * px;
    return swf::Matrix{px, 0, 0, px, tx, ty};
}

swf::Rgba Player::backgroundColor() const {
    if (movie_ && movie_->backgroundColor) return *movie_->backgroundColor;
    return swf::Rgba{255, 255, 255, 255};
}

void Player::render(render::Canvas& canvas, bool paintBackground,
                    const swf::Matrix& stageToDevice) const {
    canvas.setStageTransform(stageToDevice);
    if (paintBackground) canvas.fill(backgroundColor());
    if (root_ && root_->visible()) root_->draw(canvas, root_->matrix(), root_->colorTransform());
    canvas.finish();
}

void Player::trace(const std::string& line) const {
    if (services_.trace) services_.trace->trace(line);
}

void Player::queueActions(MovieClip& target, const std::vector<uint8_t>& code) {
    actions_.push_back({target.weak_from_this(), std::shared_ptr<const std::vector<uint8_t>>(movie_, &code)});
}

void Player::queueInitActions(uint16_t spriteId, const std::vector<uint8_t>& code) {
    if (!root_ || !initActionsRun_.insert(spriteId).second) return;
    initActions_.push_back({root_->weak_from_this(), std::shared_ptr<const std::vector<uint8_t>>(movie_, &code)});
}

void Player::runActionQueue() {
    // Actions may queue more (gotos); a movie that keeps doing so is cut off by the script
    // budget, and the queue is bounded here as well so a tick always ends.
    size_t ran = 0;
    const size_t limit = 100000;
    while ((!initActions_.empty() || !actions_.empty()) && ran++ < limit) {
        std::deque<QueuedAction>& q = !initActions_.empty() ? initActions_ : actions_;
        QueuedAction a = std::move(q.front());
        q.pop_front();
        std::shared_ptr<DisplayObject> target = a.target.lock();
        if (!target || target->removed() || !scripts_) continue;
        scripts_->runActions(*target, a.code);
    }
    initActions_.clear();
    actions_.clear();
}

void Player::mouseMove(int, int) {}
void Player::mouseButton(bool) {}
void Player::keyDown(int) {}
void Player::keyUp(int) {}
void Player::character(uint32_t) {}

bool Player::setVariable(const std::string& path, const std::string& value) {
    return scripts_ && scripts_->setVariable(path, value);
}

bool Player::callFunction(const std::string& request, std::string& reply) {
    return scripts_ && scripts_->callFunction(request, reply);
}

}  // namespace core
