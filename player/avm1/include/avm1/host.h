// What the interpreter needs from the player around it. The display list implements Clip for
// each of its display objects and Host once per player; the interpreter never sees the display
// list itself. Methods with a body are optional: the default is what a player without that
// service does (no mouse, no keys, no external host ...).
//
// Ownership: the player owns its Clips and the Host. A Clip may be destroyed at any time the
// interpreter is not inside a call into that Clip; its destructor detaches the script object,
// which then reads as a removed clip. Frames are 0-based here; scripts see them 1-based.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "avm1/value.h"

namespace avm1 {

class Vm;
class Object;

// Action bytes, shared so that functions defined in them outlive the tag they came from.
using Code = std::shared_ptr<const std::vector<uint8_t>>;

enum class ClipKind : uint8_t { MovieClip, Button, TextField, Other /* shape, text, morph, bitmap */ };

// Numbering of GetProperty/SetProperty (also the order of the named properties).
enum class DisplayProp : int {
    X = 0,
    Y,
    XScale,
    YScale,
    CurrentFrame,
    TotalFrames,
    Alpha,
    Visible,
    Width,
    Height,
    Rotation,
    Target,
    FramesLoaded,
    Name,
    DropTarget,
    Url,
    HighQuality,
    FocusRect,
    SoundBufTime,
    Quality,
    XMouse,
    YMouse,
};

struct Point {
    double x = 0, y = 0;
};
struct Rect {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// Colour transform as Color/ColorTransform scripts see it: multipliers (1 = unchanged) and
// offsets (-255..255) per channel.
struct ColorXform {
    double rm = 1, gm = 1, bm = 1, am = 1;
    double ra = 0, ga = 0, ba = 0, aa = 0;
};

struct GradientSpec {
    bool radial = false;
    std::vector<uint32_t> colors;           // 0xRRGGBB
    std::vector<double> alphas;             // 0..100
    std::vector<int> ratios;                // 0..255
    double matrix[6] = {1, 0, 0, 1, 0, 0};  // a b c d tx ty, gradient square -819.2..819.2 to pixels
    int spread = 0;                         // 0 pad, 1 reflect, 2 repeat
    bool linearRgb = false;
    double focal = 0;
};

// A TextFormat as (property name, value) pairs; properties left out read null.
using TextFormatFields = std::vector<std::pair<Str, Value>>;

// The key under which names (of properties and of clips) are the same to scripts of SWF 6 and
// earlier, which compare them without case.
std::string lowerKey(std::string_view s);

// A clip's target path: its name after the path of its parent, which it shares, so that a path
// costs one name however deep the clip is. A level's root has no parent and carries the level.
struct ClipPath {
    std::shared_ptr<const ClipPath> parent;
    Str name;
    int level = 0;
};

class Clip {
  public:
    Clip() = default;
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;
    virtual ~Clip();

    // --- required -------------------------------------------------------------------------
    virtual ClipKind kind() const = 0;
    virtual uint8_t swfVersion() const = 0;  // of the movie that defined it
    virtual Clip* parent() const = 0;        // null for a level root
    virtual Str name() const = 0;            // instance name, may be empty
    virtual void setName(const Str& name) = 0;
    virtual int depth() const = 0;  // as scripts see it (timeline depth - 16384)
    // Children in ascending depth order (display list order).
    virtual void children(std::vector<Clip*>& out) const = 0;

    // Numeric display properties: X, Y (parent pixels), XScale, YScale, Alpha (percent),
    // Visible (0/1), Width, Height (pixels), Rotation (degrees), XMouse, YMouse, HighQuality,
    // SoundBufTime, Quality (0 low 1 medium 2 high 3 best).
    virtual double getProp(DisplayProp p) const = 0;
    virtual void setProp(DisplayProp p, double v) = 0;
    // _focusrect as a script set it on this object; none until then.
    virtual std::optional<bool> focusRect() const { return std::nullopt; }
    virtual void setFocusRect(std::optional<bool> /*on*/) {}

    // --- timeline (movie clips) --------------------------------------------------------------
    virtual int currentFrame() const { return 0; }
    virtual int totalFrames() const { return 1; }
    virtual int framesLoaded() const { return totalFrames(); }
    virtual bool isPlaying() const { return false; }
    virtual void play() {}
    virtual void stop() {}
    // Goes to `frame` (clamped into the timeline) and plays or stops there.
    virtual void gotoFrame(int /*frame*/, bool /*play*/) {}
    virtual int frameOfLabel(const Str& /*label*/) const { return -1; }
    // The DoAction blocks of a frame, for CallFrame.
    virtual std::vector<Code> frameActions(int /*frame*/) const { return {}; }

    // --- making and removing clips (return null when impossible) ------------------------------
    // The new clip is placed but not constructed: the interpreter then runs Vm::constructClip
    // on it with the script's init object. Timeline placements are constructed by the player.
    virtual Clip* attachMovie(const Str& /*exportName*/, const Str& /*name*/, int /*depth*/) {
        return nullptr;
    }
    virtual Clip* duplicate(const Str& /*name*/, int /*depth*/) { return nullptr; }
    virtual Clip* createEmptyMovieClip(const Str& /*name*/, int /*depth*/) { return nullptr; }
    virtual Clip* createTextField(const Str& /*name*/, int /*depth*/, const Rect& /*box*/) { return nullptr; }
    // removeMovieClip / RemoveSprite: false if this clip cannot be removed by script.
    virtual bool removeByScript() { return false; }
    virtual void swapDepths(int /*depth*/) {}
    virtual Clip* childAtDepth(int depth) const;
    // The first child in depth order with this instance name (compared without case unless
    // caseSensitive), skipping removed ones and, with clipsOnly, shapes and other kinds that are
    // not scriptable on their own; null if none. The defaults of childAtDepth, childNamed and
    // nextHighestDepth scan children().
    virtual Clip* childNamed(std::string_view name, bool caseSensitive, bool clipsOnly) const;
    // True once the clip left the display list (it may still be alive for its scripts): the
    // rest of its running action block is then skipped.
    virtual bool isRemoved() const { return false; }
    // Export name of the symbol this clip was made from ("" if none), for registerClass.
    virtual Str symbolName() const { return Str(); }
    virtual int nextHighestDepth() const;
    // Shapes, static text, bitmaps and the buttons of SWF 5 and earlier have no script object of
    // their own: scripts reach the clip holding them instead.
    bool scriptable() const;
    // The parent as scripts see it (past unscriptable holders).
    Clip* scriptParent() const;

    // --- geometry (stage pixels unless said otherwise) ----------------------------------------
    // Bounds in the coordinate space of `space` (null: this clip's own space).
    virtual Rect bounds(const Clip* /*space*/) const { return {}; }
    virtual Point localToGlobal(Point p) const { return p; }
    virtual Point globalToLocal(Point p) const { return p; }
    virtual bool hitTestPoint(double /*x*/, double /*y*/, bool /*shapeFlag*/) const { return false; }
    virtual bool hitTestClip(const Clip* /*other*/) const { return false; }
    virtual void setMask(Clip* /*mask*/) {}

    // --- drawing API -------------------------------------------------------------------------
    virtual void clearDrawing() {}
    virtual void beginFill(uint32_t /*rgb*/, double /*alpha*/) {}
    virtual void beginGradientFill(const GradientSpec&) {}
    // thickness < 0: no line.
    virtual void lineStyle(double /*thickness*/, uint32_t /*rgb*/, double /*alpha*/) {}
    virtual void moveTo(double, double) {}
    virtual void lineTo(double, double) {}
    virtual void curveTo(double, double, double, double) {}
    virtual void endFill() {}

    // --- colour ------------------------------------------------------------------------------
    virtual ColorXform colorTransform() const { return {}; }
    virtual void setColorTransform(const ColorXform&) {}

    // Properties owned by the display object beyond the numbered ones: text of text fields
    // ("text", "htmlText", "border", "background", "borderColor", "backgroundColor", "textColor",
    // "maxChars", "autoSize", "wordWrap", "multiline", "selectable", "type", "variable",
    // "textWidth", "textHeight", "length"...), buttons' and clips' "enabled", "useHandCursor",
    // "trackAsMenu". The name is given as the script wrote it. Return false if not known.
    virtual bool getNative(const Str& /*name*/, Value& /*out*/) const { return false; }
    virtual bool setNative(const Str& /*name*/, const Value& /*value*/) { return false; }

    // --- text fields: TextFormat -------------------------------------------------------------
    // The format of characters [begin, end), without the properties that differ over them.
    virtual TextFormatFields textFormat(size_t /*begin*/, size_t /*end*/) const { return {}; }
    virtual TextFormatFields newTextFormat() const { return {}; }
    // Null and undefined values leave their property as it is.
    virtual void setTextFormat(size_t /*begin*/, size_t /*end*/, const TextFormatFields& /*format*/) {}
    virtual void setNewTextFormat(const TextFormatFields& /*format*/) {}
    // Replaces characters [begin, end) (clamped to the text) with `text`, in the format of the
    // first one replaced.
    virtual void replaceText(size_t /*begin*/, size_t /*end*/, const Str& /*text*/) {}
    // Replaces the selection (the caret when nothing is selected) with `text`; the caret ends
    // after it.
    virtual void replaceSel(const Str& /*text*/) {}

    // The script object of this clip, made by Vm::objectFor (null until then).
    Object* scriptObject() const { return object_; }

    // The player calls this when the clip's name changes or it leaves its parent: the paths
    // the machine keeps for clips are made again when next asked for (unless none was made
    // through this clip yet).
    void pathChanged();

  private:
    friend class Vm;
    mutable std::shared_ptr<const ClipPath> path_;  // this clip's path, as of pathEpoch_
    mutable uint64_t pathEpoch_ = 0;
    Object* object_ = nullptr;
    Vm* vm_ = nullptr;
    size_t slot_ = 0;  // in the Vm's list of clips with script objects
};

enum class UrlMethod : uint8_t { None = 0, Get = 1, Post = 2 };

class Host {
  public:
    virtual ~Host() = default;

    // --- required -------------------------------------------------------------------------
    // The root of level n (0: the main movie), null if that level is empty.
    virtual Clip* level(int n) = 0;
    // One line of trace output (without line end).
    virtual void trace(const std::string& line) = 0;

    // --- optional --------------------------------------------------------------------------
    virtual void warning(const std::string& text) { trace("Warning: " + text); }
    // What this player leaves undone (a load, a sound), naming the class, method or action; not part
    // of the trace log.
    virtual void unsupported(const std::string& /*what*/) {}
    // ExternalInterface.addCallback(name, ...) succeeded: the host may call name now.
    virtual void externalCallbackAdded(const std::string& /*name*/) {}
    // fscommand(cmd, args) and getURL("FSCommand:cmd", args).
    virtual void fscommand(const Str& /*command*/, const Str& /*args*/) {}
    // Any other getURL/loadMovie/loadVariables; `vars` are sent for GET/POST.
    virtual void getURL(const Str& /*url*/, const Str& /*target*/, UrlMethod /*method*/,
                        const std::vector<std::pair<Str, Str>>& /*vars*/) {}
    // Reads `url` (found from the movie's location) for LoadVars, XML and loadVariables: `done`
    // runs after the frame that asked, outside any script, with the file's bytes, or with null
    // when it could not be read. False when the player loads no files: `done` never runs.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): overriders keep the callback
    virtual bool loadData(const Str& /*url*/, std::function<void(const std::string* bytes)> /*done*/) {
        return false;
    }
    // loadVariables put the variables it loaded onto `clip`: its data event follows.
    virtual void dataLoaded(Clip* /*clip*/) {}
    // Milliseconds since the movie started (getTimer, the interval clock).
    virtual double timerMs() const { return 0; }
    // An interval or timeout function returned: what it queued (the onLoad of a clip it
    // attached) runs before the next timer does.
    virtual void timerDone() {}
    // Wall clock, milliseconds since 1970 UTC, and the local time zone's offset from UTC.
    virtual double nowUtcMs() const { return 0; }
    virtual double localOffsetMinutes(double /*utcMs*/) const { return 0; }
    // Player version string ($version, System.capabilities.version).
    virtual std::string playerVersion() const { return "LNX 32,0,0,0"; }

    // Input state. Key codes are the player's virtual key codes.
    virtual Point mouseStage() const { return {}; }
    virtual bool isKeyDown(int /*code*/) const { return false; }
    virtual bool isKeyToggled(int /*code*/) const { return false; }
    virtual int lastKeyCode() const { return 0; }
    virtual int lastKeyAscii() const { return 0; }
    virtual void setMouseVisible(bool /*visible*/) {}
    // Keyboard focus (Selection): null for none. setFocus(null) clears it; false when the clip
    // cannot take it.
    virtual Clip* focus() const { return nullptr; }
    virtual bool setFocus(Clip* /*clip*/) { return false; }
    virtual void startDrag(Clip* /*clip*/, bool /*lockCenter*/, const Rect* /*constraint*/) {}
    virtual void stopDrag() {}
    virtual Clip* draggedClip() const { return nullptr; }
    // Name path of the clip under the dragged one ("" if none), for _droptarget.
    virtual Str dropTarget(const Clip* /*dragged*/) const { return Str(); }

    // Stage object.
    virtual double stageWidth() const { return 0; }
    virtual double stageHeight() const { return 0; }
    virtual Str stageScaleMode() const { return "showAll"; }
    virtual void setStageScaleMode(const Str&) {}
    virtual Str stageAlign() const { return Str(); }
    virtual void setStageAlign(const Str&) {}
    virtual bool stageShowMenu() const { return true; }
    virtual void setStageShowMenu(bool) {}

    // ExternalInterface out-call: `request` is the invoke request XML; on success set `answer`
    // to the host's answer element (e.g. "<string>done</string>") and return true.
    virtual bool externalAvailable() const { return false; }
    virtual bool externalCall(const std::string& /*request*/, std::string& /*answer*/) { return false; }
};

}  // namespace avm1
