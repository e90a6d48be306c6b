// Button definitions (DefineButton, DefineButton2, with DefineButtonCxform merged in): the
// characters shown in each state and the actions with the transitions that run them. The player
// core makes button instances from these; the definitions are immutable once loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "swf/character.h"
#include "swf/movie.h"
#include "swf/reader.h"
#include "swf/types.h"

namespace swf {

struct ButtonRecord {
    enum State : uint8_t { Up = 1, Over = 2, Down = 4, HitTest = 8 };
    uint8_t states = 0;  // State bits
    uint16_t characterId = 0;
    uint16_t depth = 0;
    Matrix matrix;
    ColorTransform colorTransform;  // DefineButton2, or DefineButtonCxform for DefineButton
    BlendMode blendMode = BlendMode::Normal;
    std::vector<uint8_t> filters;  // filter list as PlaceObject3 has it, raw; empty when none

    bool inState(State s) const { return (states & s) != 0; }
};

// One condition action record; a DefineButton's single action list runs on release
// (OverDownToOverUp).
struct ButtonAction {
    // Transition bits as the format stores them (the low byte is the record's first byte).
    enum Condition : uint16_t {
        IdleToOverUp = 1 << 0,       // roll over
        OverUpToIdle = 1 << 1,       // roll out
        OverUpToOverDown = 1 << 2,   // press
        OverDownToOverUp = 1 << 3,   // release
        OverDownToOutDown = 1 << 4,  // drag out
        OutDownToOverDown = 1 << 5,  // drag over
        OutDownToIdle = 1 << 6,      // release outside
        IdleToOverDown = 1 << 7,     // drag over (menu)
        OverDownToIdle = 1 << 8,     // drag out (menu)
    };
    uint16_t conditions = 0;
    // on(keyPress): the player's key code (1..6 arrows/home/end..., 8 backspace, 13 enter,
    // 32..126 ASCII); 0 when none.
    uint8_t keyCode = 0;
    std::vector<uint8_t> actions;  // AVM1 byte code

    bool on(Condition c) const { return (conditions & c) != 0; }
};

struct Button : Character {
    Button() : Character(Kind::Button) {}
    uint8_t version = 1;                // 1 DefineButton, 2 DefineButton2
    bool trackAsMenu = false;           // DefineButton2
    std::vector<ButtonRecord> records;  // file order
    std::vector<ButtonAction> actions;  // file order
};

// Tag body parsers (starting with the button id); they throw ParseError on a malformed body.
std::shared_ptr<Button> parseDefineButton(Reader& r, uint16_t tagCode);
// DefineButtonCxform (23) body applied to `button`: a new button whose records carry the
// transform.
std::shared_ptr<Button> applyButtonCxform(const Button& button, Reader& r);

}  // namespace swf
