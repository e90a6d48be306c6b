// DefineButton, DefineButton2 and DefineButtonCxform bodies -> swf::Button.
#include "parsers.h"
#include "swf/button.h"
#include "swf/tags.h"

namespace swf {

namespace {

// Records until the end flag (a zero byte).
std::vector<ButtonRecord> buttonRecords(Reader& r, int version) {
    std::vector<ButtonRecord> records;
    for (;;) {
        uint8_t flags = r.u8();
        if (flags == 0) break;
        ButtonRecord b;
        b.states = flags & 0x0F;
        b.characterId = r.u16();
        b.depth = r.u16();
        b.matrix = r.matrix();
        if (version >= 2) {
            b.colorTransform = r.colorTransform(true);
            if (flags & 0x10) {
                size_t start = r.position();
                Reader probe = r;
                skipFilters(probe);
                b.filters = r.bytes(probe.position() - start);
            }
            if (flags & 0x20) {
                uint8_t mode = r.u8();
                b.blendMode = (mode >= 2 && mode <= 14) ? static_cast<BlendMode>(mode) : BlendMode::Normal;
            }
        }
        records.push_back(std::move(b));
    }
    return records;
}

// Condition action records of DefineButton2; each states the size to the next (0: last).
std::vector<ButtonAction> conditionActions(Reader& r) {
    std::vector<ButtonAction> actions;
    for (;;) {
        uint16_t size = r.u16();
        if (size != 0 && size < 4)
            throw ParseError("condition action size " + std::to_string(size) + " too small");
        Reader rec = size == 0 ? r.sub(r.remaining()) : r.sub(size - 2);
        ButtonAction a;
        uint8_t low = rec.u8();
        uint8_t high = rec.u8();
        a.conditions = static_cast<uint16_t>(low | ((high & 1) << 8));
        a.keyCode = high >> 1;
        a.actions = rec.rest();
        actions.push_back(std::move(a));
        if (size == 0 || r.atEnd()) break;
    }
    return actions;
}

}  // namespace

std::shared_ptr<Button> parseDefineButton(Reader& r, uint16_t tagCode) {
    if (tagCode != kDefineButton && tagCode != kDefineButton2)
        throw ParseError(std::string("not a button tag: ") + tagName(tagCode));
    auto b = std::make_shared<Button>();
    b->id = r.u16();
    if (tagCode == kDefineButton) {
        b->version = 1;
        b->records = buttonRecords(r, 1);
        ButtonAction release;
        release.conditions = ButtonAction::OverDownToOverUp;
        release.actions = r.rest();
        if (!release.actions.empty()) b->actions.push_back(std::move(release));
        return b;
    }
    b->version = 2;
    b->trackAsMenu = r.u8() & 0x01;
    size_t offsetPos = r.position();
    uint16_t actionOffset = r.u16();
    b->records = buttonRecords(r, 2);
    if (actionOffset != 0) {
        size_t at = offsetPos + actionOffset;
        if (at < r.position()) throw ParseError("action offset points into the button records");
        r.skip(at - r.position());
        b->actions = conditionActions(r);
    }
    return b;
}

std::shared_ptr<Button> applyButtonCxform(const Button& button, Reader& r) {
    auto out = std::make_shared<Button>(button);
    r.u16();  // button id, matched by the caller
    ColorTransform cx = r.colorTransform(false);
    for (ButtonRecord& rec : out->records) rec.colorTransform = cx;
    return out;
}

}  // namespace swf
