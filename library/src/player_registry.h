// PlayerRegistry: the process-wide ordered map from texture handle to player host. It holds plain
// pointers; a host is created by qblCreate (qblCreateTexture in the self-texture build) and ended only by
// qblRemoveTexture. The registry holds no empty entries: a texture without a host has no entry at all.
//
// The map is a vector sorted by texture: lookups are binary searches (logarithmic), and the render walk
// reads the entries one after another, so it can fetch many hosts at once.
#pragma once

#include <vector>

class Quorbel;

namespace qbl {

class PlayerRegistry {
  public:
    static PlayerRegistry& instance();

    Quorbel* find(int texture) const;
    // Registers host under texture, in place of any host the entry held.
    void add(int texture, Quorbel* host);
    // Erases the entry of texture and hands back its host (null when there was none).
    Quorbel* take(int texture);
    // Runs visit on every host for which wanted is true, in ascending texture order, while goOn is true.
    // visit may add and remove hosts; each is looked at when the walk reaches it. Hosts for which wanted is
    // false cost one test each.
    template <typename Wanted, typename Visit, typename GoOn>
    void forEachInOrder(Wanted wanted, Visit visit, GoOn goOn);

  private:
    struct Entry {
        int texture;
        Quorbel* host;
    };
    // The position of the first entry whose texture is not below texture.
    std::size_t lowerBound(int texture) const;

    std::vector<Entry> hosts_;
};

template <typename Wanted, typename Visit, typename GoOn>
void PlayerRegistry::forEachInOrder(Wanted wanted, Visit visit, GoOn goOn) {
    for (std::size_t at = 0; at < hosts_.size() && goOn();) {
        if (!wanted(*hosts_[at].host)) {
            ++at;
            continue;
        }
        const int texture = hosts_[at].texture;
        visit(*hosts_[at].host);
        // The visit may have changed the registry: go on after texture, wherever it is now.
        at = lowerBound(texture);
        if (at < hosts_.size() && hosts_[at].texture == texture) ++at;
    }
}

}  // namespace qbl
