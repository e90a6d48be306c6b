/*
 * Runs a movie's bytecode on avm2::Vm as the root timeline reaches new frames, with framesRun_
 * carrying the progress between endFrame calls and the player supplying trace lines and time.
 */
#include "avm2_engine.h"

#include <chrono>

#include "core/display.h"
#include "core/player.h"
#include "core/services.h"
#include "swf/movie.h"

namespace core {

Avm2Engine::Avm2Engine(Player& player, const avm2::Limits& limits)
    : player_(player), vm_([&player](const std::string& line) { player.trace(line); }, limits) {
    // The movie's clock and zone are the player's (a host's or a test's).
    vm_.nowUtcMs = [&player] { return player.services().clock ? player.services().clock->nowUtcMs() : 0.0; };
    vm_.localOffsetMinutes = [&player](double utcMs) {
        return player.services().clock ? player.services().clock->localOffsetMinutes(utcMs) : 0.0;
    };
}

void Avm2Engine::endFrame(double) {
    const swf::Movie* movie = player_.movie();
    MovieClip* root = player_.root();
    if (stopped_ || !movie || !root) return;
    // framesRun_ counts the frames done, so it is also the index of the next: with 1 done and the
    // root on frame 3, indices 1 and 2 run. Going back to an earlier frame runs nothing again.
    int reached = std::max(root->currentFrame(), 1);
    for (; framesRun_ < reached && framesRun_ < static_cast<int>(movie->timeline.frames.size());
         ++framesRun_) {
        std::string documentClass;
        for (const swf::ControlTag& tag : movie->timeline.frames[framesRun_].tags) {
            if (const auto* abc = std::get_if<swf::DoABC>(&tag))
                vm_.loadAbc(abc->abc.data(), abc->abc.size(), abc->lazy);
            if (const auto* sc = std::get_if<swf::SymbolClass>(&tag))
                for (const auto& [id, name] : sc->symbols)
                    if (id == 0) documentClass = name;
        }
        // Waits for all of the frame's tags, so SymbolClass may come before the DoABC that defines
        // the class.
        if (!documentClass.empty()) vm_.constructDocumentClass(documentClass);
    }
    vm_.endFrame();
}

}  // namespace core
