// Makes the display objects of a player's movie, within the display list's structural limits,
// all held here. An object has at most kMaxNesting objects above it, however it is made
// (timelines, buttons' looks, attachMovie, createEmptyMovieClip, duplicateMovieClip,
// createTextField): a deeper one is not made (the script methods return undefined), so no walk
// down the display list goes deeper. Timeline placements, with the first frames they run (which
// place more), make at most kMaxPerPass objects from one outermost placement and kMaxPerFrame in
// one frame: a sprite that places itself twice, or two that place each other, would grow
// without end. Scripts' clips are bounded by the action budget instead. Every object is charged
// to the memory budget and is not made when it does not fit. Each kind of refusal is said once
// in the trace log. Each new object gets its binding from the movie's script machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace avm1 {
struct Rect;
}
namespace swf {
struct Movie;
}

namespace core {

class Player;
class DisplayObject;
class MovieClip;

class ObjectFactory {
  public:
    explicit ObjectFactory(Player& player) : player_(player) {}
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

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
        ObjectFactory& factory_;
    };
    // The export name of a character (attachMovie, registerClass), empty when it has none; the
    // character exported under a name, compared without case.
    std::string exportName(uint16_t characterId) const;
    std::optional<uint16_t> exportedCharacter(const std::string& name) const;
    // Numbers of "instanceN", the names of unnamed timeline objects.
    int nextInstanceNumber() { return ++instanceCounter_; }

    // The player's calls: a movie starts; its root gets its binding; a frame starts its count;
    // the movie goes.
    void start(const swf::Movie& movie);
    void bind(DisplayObject& made);
    void beginFrame() { madeInFrame_ = 0; }
    void reset();

  private:
    enum class Refusal { Nesting, Pass, Frame, Memory };
    // Whether a new object may go into `parent` (see kMaxNesting); counts timeline placements.
    bool admit(const DisplayObject& parent, Origin origin);
    // Charges a new object to the memory budget and binds it; null when it does not fit.
    std::shared_ptr<DisplayObject> charged(std::shared_ptr<DisplayObject> made, size_t bytes);
    void refuse(Refusal why);

    Player& player_;
    int instanceCounter_ = 0;
    int passDepth_ = 0;
    size_t madeInPass_ = 0, madeInFrame_ = 0;
    unsigned refusalsTold_ = 0;  // bits of Refusal
    std::map<uint16_t, std::string> exportNames_;
};

}  // namespace core
