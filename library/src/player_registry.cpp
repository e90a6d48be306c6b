#include "player_registry.h"

#include <algorithm>

namespace qbl {

PlayerRegistry& PlayerRegistry::instance() {
    // Lives as long as the library; hosts still registered at unload are left alone.
    static PlayerRegistry registry;
    return registry;
}

std::size_t PlayerRegistry::lowerBound(int texture) const {
    auto found = std::lower_bound(hosts_.begin(), hosts_.end(), texture,
                                  [](const Entry& entry, int key) { return entry.texture < key; });
    return static_cast<std::size_t>(found - hosts_.begin());
}

Quorbel* PlayerRegistry::find(int texture) const {
    std::size_t at = lowerBound(texture);
    return at < hosts_.size() && hosts_[at].texture == texture ? hosts_[at].host : nullptr;
}

void PlayerRegistry::add(int texture, Quorbel* host) {
    std::size_t at = lowerBound(texture);
    if (at < hosts_.size() && hosts_[at].texture == texture)
        hosts_[at].host = host;
    else
        hosts_.insert(hosts_.begin() + static_cast<std::ptrdiff_t>(at), Entry{texture, host});
}

Quorbel* PlayerRegistry::take(int texture) {
    std::size_t at = lowerBound(texture);
    if (at == hosts_.size() || hosts_[at].texture != texture) return nullptr;
    Quorbel* host = hosts_[at].host;
    hosts_.erase(hosts_.begin() + static_cast<std::ptrdiff_t>(at));
    return host;
}

}  // namespace qbl
