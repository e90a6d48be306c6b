// The player core: one loaded movie and its display list and timelines, with its parts beside
// it: the stage fit (stage.h), the maker of display objects (object_factory.h), the action queue of the frame phases (action_queue.h), the input
// router (input_router.h) and the movie's script machine (script_machine.h, chosen by the
// movie's FileAttributes). It knows nothing of COM or windows: the control (or a tool, or a
// test) calls tick() at the movie's frame rate (see frame_clock.h), asks pictureChanged()
// whether to invalidate, and draws with render() into pixels it owns.
//
//   core::Player player(services);
//   if (!player.load(bytes, size, &error)) ...;   // runs the first frame
//   player.stage().setViewport(w, h);
//   player.tick();                                 // one frame
//   if (player.takePictureChanged()) ...invalidate...;
//   player.render(canvas, /*paintBackground*/ true, player.stage().toViewport());
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "budget/memory_budget.h"
#include "core/action_queue.h"
#include "core/display.h"
#include "core/input_router.h"
#include "core/loader.h"
#include "core/object_factory.h"
#include "core/script_machine.h"
#include "core/services.h"
#include "core/stage.h"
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

    Stage& stage() { return stage_; }
    // Draws the frame with `stageToDevice` (usually a stageFit). With paintBackground the whole
    // canvas is filled with the movie's background colour first (white when it sets none).
    void render(render::Canvas& canvas, bool paintBackground, const swf::Matrix& stageToDevice) const;
    swf::Rgba backgroundColor() const;

    // Input (see InputRouter), each an entry point of movie code.
    InputRouter& input() { return input_; }
    void mouseMove(int x, int y);
    void mouseButton(bool down);
    void keyDown(int virtualKey);
    void keyUp(int virtualKey);
    void character(uint32_t codePoint);

    // Scripting from the host. Texts are UTF-8.
    bool setVariable(const std::string& path, const std::string& value);
    // Where the next movie comes from (a URL or a path): the files it loads are found from there.
    void setUrl(const std::string& url) { nextUrl_ = url; }
    // Where the playing movie came from.
    const std::string& url() const { return url_; }
    // Reads the files the movie asks for (loader.h); answers come after each frame's scripts.
    Loader& loader() { return loader_; }
    // "name=value&..." (URL-encoded), set on the root when a movie loads.
    void setFlashVars(const std::string& vars) { flashVars_ = vars; }
    // ExternalInterface: request XML in, reply XML out; false when the movie registered no such
    // callback.
    bool callFunction(const std::string& request, std::string& reply);

    const Services& services() const { return services_; }
    void trace(const std::string& line) const;
    // To the trace sink's unsupported(), once per text while this movie plays; long texts are cut
    // short, and after a bounded number of them one last line says the rest goes untold.
    void unsupported(const std::string& what) const;

    // The work queued for the script machine, run by the frame phases (see ActionQueue).
    ActionQueue& actions() { return actions_; }
    // An object (and its subtree) left the display list: its unload handlers are queued, unless
    // that was done when it began unloading.
    void retire(std::shared_ptr<DisplayObject> gone);
    // Makes the display objects of the movie (see ObjectFactory).
    ObjectFactory& objects() { return objects_; }
    // Counts ticks; a clip advances at most once per tick.
    uint64_t tickNumber() const { return tickNumber_; }

    // The movie's script machine (script_machine.h); null for a movie that runs no scripts.
    ScriptMachine* machine() const { return machine_.get(); }
    // The machine as the ActionScript 1/2 display objects see it; null when the movie runs another.
    ScriptEngine* scripts() const { return scripts_; }
    // What the movie holds: script strings, objects and properties, and what the other rooms
    // charge (budget/memory_budget.h). Its limit is MemoryBudget::configuredLimit().
    const budget::MemoryBudget& memoryBudget() const { return budget_; }

  private:
    // Frees the movie and everything made from it.
    void unload();
    void start(std::shared_ptr<const swf::Movie> movie);
    struct Entry {
        explicit Entry(const Player& p);
        ~Entry();
        const Player& player;
        budget::MemoryBudget::Scope scope;
    };
    // Runs `f` as an entry point: the budget current, running out of it stops the movie's scripts.
    template <class F>
    void entered(F&& f) try {
        Entry entry(*this);
        f();
    } catch (const budget::MemoryBudget::Exceeded&) {}

    // First, so that it outlives everything charged to it.
    mutable budget::MemoryBudget budget_;
    Services services_;
    std::shared_ptr<const swf::Movie> movie_;
    mutable render::ShapeCache shapes_;  // what render() built from the movie's definitions
    std::shared_ptr<MovieClip> root_;
    std::unique_ptr<ScriptMachine> machine_;
    ScriptEngine* scripts_ = nullptr;  // machine_, when it is the ActionScript 1/2 one
    mutable std::set<std::string> unsupportedTold_;
    uint64_t tickNumber_ = 0;
    std::string flashVars_;
    std::string nextUrl_, url_;
    bool pictureChanged_ = false;
    Stage stage_;
    ObjectFactory objects_;
    ActionQueue actions_;
    InputRouter input_;
    Loader loader_;
};

}  // namespace core
