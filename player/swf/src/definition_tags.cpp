// The loader's entry for fonts, texts and buttons: typed definitions instead of raw bytes, and
// the tags that amend an earlier definition merged into it.
#include "parsers.h"
#include "swf/button.h"
#include "swf/font.h"
#include "swf/tags.h"
#include "swf/text.h"

namespace swf {

std::shared_ptr<Character> parseTextOrButton(uint16_t code, Reader& r, const Movie& movie) {
    uint8_t version = movie.header.version;
    switch (code) {
    case kDefineFont:
    case kDefineFont2:
    case kDefineFont3: return parseDefineFont(r, code, version);
    case kDefineText:
    case kDefineText2: return parseDefineText(r, code, movie.dictionary);
    case kDefineEditText: return parseDefineEditText(r, version, movie.dictionary);
    case kDefineButton:
    case kDefineButton2: return parseDefineButton(r, code);
    default: return nullptr;
    }
}

bool amendDefinition(uint16_t code, Reader& r, Movie& movie) {
    Character::Kind kind;
    if (code == kDefineFontInfo || code == kDefineFontInfo2)
        kind = Character::Kind::Font;
    else if (code == kDefineButtonCxform)
        kind = Character::Kind::Button;
    else if (code == kCSMTextSettings)
        kind = Character::Kind::Text;
    else
        return false;
    Reader peek = r;
    auto it = movie.dictionary.find(peek.u16());
    if (it == movie.dictionary.end() || it->second->kind != kind) return false;
    if (kind == Character::Kind::Font) {
        it->second = applyFontInfo(static_cast<const Font&>(*it->second), r, code, movie.header.version);
    } else if (kind == Character::Kind::Text) {
        r.u16();
        auto text = std::make_shared<StaticText>(static_cast<const StaticText&>(*it->second));
        text->advanced = (r.u8() >> 6) == 1;  // UseFlashType
        it->second = std::move(text);
    } else {
        const auto& button = static_cast<const Button&>(*it->second);
        if (button.version != 1) return false;  // DefineButton2 records carry their own
        it->second = applyButtonCxform(button, r);
    }
    return true;
}

}  // namespace swf
