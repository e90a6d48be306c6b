// The base of every entry of a movie's dictionary. Definitions are immutable once loaded and
// shared (std::shared_ptr<const ...>) between the movie and the display objects made from them;
// whoever keeps something made from one (the renderer's paths) holds it weakly
// (weak_from_this) to know when it is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace swf {

struct Character : std::enable_shared_from_this<Character> {
    enum class Kind { Shape, MorphShape, Bitmap, Sprite, Font, Text, EditText, Button, Raw };

    explicit Character(Kind k) : kind(k) {}
    virtual ~Character() = default;

    const Kind kind;
    uint16_t id = 0;
};

// A definition kept as its tag's bytes for a later parser: sounds, videos, binary data,
// DefineFont4. `body` is the whole tag body, starting with the character id.
struct RawCharacter : Character {
    RawCharacter() : Character(Kind::Raw) {}
    uint16_t tagCode = 0;
    std::vector<uint8_t> body;
};

}  // namespace swf
