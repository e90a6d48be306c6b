// The immutable definition of a loaded movie: header, dictionary of characters by id, the main
// timeline and the sprites' timelines as lists of control tags per frame.
//
//   std::string error;
//   std::shared_ptr<const swf::Movie> movie = swf::loadMovie(bytes, size, &error);
//
// loadMovie copies what it needs; the caller keeps ownership of `data`. The movie and all its
// definitions are shared, read-only, and freed with the last shared_ptr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "swf/bitmap.h"
#include "swf/character.h"
#include "swf/shape.h"
#include "swf/types.h"

namespace swf {

struct Header {
    char signature = 'F';  // 'F' plain, 'C' zlib, 'Z' LZMA
    uint8_t version = 0;
    uint32_t fileLength = 0;  // uncompressed length as the header states it
    Rect stage;               // twips
    double frameRate = 0;     // frames per second (8.8 in the file)
    uint16_t frameCount = 0;
};

enum class BlendMode : uint8_t {
    Normal = 1,
    Layer,
    Multiply,
    Screen,
    Lighten,
    Darken,
    Difference,
    Add,
    Subtract,
    Invert,
    Alpha,
    Erase,
    Overlay,
    HardLight,
};

// PlaceObject 1-3. For PlaceObject (1) `move` is false and a character is always given.
struct PlaceObject {
    uint8_t version = 1;
    uint16_t depth = 0;
    bool move = false;  // modifies the object at depth instead of placing a new one
    std::optional<uint16_t> characterId;
    std::optional<Matrix> matrix;
    std::optional<ColorTransform> colorTransform;
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clipDepth;
    std::optional<std::string> className;  // PlaceObject3
    std::optional<BlendMode> blendMode;    // PlaceObject3
    std::optional<bool> cacheAsBitmap;     // PlaceObject3
    std::optional<bool> visible;           // PlaceObject3
    std::optional<Rgba> backgroundColor;   // PlaceObject3 (opaqueBackground)
    std::vector<uint8_t> filters;          // PlaceObject3 filter list, raw
    std::vector<uint8_t> clipActions;      // clip actions record, raw (from its reserved u16)
};

struct RemoveObject {
    uint16_t depth = 0;
    std::optional<uint16_t> characterId;  // RemoveObject (1) only
};

struct DoAction {
    std::vector<uint8_t> actions;  // AVM1 byte code
};

// Runs once, before the first frame's actions, for sprite `spriteId`.
struct DoInitAction {
    uint16_t spriteId = 0;
    std::vector<uint8_t> actions;
};

struct FrameLabel {
    std::string name;
    bool anchor = false;
};

// ActionScript 3 byte code, run when its frame is reached.
struct DoABC {
    bool lazy = false;  // kDoAbcLazyInitializeFlag: wait for the first use of a definition
    std::string name;
    std::vector<uint8_t> abc;
};

// Classes bound to characters (id 0 is the document class), in the order the tag gives them.
struct SymbolClass {
    std::vector<std::pair<uint16_t, std::string>> symbols;
};

// A tag of a frame that the loader does not interpret (StartSound, sound stream blocks, unknown
// codes): kept as its bytes, in order, for later parsers.
struct RawTag {
    uint16_t code = 0;
    std::vector<uint8_t> body;
};

using ControlTag =
    std::variant<PlaceObject, RemoveObject, DoAction, DoInitAction, FrameLabel, DoABC, SymbolClass, RawTag>;

struct Frame {
    std::vector<ControlTag> tags;  // in file order
};

struct Timeline {
    std::vector<Frame> frames;  // at least the declared frame count (and 1); missing ones are empty
    size_t framesInFile = 0;    // the frames the file has; a player waits for the missing ones
    std::map<std::string, uint16_t> labels;  // label -> 0-based frame index
};

struct Sprite : Character {
    Sprite() : Character(Kind::Sprite) {}
    Timeline timeline;
};

struct Movie {
    Header header;
    std::optional<Rgba> backgroundColor;
    uint32_t fileAttributes = 0;  // FileAttributes flags, 0 when absent
    bool isActionScript3() const { return (fileAttributes & 0x08) != 0; }
    // ScriptLimits: the nesting depth of calls and the seconds of script a frame the movie
    // allows itself (0 asks for the player's default).
    std::optional<uint16_t> maxRecursionDepth;
    std::optional<uint16_t> scriptTimeoutSeconds;

    std::map<uint16_t, std::shared_ptr<const Character>> dictionary;
    Timeline timeline;
    std::map<std::string, uint16_t> exports;  // ExportAssets: name -> character id
    // Definition-level tags that modify or annotate others (DefineButtonCxform, DefineFontInfo,
    // DefineButtonSound, DefineScalingGrid, ...) and unknown non-frame tags, in file order.
    std::vector<RawTag> otherTags;
    // What the loader left out of an otherwise good movie, one line each naming the tag (a bitmap
    // refused for its size or for the memory budget, or undecodable, is defined without pixels).
    // The player shows them in its trace log.
    std::vector<std::string> warnings;

    const Character* character(uint16_t id) const {
        auto it = dictionary.find(id);
        return it == dictionary.end() ? nullptr : it->second.get();
    }
};

// Parses a whole SWF file (FWS, CWS or ZWS). Returns null and sets *error (when given) to a one-line
// message naming the tag, e.g. "DefineShape3 (32) at offset 812: read past end of tag".
std::shared_ptr<const Movie> loadMovie(const uint8_t* data, size_t size, std::string* error);

// Decompresses a CWS/ZWS file into the equivalent FWS bytes (header included); copies an FWS file.
// Returns false and sets *error on a bad signature or corrupt data.
bool decompressMovie(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string* error);

}  // namespace swf
