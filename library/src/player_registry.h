// PlayerRegistry: the process-wide ordered map from texture handle to player host. It holds plain
// pointers; a host is created by qblCreate (qblCreateTexture in the self-texture build) and ended only by
// qblRemoveTexture. The registry holds no empty entries: a texture without a host has no entry at all.
#pragma once

#include <map>

class Quorbel;

namespace qbl {

class PlayerRegistry {
 public:
  static PlayerRegistry& instance();

  Quorbel* find(int texture) const;
  // Registers host under texture; the entry must be free.
  void add(int texture, Quorbel* host);
  // Erases the entry of texture and hands back its host (null when there was none).
  Quorbel* take(int texture);
  // Runs visit on every host for which wanted is true, in ascending texture order, while goOn is true.
  // visit may add and remove hosts; each is looked at when the walk reaches it. Hosts for which wanted is
  // false cost one test each.
  template <typename Wanted, typename Visit, typename GoOn>
  void forEachInOrder(Wanted wanted, Visit visit, GoOn goOn);

 private:
  std::map<int, Quorbel*> hosts_;
};

template <typename Wanted, typename Visit, typename GoOn>
void PlayerRegistry::forEachInOrder(Wanted wanted, Visit visit, GoOn goOn) {
  for (auto it = hosts_.begin(); it != hosts_.end() && goOn();) {
    if (!wanted(*it->second)) {
      ++it;
      continue;
    }
    const int texture = it->first;
    visit(*it->second);
    it = hosts_.upper_bound(texture);  // the visit may have changed the map
  }
}

}  // namespace qbl
