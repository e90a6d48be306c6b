/*
 * Carries calls both ways between the player and the ActionScript 1/2 interpreter it owns.
 * Player::start picks a factory through chooseMachine; the engine that it makes turns the core's
 * events into runs of the interpreter. The interpreter's questions about time, input, stage and
 * host are answered from player_ at the moment of the call, with plain defaults where a clock or
 * host is absent. Clips cross as avm1::Clip pointers and are cast back to DisplayObject unchecked,
 * so the interpreter must hold no other kind of clip.
 */
#include "script_engine.h"

#include "avm2_engine.h"

#include <cctype>

#include "core/display.h"
#include "core/player.h"
#include "core/text_object.h"
#include "swf/movie.h"

namespace core {

// player_ is declared before vm_ and so is already set when the interpreter receives this object
// as its host.
ScriptEngine::ScriptEngine(Player& player, uint8_t swfVersion, const avm1::Limits& limits)
    : player_(player), vm_(std::make_unique<avm1::Vm>(*this, swfVersion)) {
    vm_->setLimits(limits);  // kept within what the interpreter's stack allows
}

ScriptEngine::~ScriptEngine() = default;

// The core numbers its events as the clip action records do, as the interpreter does.
static_assert(kEventKeyUp == avm1::EvKeyUp && kEventKeyDown == avm1::EvKeyDown &&
              kEventMouseUp == avm1::EvMouseUp && kEventMouseDown == avm1::EvMouseDown &&
              kEventMouseMove == avm1::EvMouseMove && kEventUnload == avm1::EvUnload &&
              kEventEnterFrame == avm1::EvEnterFrame && kEventLoad == avm1::EvLoad &&
              kEventDragOver == avm1::EvDragOver && kEventRollOut == avm1::EvRollOut &&
              kEventRollOver == avm1::EvRollOver && kEventReleaseOutside == avm1::EvReleaseOutside &&
              kEventRelease == avm1::EvRelease && kEventPress == avm1::EvPress &&
              kEventInitialize == avm1::EvInitialize && kEventConstruct == avm1::EvConstruct &&
              kEventKeyPress == avm1::EvKeyPress && kEventDragOut == avm1::EvDragOut);

// The result refers into `machines`, which must outlive it. The factory chosen may be empty:
// Player::start tests it before the call and runs the movie without scripts if so.
const MachineFactory& chooseMachine(const Machines& machines, const swf::Movie& movie) {
    return movie.isActionScript3() ? machines.avm2 : machines.avm1;
}

Machines standardMachines() {
    Machines machines;
    machines.avm1 = [](Player& player, const swf::Movie& movie) -> std::unique_ptr<ScriptMachine> {
        avm1::Limits limits;
        // Both a missing value and a zero keep the interpreter's default: a depth of 256 sets the
        // limit to 256, a depth of 0 changes nothing.
        if (movie.maxRecursionDepth.value_or(0)) limits.recursionLimit = *movie.maxRecursionDepth;
        if (movie.scriptTimeoutSeconds.value_or(0)) limits.timeoutSeconds = *movie.scriptTimeoutSeconds;
        return std::make_unique<ScriptEngine>(player, movie.header.version, limits);
    };
    machines.avm2 = [](Player& player, const swf::Movie& movie) -> std::unique_ptr<ScriptMachine> {
        avm2::Limits limits;
        if (movie.maxRecursionDepth.value_or(0)) limits.recursionLimit = *movie.maxRecursionDepth;
        if (movie.scriptTimeoutSeconds.value_or(0)) limits.timeoutSeconds = *movie.scriptTimeoutSeconds;
        return std::make_unique<Avm2Engine>(player, limits);
    };
    return machines;
}

void ScriptEngine::runCode(DisplayObject& target, const ActionCode& code) { vm_->runActions(&target, code); }

// The target is held by reference only, so the caller must keep it alive while handlers run, even
// if one of them removes it from the display list.
void ScriptEngine::runEvent(DisplayObject& target, uint32_t flag, const char* method, int keyPressCode) {
    // Copies: a handler may replace the object's actions (or remove the object).
    std::vector<avm1::ClipAction> actions = target.clipActions();
    for (const avm1::ClipAction& a : actions) {
        // One record can serve several events: with press and release both in its mask it runs for
        // either flag.
        if (!(a.events & flag)) continue;
        if (flag == avm1::EvKeyPress && a.keyCode != keyPressCode) continue;
        if (a.code) vm_->runActions(&target, a.code);
    }
    // construct passes null here, as its second step is the registered constructor and not a
    // method.
    if (method) vm_->clipEvent(&target, method);
}

void ScriptEngine::construct(DisplayObject& target) {
    if (target.type() != DisplayObject::Type::MovieClip) return;
    runEvent(target, avm1::EvConstruct, nullptr, 0);
    // The name is empty for a character that is not exported. The factory has its names by now,
    // since Player::start fills it before it makes the machine.
    vm_->constructClip(&target, avm1::Str(player_.objects().exportName(target.characterId())));
}

bool ScriptEngine::hasMethod(DisplayObject& target, const char* method) {
    avm1::Object* o = vm_->objectFor(&target);
    // Any object held under that name counts; whether it can be called is not asked.
    return o && vm_->get(o, method).isObject();
}

bool ScriptEngine::enabled(DisplayObject& target) {
    avm1::Object* o = vm_->objectFor(&target);
    // A target with no script object reads as undefined, and so as enabled.
    avm1::Value v = o ? vm_->get(o, "enabled") : avm1::Value();
    return v.isUndefined() || vm_->toBoolean(v);
}

void ScriptEngine::broadcast(const char* source, const char* event) { vm_->broadcast(source, event); }

void ScriptEngine::frameDone() {
    // Player::tick calls this last, after the action queue has run for the final time, so the
    // fields show what the frame's scripts left behind.
    if (MovieClip* root = player_.root()) syncTextFieldVariables(*root);
}

bool ScriptEngine::setVariable(const std::string& path, const std::string& value) {
    // The value goes in as a string whatever it looks like: "5" arrives as text, not as a number.
    return vm_->setVariable(avm1::Str(path), avm1::Value(avm1::Str(value)));
}

bool ScriptEngine::callFunction(const std::string& request, std::string& reply) {
    return vm_->callExternal(request, reply);
}

// Level 0 is the root and the one level there is; other numbers give null, as does level 0 when no
// movie is loaded.
avm1::Clip* ScriptEngine::level(int n) { return n == 0 ? player_.root() : nullptr; }

void ScriptEngine::trace(const std::string& line) { player_.trace(line); }

void ScriptEngine::unsupported(const std::string& what) { player_.unsupported(what); }

void ScriptEngine::externalCallbackAdded(const std::string& name) {
    if (HostCalls* host = player_.services().host) host->callbackAdded(name);
}

void ScriptEngine::fscommand(const avm1::Str& command, const avm1::Str& args) {
    if (HostCalls* host = player_.services().host) host->fsCommand(command.str(), args.str());
}

void ScriptEngine::getURL(const avm1::Str& url, const avm1::Str& target, avm1::UrlMethod method,
                          const std::vector<std::pair<avm1::Str, avm1::Str>>& vars) {
    const std::string to = target.str();
    // A level or a clip as the target loads a movie there (loadMovieNum, loadMovie); any other opens a page.
    const bool load = to.rfind("_level", 0) == 0 || (!to.empty() && to[0] != '_');
    // By the test above "_level1" and "ball" are loads, while "_blank" and an empty target are
    // pages. This is told with or without a host, and the host below hears of both sorts.
    player_.unsupported((load ? "loadMovie(\"" : "getURL(\"") + url.str() + "\", \"" + to +
                        "\"): this player " + (load ? "loads no files" : "opens no pages"));
    HostCalls* host = player_.services().host;
    if (!host) return;
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(vars.size());
    for (const auto& [k, v] : vars) pairs.emplace_back(k.str(), v.str());
    // A request with neither method has an empty string here.
    const char* m = method == avm1::UrlMethod::Get ? "GET" : method == avm1::UrlMethod::Post ? "POST" : "";
    host->navigate(url.str(), target.str(), m, pairs);
}

bool ScriptEngine::loadData(const avm1::Str& url, std::function<void(const std::string* bytes)> done) {
    // True says only that the request was handed on. Success or failure comes through `done`: null
    // for a failed load, else a string that lives just for the length of that call.
    player_.loader().request(Loader::resolve(player_.url(), url.str()),
                             [done = std::move(done)](const LoadResult& result) {
                                 if (!result.ok) return done(nullptr);
                                 const std::string bytes(result.bytes.begin(), result.bytes.end());
                                 done(&bytes);
                             });
    return true;
}

void ScriptEngine::dataLoaded(avm1::Clip* clip) {
    // Queued, not run here: Player::tick runs the queue right after the loader has served its
    // files. The clip must not be null.
    player_.actions().queueEvent(static_cast<DisplayObject&>(*clip), avm1::EvData, "onData");
}

double ScriptEngine::timerMs() const {
    const Clock* clock = player_.services().clock;
    // The lead is zero except during endFrame. At 25 frames a second it is 40, so a clock at 1000
    // reads 1040 there and 1000 elsewhere.
    return (clock ? clock->movieMs() : 0) + timerLead_;
}

// Runs the queued actions now, ahead of the run that Player::tick makes once endFrame returns.
void ScriptEngine::timerDone() { player_.actions().run(); }

double ScriptEngine::nowUtcMs() const {
    const Clock* clock = player_.services().clock;
    return clock ? clock->nowUtcMs() : 0;
}

double ScriptEngine::localOffsetMinutes(double utcMs) const {
    const Clock* clock = player_.services().clock;
    // Without a clock local time equals UTC.
    return clock ? clock->localOffsetMinutes(utcMs) : 0;
}

avm1::Point ScriptEngine::mouseStage() const {
    return {player_.input().mouseStageX(), player_.input().mouseStageY()};
}
bool ScriptEngine::isKeyDown(int code) const { return player_.input().isKeyDown(code); }
bool ScriptEngine::isKeyToggled(int code) const { return player_.input().isKeyToggled(code); }

void ScriptEngine::startDrag(avm1::Clip* clip, bool lockCenter, const avm1::Rect* constraint) {
    if (!clip) return;
    double box[4];
    if (constraint) {
        box[0] = constraint->xMin;
        box[1] = constraint->yMin;
        box[2] = constraint->xMax;
        box[3] = constraint->yMax;
    }
    // Without a constraint the box is unset, so null goes in its place. The box itself lasts only
    // for this call.
    player_.input().startDrag(static_cast<DisplayObject&>(*clip), lockCenter, constraint ? box : nullptr);
}

void ScriptEngine::stopDrag() { player_.input().stopDrag(); }

avm1::Clip* ScriptEngine::focus() const { return player_.input().focus(); }

bool ScriptEngine::setFocus(avm1::Clip* clip) {
    // A null clip stays null through the cast and is passed on.
    return player_.input().setFocus(static_cast<DisplayObject*>(clip));
}

avm1::Clip* ScriptEngine::draggedClip() const { return player_.input().draggedClip(); }

avm1::Str ScriptEngine::dropTarget(const avm1::Clip* dragged) const {
    DisplayObject* target = player_.input().dropTarget(static_cast<const DisplayObject*>(dragged));
    return target ? vm_->targetPath(target, true) : avm1::Str();
}

int ScriptEngine::lastKeyCode() const { return player_.input().lastKeyCode(); }
int ScriptEngine::lastKeyAscii() const { return player_.input().lastKeyAscii(); }

double ScriptEngine::stageWidth() const { return player_.stage().widthPx(); }
double ScriptEngine::stageHeight() const { return player_.stage().heightPx(); }

avm1::Str ScriptEngine::stageScaleMode() const {
    switch (player_.stage().scaleMode()) {
    case Stage::ScaleMode::ExactFit: return "exactFit";
    case Stage::ScaleMode::NoBorder: return "noBorder";
    case Stage::ScaleMode::NoScale: return "noScale";
    // These spellings, put in lower case, are the ones setStageScaleMode knows, so a mode read
    // here can be set again.
    default: return "showAll";
    }
}

void ScriptEngine::setStageScaleMode(const avm1::Str& mode) {
    std::string m = mode.str();
    for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Stage::ScaleMode next = Stage::ScaleMode::ShowAll;  // anything else means the default
    if (m == "exactfit")
        next = Stage::ScaleMode::ExactFit;
    else if (m == "noborder")
        next = Stage::ScaleMode::NoBorder;
    else if (m == "noscale")
        next = Stage::ScaleMode::NoScale;
    double w = player_.stage().widthPx(), h = player_.stage().heightPx();
    player_.stage().setScaleMode(next);
    // Scripts hear of a change only if the size they can read has changed. With a 550 by 400 movie
    // in an 800 by 600 viewport, showAll to noScale does so; showAll to exactFit does not. The
    // broadcast follows the change, so handlers read the new size.
    if (w != player_.stage().widthPx() || h != player_.stage().heightPx())
        vm_->broadcast("Stage", "onResize");
}

avm1::Str ScriptEngine::stageAlign() const {
    int a = player_.stage().align();
    std::string out;
    // The bits are those that Stage::fit tests. Letters come out in this fixed order: "BR" is
    // stored as 12 and read back as "RB".
    if (a & 1) out += 'L';
    if (a & 2) out += 'T';
    if (a & 4) out += 'R';
    if (a & 8) out += 'B';
    return avm1::Str(out);
}

void ScriptEngine::setStageAlign(const avm1::Str& align) {
    int flags = 0;
    for (char c : align.view()) {
        switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'l': flags |= 1; break;
        case 't': flags |= 2; break;
        case 'r': flags |= 4; break;
        case 'b': flags |= 8; break;
        default: break;
        }
    }
    player_.stage().setAlign(flags);
}

bool ScriptEngine::externalAvailable() const {
    const HostCalls* host = player_.services().host;
    return host && host->externalInterfaceAvailable();
}

bool ScriptEngine::externalCall(const std::string& request, std::string& answer) {
    HostCalls* host = player_.services().host;
    if (!host) return false;
    std::optional<std::string> a = host->externalCall(request);
    // No answer leaves `answer` untouched; an empty string is still an answer.
    if (!a) return false;
    answer = *a;
    return true;
}

}  // namespace core
