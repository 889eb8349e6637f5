#include "glob/cache.hpp"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace skorra::glob {

namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Cache {
  std::shared_mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const Pattern>, TextHash, std::equal_to<>> map;
};

Cache& cache() {
  static Cache* instance = new Cache;  // never destroyed: threads may match during exit
  return *instance;
}

}  // namespace

std::shared_ptr<const Pattern> compile(std::string_view text) {
  Cache& c = cache();
  {
    std::shared_lock lock(c.mutex);
    if (auto it = c.map.find(text); it != c.map.end()) return it->second;
  }
  // Compiled outside the lock; a thread that raced us to the same text stored an equal pattern.
  auto compiled = std::make_shared<const Pattern>(text);
  std::unique_lock lock(c.mutex);
  auto [it, inserted] = c.map.try_emplace(std::string(text), std::move(compiled));
  return it->second;
}

}  // namespace skorra::glob
