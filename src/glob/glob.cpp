#include "glob/glob.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "glob/cache.hpp"
#include "glob/pattern.hpp"
#include "glob/utf8.hpp"

namespace skorra::glob {

namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Line numbers by literal, each list ascending.
using LineIndex = std::unordered_map<std::string, std::vector<uint32_t>, TextHash, std::equal_to<>>;

}  // namespace

// The lines of a list, with the bare names and endings indexed by their text, so that a path
// costs a few lookups per component for those and a full match only for the other lines.
struct Matcher::Compiled {
  struct Line {
    std::shared_ptr<const Pattern> pattern;
    bool negated;
  };
  std::vector<Line> lines;
  LineIndex names;
  std::vector<std::pair<size_t, LineIndex>> endings;  // by length of the ending
  std::vector<uint32_t> general;                      // ascending

  // The last line among `candidates` (ascending) above `best` whose pattern may end at k.
  void consider(const std::vector<uint32_t>& candidates, const Subject& subject, size_t k,
                int64_t& best) const {
    for (auto it = candidates.rbegin(); it != candidates.rend() && *it > best; ++it) {
      if (lines[*it].pattern->mayEndAt(subject, k)) {
        best = *it;
        return;
      }
    }
  }
};

Matcher::Matcher(const std::vector<std::string>& lines) {
  auto c = std::make_shared<Compiled>();
  std::map<size_t, LineIndex> endings;
  for (const std::string& raw : lines) {
    std::string_view line = utf8::trimSpace(raw);
    if (line.empty() || line.front() == '#') continue;
    const bool negated = line.front() == '!';
    // Only the "!" goes: white space after it stays part of the pattern.
    if (negated) line.remove_prefix(1);
    const auto number = static_cast<uint32_t>(c->lines.size());
    c->lines.push_back({compile(line), negated});
    const Pattern& p = *c->lines.back().pattern;
    switch (p.shape()) {
      case Pattern::Shape::Name:
        c->names[p.literal()].push_back(number);
        break;
      case Pattern::Shape::Ending:
        endings[p.literal().size()][p.literal()].push_back(number);
        break;
      case Pattern::Shape::General:
        c->general.push_back(number);
        break;
    }
  }
  for (auto& [length, index] : endings) c->endings.emplace_back(length, std::move(index));
  compiled_ = std::move(c);
}

bool Matcher::match(std::string_view path) const {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const Compiled& c = *compiled_;
  const Subject subject(path);
  // The last matching line decides.
  int64_t best = -1;
  if (!c.names.empty() || !c.endings.empty()) {
    for (size_t k = 0; k < subject.components() && subject.reachable(k); ++k) {
      const std::string_view comp =
          path.substr(subject.start(k), subject.end(k) - subject.start(k));
      if (auto it = c.names.find(comp); it != c.names.end())
        c.consider(it->second, subject, k, best);
      for (const auto& [length, index] : c.endings) {
        if (length > comp.size()) break;
        if (auto it = index.find(comp.substr(comp.size() - length)); it != index.end())
          c.consider(it->second, subject, k, best);
      }
    }
  }
  for (auto it = c.general.rbegin(); it != c.general.rend() && *it > best; ++it) {
    if (c.lines[*it].pattern->matches(subject)) {
      best = *it;
      break;
    }
  }
  return best >= 0 && !c.lines[static_cast<size_t>(best)].negated;
}

bool match(const std::vector<std::string>& lines, std::string_view path) {
  // Callers run one list over many paths; keep that list compiled for this thread.
  thread_local std::vector<std::string> lastLines;
  thread_local std::unique_ptr<Matcher> lastMatcher;
  if (!lastMatcher || lastLines != lines) {
    lastMatcher = std::make_unique<Matcher>(lines);
    lastLines = lines;
  }
  return lastMatcher->match(path);
}

}  // namespace skorra::glob
