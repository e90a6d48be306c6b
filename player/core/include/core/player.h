// The player core: one loaded movie, its display list and timelines, its scripts, its stage fit
// and its input. It knows nothing of COM or windows: the control (or a tool, or a test) calls
// tick() at the movie's frame rate (see frame_clock.h), asks pictureChanged() whether to
// invalidate, and draws with render() into pixels it owns.
//
//   core::Player player(services);
//   if (!player.load(bytes, size, &error)) ...;   // runs the first frame
//   player.setViewport(w, h);
//   player.tick();                                 // one frame
//   if (player.takePictureChanged()) ...invalidate...;
//   player.render(canvas, /*paintBackground*/ true, player.stageToViewport());
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "budget/memory_budget.h"
#include "core/display.h"
#include "core/script_machine.h"
#include "core/services.h"
#include "render/shape_cache.h"
#include "swf/movie.h"

namespace render {
class Canvas;
}

namespace core {

class ScriptEngine;
class TextFieldObject;

class Player {
  public:
    explicit Player(Services services = {});
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Replaces the movie. When the bytes are no movie the previous movie (if any) stays and
    // *error says why, unless it went over its memory budget: it is freed first. When the movie
    // cannot start (memory ran out in its first frame) the player is left empty, as new, with a
    // line in the trace log, and load returns false.
    bool load(const uint8_t* data, size_t size, std::string* error);
    bool load(std::shared_ptr<const swf::Movie> movie);
    // Reads a movie for a later load, its decoded data charged to this player's budget; null
    // when the bytes are no movie or do not fit, with *error saying why. A movie that went over
    // its budget is freed first, unless this runs inside one of the player's own calls.
    std::shared_ptr<const swf::Movie> read(const uint8_t* data, size_t size, std::string* error);
    bool hasMovie() const { return movie_ != nullptr; }
    const swf::Movie* movie() const { return movie_.get(); }
    std::shared_ptr<const swf::Movie> movieShared() const { return movie_; }
    double frameRate() const;
    MovieClip* root() const { return root_.get(); }

    // One frame: timelines advance, actions run.
    void tick();
    // Root timeline playback (the control's Play and Stop).
    void play();
    void stop();
    bool playing() const;

    // True once after anything visible changed (consumes the flag).
    bool takePictureChanged();
    void markPictureChanged() { pictureChanged_ = true; }

    // Stage.scaleMode and Stage.align. The container's default is showAll, centred.
    enum class ScaleMode { ShowAll, ExactFit, NoBorder, NoScale };
    ScaleMode scaleMode() const { return scaleMode_; }
    void setScaleMode(ScaleMode mode);
    // Align flags: 1 left, 2 top, 4 right, 8 bottom.
    int align() const { return align_; }
    void setAlign(int flags);
    // Stage.width / Stage.height: the movie's size, or the viewport's with noScale.
    double stageWidthPx() const;
    double stageHeightPx() const;

    // The viewport (device pixels) that input coordinates refer to: the control's rectangle.
    void setViewport(int width, int height);
    int viewportWidth() const { return viewportWidth_; }
    int viewportHeight() const { return viewportHeight_; }
    // Stage twips -> pixels of a width x height area by the scale mode (showAll: scaled uniformly
    // to fit) and the alignment (centred by default). Without a size (0) the stage's own size
    // is used.
    swf::Matrix stageFit(int width, int height) const;
    swf::Matrix stageToViewport() const { return stageFit(viewportWidth_, viewportHeight_); }
    // Draws the frame with `stageToDevice` (usually a stageFit). With paintBackground the whole
    // canvas is filled with the movie's background colour first (white when it sets none).
    void render(render::Canvas& canvas, bool paintBackground, const swf::Matrix& stageToDevice) const;
    swf::Rgba backgroundColor() const;

    // Input: mouse in viewport pixels, keys as Windows virtual keys (the player's key codes).
    // Each runs the script handlers it triggers before it returns.
    void mouseMove(int x, int y);
    void mouseButton(bool down);
    void keyDown(int virtualKey);
    void keyUp(int virtualKey);
    void character(uint32_t codePoint);

    // Scripting from the host. Texts are UTF-8.
    bool setVariable(const std::string& path, const std::string& value);
    // "name=value&..." (URL-encoded), set on the root when a movie loads.
    void setFlashVars(const std::string& vars) { flashVars_ = vars; }
    // ExternalInterface: request XML in, reply XML out; false when the movie registered no such
    // callback.
    bool callFunction(const std::string& request, std::string& reply);

    const Services& services() const { return services_; }
    void trace(const std::string& line) const;

    // Actions of a frame, queued while timelines advance and run in order afterwards.
    void queueActions(MovieClip& target, const std::vector<uint8_t>& code);
    void queueInitActions(uint16_t spriteId, const std::vector<uint8_t>& code);
    // A clip event: the target's onClipEvent handlers for `flag`, then its method `method`.
    void queueEvent(DisplayObject& target, uint32_t flag, const char* method);
    // A timeline-placed object: onClipEvent(initialize) (those of all clips placed first), then
    // onClipEvent(construct) and its registered class's constructor, before the frame's actions.
    void queueConstruct(DisplayObject& target);
    void runActionQueue();
    // An object (and its subtree) left the display list: its unload handlers are queued, unless
    // that was done when it began unloading.
    void retire(std::shared_ptr<DisplayObject> gone);
    // Queues the unload handlers of the clips in `gone`'s subtree; false if there are none.
    bool queueUnload(DisplayObject& gone);
    // The display list's structural limits, all held here. An object has at most kMaxNesting
    // objects above it, however it is made (timelines, buttons' looks, attachMovie,
    // createEmptyMovieClip, duplicateMovieClip, createTextField): a deeper one is not made (the
    // script methods return undefined), so no walk down the display list goes deeper. Timeline
    // placements, with the first frames they run (which place more), make at most kMaxPerPass
    // objects from one outermost placement and kMaxPerFrame in one frame: a sprite that places
    // itself twice, or two that place each other, would grow without end. Scripts' clips are
    // bounded by the action budget instead. Every object is charged to the memory budget and is
    // not made when it does not fit. Each kind of refusal is said once in the trace log.
    static constexpr int kMaxNesting = 256;
    static constexpr size_t kMaxPerPass = 10'000, kMaxPerFrame = 100'000;
    enum class Origin { Timeline, Script };
    // A new display object of a character of the movie, to go into `parent`; null for ids it
    // has none for, for characters that cannot be placed (fonts, sounds) and when a limit
    // refuses it.
    std::shared_ptr<DisplayObject> instantiate(uint16_t characterId, const DisplayObject& parent,
                                               Origin origin);
    // createEmptyMovieClip and duplicateMovieClip of an empty clip; createTextField.
    std::shared_ptr<MovieClip> newEmptyClip(const DisplayObject& parent);
    std::shared_ptr<DisplayObject> newTextField(const DisplayObject& parent, const avm1::Rect& box);
    // While one lives, timeline placements belong to one pass; the outermost starts the count.
    class PlacementPass {
      public:
        explicit PlacementPass(Player& player);
        ~PlacementPass();
        PlacementPass(const PlacementPass&) = delete;
        PlacementPass& operator=(const PlacementPass&) = delete;

      private:
        Player& player_;
    };
    // Counts ticks; a clip advances at most once per tick.
    uint64_t tickNumber() const { return tickNumber_; }
    // Numbers of "instanceN", the names of unnamed timeline objects.
    int nextInstanceNumber() { return ++instanceCounter_; }
    // _quality (0 low, 1 medium, 2 high, 3 best) and _soundbuftime (seconds), which every clip
    // reads and sets alike. Scripts' quality does not change how this player draws.
    int scriptQuality() const { return scriptQuality_; }
    void setScriptQuality(int quality) { scriptQuality_ = quality; }
    int soundBufferTime() const { return soundBufferTime_; }
    void setSoundBufferTime(int seconds) { soundBufferTime_ = seconds; }
    // Actions owned elsewhere (button actions), run with `target` as this.
    void queueCode(DisplayObject& target, std::shared_ptr<const std::vector<uint8_t>> code);

    // The export name of a character (attachMovie, registerClass), empty when it has none.
    std::string exportName(uint16_t characterId) const;
    std::optional<uint16_t> exportedCharacter(const std::string& name) const;

    // Input as scripts see it.
    double mouseStageX() const { return mouseX_; }  // stage pixels
    double mouseStageY() const { return mouseY_; }
    bool isKeyDown(int code) const { return keysDown_.count(code) != 0; }
    bool isKeyToggled(int code) const { return keysToggled_.count(code) != 0; }
    // startDrag / stopDrag: the clip follows the mouse (by its centre with lockCenter).
    void startDrag(DisplayObject& clip, bool lockCenter, const double* constraint /* l t r b */);
    void stopDrag() { drag_.clip.reset(); }
    DisplayObject* draggedClip() const { return drag_.clip.lock().get(); }
    // The topmost clip under the mouse other than `dragged` and its children (_droptarget).
    DisplayObject* dropTarget(const DisplayObject* dragged) const;
    // Keyboard focus: a button, clip or text field; null for none. Graphics cannot take it.
    DisplayObject* focus() const;
    bool setFocus(DisplayObject* object);
    int lastKeyCode() const { return lastKey_; }
    int lastKeyAscii() const { return lastAscii_; }
    // The movie's script machine (script_machine.h); null for a movie that runs no scripts.
    ScriptMachine* machine() const { return machine_.get(); }
    // The machine as the ActionScript 1/2 display objects see it; null when the movie runs another.
    ScriptEngine* scripts() const { return scripts_; }
    // What the movie holds: script strings, objects and properties, and what the other rooms
    // charge (budget/memory_budget.h). Its limit is MemoryBudget::configuredLimit().
    const budget::MemoryBudget& memoryBudget() const { return budget_; }

    // application/x-www-form-urlencoded decoding ('+' is a space, %XX a byte).
    static std::string urlDecode(const std::string& s);

  private:
    // Frees the movie and everything made from it.
    void unload();
    void start(std::shared_ptr<const swf::Movie> movie);
    struct QueuedAction {
        enum class Kind { Code, Event, Construct } kind = Kind::Code;
        std::weak_ptr<DisplayObject> target;
        std::shared_ptr<DisplayObject> keep;               // unload: the object is off the list
        std::shared_ptr<DisplayObject> keepRoot;           // ... and the removed subtree it is in
        std::shared_ptr<const std::vector<uint8_t>> code;  // shares ownership of the movie
        uint32_t flag = 0;
        const char* method = nullptr;
        int keyPress = 0;  // on(keyPress): the key's code
    };
    void runQueued(QueuedAction& a);
    enum class Refusal { Nesting, Pass, Frame, Memory };
    // Whether a new object may go into `parent` (see kMaxNesting); counts timeline placements.
    bool admit(const DisplayObject& parent, Origin origin);
    // Charges a new object to the memory budget; null when it does not fit.
    std::shared_ptr<DisplayObject> charged(std::shared_ptr<DisplayObject> made, size_t bytes);
    void refuse(Refusal why);
    // A new object gets its binding from the movie's machine.
    void bind(DisplayObject& made);
    DisplayObject* buttonUnderMouse() const;
    // A mouse transition of a button or a clip acting as one: the button's look and condition
    // actions, the clip's on(...) handlers, and the script method.
    void buttonEvent(DisplayObject& target, uint16_t condition, uint32_t clipFlag, const char* method,
                     int look);
    void sendMouseEvent(uint32_t flag, const char* method);
    bool tracksAsMenu(DisplayObject& target) const;
    void sendKeyEvent(uint32_t flag, const char* method, int keyPressCode);

    struct Entry {
        explicit Entry(const Player& p);
        ~Entry();
        const Player& player;
        budget::MemoryBudget::Scope scope;
    };

    // First, so that it outlives everything charged to it.
    mutable budget::MemoryBudget budget_;
    Services services_;
    std::shared_ptr<const swf::Movie> movie_;
    mutable render::ShapeCache shapes_;  // what render() built from the movie's definitions
    std::shared_ptr<MovieClip> root_;
    std::unique_ptr<ScriptMachine> machine_;
    ScriptEngine* scripts_ = nullptr;  // machine_, when it is the ActionScript 1/2 one
    std::deque<QueuedAction> initActions_;
    std::deque<QueuedAction> initializes_;
    std::deque<QueuedAction> constructs_;
    std::deque<QueuedAction> actions_;
    std::set<uint16_t> initActionsRun_;
    std::map<uint16_t, std::string> exportNames_;
    double mouseX_ = 0, mouseY_ = 0;
    bool mouseDown_ = false;
    // The object under the mouse, or pressed. When the timeline replaces it with a new instance
    // of the same character at the same depth (a goto that re-places it), the new one takes over.
    struct Tracked {
        std::weak_ptr<DisplayObject> object;
        std::weak_ptr<DisplayObject> parent;
        int depth = 0;
        uint16_t characterId = 0;
        void set(DisplayObject* o);
        std::shared_ptr<DisplayObject> lock() const;
        void reset() { set(nullptr); }
    };
    Tracked hovered_, pressed_;
    std::set<int> keysDown_;
    int lastKey_ = 0, lastAscii_ = 0;
    std::set<int> keysToggled_;
    int instanceCounter_ = 0;
    int passDepth_ = 0;
    size_t madeInPass_ = 0, madeInFrame_ = 0;
    unsigned refusalsTold_ = 0;  // bits of Refusal
    int scriptQuality_ = 2;
    int soundBufferTime_ = 5;
    uint64_t tickNumber_ = 0;
    struct Drag {
        std::weak_ptr<DisplayObject> clip;
        double offsetX = 0, offsetY = 0;  // clip position minus mouse, parent pixels
        bool constrained = false;
        double left = 0, top = 0, right = 0, bottom = 0;
    } drag_;
    void followDrag();
    std::weak_ptr<DisplayObject> focus_;  // a text field takes typing, a button hears keys
    void changeFocus(DisplayObject* now);
    // Tab: the next (Shift: previous) of the buttons and input fields, in reading order.
    void tabFocus(bool backwards);
    void focusTextFieldUnderMouse();
    TextFieldObject* focusedTextField() const;
    std::string flashVars_;
    bool pictureChanged_ = false;
    int viewportWidth_ = 0, viewportHeight_ = 0;
    ScaleMode scaleMode_ = ScaleMode::ShowAll;
    int align_ = 0;
};

}  // namespace core
