#include "player_registry.h"

namespace qbl {

PlayerRegistry& PlayerRegistry::instance() {
  // Lives as long as the library; hosts still registered at unload are left alone.
  static PlayerRegistry registry;
  return registry;
}

Quorbel* PlayerRegistry::find(int texture) const {
  auto found = hosts_.find(texture);
  return found == hosts_.end() ? nullptr : found->second;
}

void PlayerRegistry::add(int texture, Quorbel* host) { hosts_[texture] = host; }

Quorbel* PlayerRegistry::take(int texture) {
  auto found = hosts_.find(texture);
  if (found == hosts_.end()) return nullptr;
  Quorbel* host = found->second;
  hosts_.erase(found);
  return host;
}

}  // namespace qbl
