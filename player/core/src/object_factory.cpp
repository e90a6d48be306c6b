/*
 * Makes the display objects that timelines and scripts ask for, and turns down those past a limit.
 * A request first passes admit, which checks nesting and, for timeline placements, the counts per
 * pass and per frame; then the object is built, charged claims its memory, and bind ties it to the
 * script machine. A refusal comes back as null, and refuse tells each reason once until reset.
 * Names are found by character id only after start has run, and a PlacementPass held around
 * placements bounds what they make together.
 */
#include "core/object_factory.h"

#include <cctype>
#include <string>

#include "core/button.h"
#include "core/player.h"
#include "core/text_object.h"

namespace core {

void ObjectFactory::start(const swf::Movie& movie) {
    // emplace does not replace, so when a character is exported under two names the one met first
    // stays.
    for (const auto& [name, id] : movie.exports) exportNames_.emplace(id, name);
}

// Player::unload calls this, so the next movie starts without the old names and can have its own
// refusals told.
void ObjectFactory::reset() {
    instanceCounter_ = 0;
    refusalsTold_ = 0;
    exportNames_.clear();
}

std::string ObjectFactory::exportName(uint16_t characterId) const {
    auto it = exportNames_.find(characterId);
    return it == exportNames_.end() ? std::string() : it->second;
}

std::optional<uint16_t> ObjectFactory::exportedCharacter(const std::string& name) const {
    const swf::Movie* movie = player_.movie();
    if (!movie) return std::nullopt;
    for (const auto& [exported, id] : movie->exports) {
        // Equal lengths keep exported[i] in range below. Letter case is ignored: "Ball" finds an
        // export named "bALL". The first match in the order of exports wins.
        if (exported.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(exported[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return id;
    }
    return std::nullopt;
}

std::shared_ptr<DisplayObject> ObjectFactory::instantiate(uint16_t characterId, const DisplayObject& parent,
                                                          Origin origin) {
    const swf::Movie* movie = player_.movie();
    if (!movie) return nullptr;
    auto it = movie->dictionary.find(characterId);
    if (it == movie->dictionary.end()) return nullptr;
    const std::shared_ptr<const swf::Character>& def = it->second;
    const bool sprite = def->kind == swf::Character::Kind::Sprite,
               button = def->kind == swf::Character::Kind::Button,
               field = def->kind == swf::Character::Kind::EditText;
    // Asked before admit, so that a character that cannot be shown does not use up the placement
    // counts.
    if (!sprite && !button && !field && !Graphic::canShow(*def)) return nullptr;
    if (!admit(parent, origin)) return nullptr;
    if (sprite) {
        auto definition = std::static_pointer_cast<const swf::Sprite>(def);
        // Taken before the move: the order in which call arguments are evaluated is not fixed, and
        // a moved-from definition is null.
        const swf::Timeline* timeline = &definition->timeline;
        return charged(std::make_shared<MovieClip>(player_, characterId, std::move(definition), timeline),
                       sizeof(MovieClip));
    }
    if (button)
        return charged(std::make_shared<Button>(player_, std::static_pointer_cast<const swf::Button>(def)),
                       sizeof(Button));
    if (field)
        return charged(
            std::make_shared<TextFieldObject>(player_, std::static_pointer_cast<const swf::EditText>(def)),
            sizeof(TextFieldObject));
    return charged(std::make_shared<Graphic>(player_, def), sizeof(Graphic));
}

std::shared_ptr<MovieClip> ObjectFactory::newEmptyClip(const DisplayObject& parent) {
    // Script requests are held to the nesting and memory limits, not to the placement counts.
    // Casting the null of a refused charge gives null again.
    if (!admit(parent, Origin::Script)) return nullptr;
    return std::static_pointer_cast<MovieClip>(
        charged(std::make_shared<MovieClip>(player_, 0, nullptr, nullptr), sizeof(MovieClip)));
}

std::shared_ptr<DisplayObject> ObjectFactory::newTextField(const DisplayObject& parent,
                                                           const avm1::Rect& box) {
    if (!admit(parent, Origin::Script)) return nullptr;
    return charged(std::make_shared<TextFieldObject>(player_, box), sizeof(TextFieldObject));
}

bool ObjectFactory::admit(const DisplayObject& parent, Origin origin) {
    // The limit is on the parent: one at kMaxNesting - 1 may still get a child, one at kMaxNesting
    // may not.
    if (parent.nesting_ >= kMaxNesting) {
        refuse(Refusal::Nesting);
        return false;
    }
    if (origin == Origin::Timeline) {
        if (madeInFrame_ >= kMaxPerFrame) {
            refuse(Refusal::Frame);
            return false;
        }
        if (madeInPass_ >= kMaxPerPass) {
            refuse(Refusal::Pass);
            return false;
        }
        // Reached once both counts have room, so a request refused above costs nothing. An object
        // that charged refuses afterwards stays counted.
        ++madeInPass_;
        ++madeInFrame_;
    }
    return true;
}

std::shared_ptr<DisplayObject> ObjectFactory::charged(std::shared_ptr<DisplayObject> made, size_t bytes) {
    // The object, its control block and its entries in its parent's lists.
    constexpr size_t kListEntries = 160;
    // On refusal the object goes with this last reference, before bind has shown it to the script
    // machine.
    if (!made->memory_.tryResize(bytes + kListEntries)) {
        refuse(Refusal::Memory);
        return nullptr;
    }
    bind(*made);
    return made;
}

void ObjectFactory::bind(DisplayObject& made) {
    // Without a machine the binding stays as the object was made. Player::start calls bind itself
    // for the root, which does not come from this factory.
    if (ScriptMachine* machine = player_.machine()) made.binding_ = machine->onCreate(made);
}

void ObjectFactory::refuse(Refusal why) {
    // One bit for each reason: a reason numbered 2 owns bit 4, and once that is set its warning
    // stays quiet.
    const unsigned bit = 1u << static_cast<unsigned>(why);
    if (refusalsTold_ & bit) return;
    refusalsTold_ |= bit;
    switch (why) {
    case Refusal::Nesting:
        player_.trace("Warning: display objects nest at most " + std::to_string(kMaxNesting) +
                      " deep; deeper ones are not made");
        break;
    case Refusal::Pass:
        player_.trace("Warning: one placement made " + std::to_string(kMaxPerPass) +
                      " display objects; the rest are not made");
        break;
    case Refusal::Frame:
        player_.trace("Warning: a frame's placements made " + std::to_string(kMaxPerFrame) +
                      " display objects; the rest are not made");
        break;
    case Refusal::Memory:
        player_.trace("Warning: the movie's memory budget is spent; display objects are not made");
        break;
    }
}

ObjectFactory::PlacementPass::PlacementPass(Player& player) : factory_(player.objects()) {
    // Only the outermost pass zeroes the count. A pass begun inside another goes from depth 1 to 2
    // and adds to the same count, so nested placements share one limit.
    if (factory_.passDepth_++ == 0) factory_.madeInPass_ = 0;
}

// In a destructor, so the depth also comes down when an exception leaves the placement.
ObjectFactory::PlacementPass::~PlacementPass() { --factory_.passDepth_; }

}  // namespace core
