/*
 * Works out which command a list of words names, then applies the remaining words' flags to it.
 * find walks down from the root, using firstCommandWord to skip flags and their values so that
 * only positional words are matched against children, and removes each matched name from the
 * arguments. parseFlags then reads what is left against flagsOf, where a command's own flags hide
 * ancestor flags of the same name, and setFlagValue converts and stores each value. Availability
 * checks, sorted children and edit-distance suggestions serve the help output and the
 * unknown-command error.
 */
#include "cli/parser.hpp"

#include <algorithm>

#include "cli/flag_value.hpp"
#include "text/text.hpp"

namespace skorra::cli {

void FlagSet::add(Flag* flag) {
  // The first flag added under a name wins. Later ones are dropped, which is how nearer flags hide
  // farther ones.
  if (!byName(flag->name)) flags_.push_back(flag);
}

Flag* FlagSet::byName(std::string_view name) const {
  for (Flag* f : flags_)
    if (f->name == name) return f;
  return nullptr;
}

Flag* FlagSet::byShorthand(char c) const {
  // Zero means no shorthand, so it must never match flags that lack one.
  if (!c) return nullptr;
  for (Flag* f : flags_)
    if (f->shorthand == c) return f;
  return nullptr;
}

FlagSet Parser::flagsOf(const Command& cmd) {
  FlagSet set;
  for (const auto& f : cmd.localFlags_) set.add(f.get());
  // Starts at cmd itself, so the command's own persistent flags come before its ancestors',
  // nearest ancestor first.
  for (const Command* c = &cmd; c; c = c->parent_)
    for (const auto& f : c->persistentFlags_) set.add(f.get());
  return set;
}

namespace {

void sortByName(std::vector<Flag*>& flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
}

}  // namespace

std::vector<Flag*> Parser::ownFlags(const Command& cmd) {
  FlagSet set;
  for (const auto& f : cmd.localFlags_) set.add(f.get());
  for (const auto& f : cmd.persistentFlags_) set.add(f.get());
  std::vector<Flag*> flags = set.all();
  sortByName(flags);
  return flags;
}

std::vector<Flag*> Parser::inheritedFlags(const Command& cmd) {
  FlagSet own;
  // An ancestor flag is left out when the command has its own flag of that name. The FlagSet also
  // drops repeats among the ancestors themselves.
  for (Flag* f : ownFlags(cmd)) own.add(f);
  FlagSet set;
  for (const Command* c = cmd.parent_; c; c = c->parent_)
    for (const auto& f : c->persistentFlags_)
      if (!own.byName(f->name)) set.add(f.get());
  std::vector<Flag*> flags = set.all();
  sortByName(flags);
  return flags;
}

std::optional<size_t> Parser::firstCommandWord(const Command& cmd, const Args& words) {
  FlagSet flags = flagsOf(cmd);
  // A flag that is not known here is assumed to take a value: it may belong to a subcommand
  // further along ("skorra -s web variables").
  auto takesValue = [](const Flag* f) { return !f || f->type != FlagType::Bool; };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& s = words[i];
    if (s == "--") return std::nullopt;
    bool hasEquals = s.find('=') != std::string::npos;
    // "--name value" skips its value word. "--name=value" and known booleans skip nothing extra. A
    // lone "-" and groups such as "-abc" are passed over as flag words.
    if (startsWith(s, "--") && !hasEquals && takesValue(flags.byName(s.substr(2)))) {
      ++i;
      continue;
    }
    if (s.size() == 2 && s[0] == '-' && !hasEquals && takesValue(flags.byShorthand(s[1]))) {
      ++i;
      continue;
    }
    // With -s taking a value, ["-s", "web", "variables"] gives 2.
    if (!s.empty() && s[0] != '-') return i;
  }
  return std::nullopt;
}

Parser::Found Parser::find(Command& root, const Args& words) {
  Found found{&root, words};
  // Stops at the first positional word that names no child. That word stays in args for the
  // command to receive.
  while (auto index = firstCommandWord(*found.command, found.args)) {
    Command* next = found.command->findChild(found.args[*index]);
    if (!next) break;
    found.args.erase(found.args.begin() + static_cast<std::ptrdiff_t>(*index));
    found.command = next;
  }
  Command& cmd = *found.command;
  // Only a root with children and no args rejects a leftover positional word. Any other command
  // receives it as an argument.
  if (!cmd.args && !cmd.children_.empty() && !cmd.parent_) {
    if (auto index = firstCommandWord(cmd, found.args)) {
      const std::string& typed = found.args[*index];
      std::string text = "unknown command " + quote(typed) + " for " + quote(cmd.commandPath());
      auto suggestions = suggestionsFor(cmd, typed);
      if (!suggestions.empty()) {
        text += "\n\nDid you mean this?\n";
        for (const auto& s : suggestions) text += "\t" + s + "\n";
      }
      throw UsageError(text);
    }
  }
  return found;
}

namespace {

// The letter at the front of a group of short flags, in double quotes: a whole UTF-8 character
// when one begins there (the user typed a letter, not a byte), else the single byte escaped.
std::string quoteLetter(std::string_view shorthands) {
  size_t end = 0;
  // decodeUtf8 moves end past one whole character, or past one byte if none begins there.
  decodeUtf8(shorthands, end);
  return quote(shorthands.substr(0, end));
}

class ShortFlagReader {
 public:
  // next_ refers to parseFlags' own index, so a value taken from the following word is also
  // skipped by the outer loop.
  ShortFlagReader(const FlagSet& flags, const Args& words, size_t& next)
      : flags_(flags), words_(words), next_(next) {}

  // Reads one group of short flags ("-abc", "-s value", "-svalue", "-s=value").
  void read(const std::string& word) {
    std::string shorthands = word.substr(1);
    while (!shorthands.empty()) shorthands = readOne(shorthands);
  }

 private:
  std::string readOne(const std::string& shorthands) {
    Flag* flag = flags_.byShorthand(shorthands[0]);
    if (!flag)
      throw UsageError("unknown shorthand flag: " + quoteLetter(shorthands) + " in -" + shorthands);
    std::string rest = shorthands.substr(1);
    std::string value;
    // Cases in order: "-s=v" gives v. A boolean takes one letter and leaves the rest as more
    // shorthands, so "-ab" sets both. Any other type takes the rest, as in "-sweb", or else the
    // next word.
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      value = shorthands.substr(2);
      rest.clear();
    } else if (flag->type == FlagType::Bool) {
      value = "true";
    } else if (shorthands.size() > 1) {
      value = shorthands.substr(1);
      rest.clear();
    } else if (next_ < words_.size()) {
      value = words_[next_++];
    } else {
      throw UsageError("flag needs an argument: " + quoteLetter(shorthands) + " in -" + shorthands);
    }
    setFlagValue(*flag, value);
    return rest;
  }

  const FlagSet& flags_;
  const Args& words_;
  size_t& next_;
};

}  // namespace

Args Parser::parseFlags(Command& cmd, const Args& words) {
  FlagSet flags = flagsOf(cmd);
  Args positional;
  size_t next = 0;
  while (next < words.size()) {
    const std::string& s = words[next++];
    // A lone "-" and any word not starting with '-' are positional.
    if (s.size() < 2 || s[0] != '-') {
      positional.push_back(s);
      continue;
    }
    if (s[1] != '-') {
      ShortFlagReader(flags, words, next).read(s);
      continue;
    }
    if (s.size() == 2) {  // "--": everything after it is positional
      positional.insert(positional.end(), words.begin() + static_cast<std::ptrdiff_t>(next),
                        words.end());
      break;
    }
    std::string name = s.substr(2);
    // Rejects words such as "---x" and "--=x".
    if (name[0] == '-' || name[0] == '=') throw UsageError("bad flag syntax: " + s);
    std::optional<std::string> inlineValue;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      // "--name=" gives an empty value, which is valid for a string flag.
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    Flag* flag = flags.byName(name);
    if (!flag) throw UsageError("unknown flag: --" + name);
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (flag->type == FlagType::Bool) {
      // A boolean never takes the next word, so in "--resend false" the word "false" stays
      // positional.
      value = "true";
    } else if (next < words.size()) {
      value = words[next++];
    } else {
      throw UsageError("flag needs an argument: " + s);
    }
    setFlagValue(*flag, value);
  }
  return positional;
}

bool Parser::isAvailable(const Command& cmd) {
  // Recursive: a command that cannot run counts only if some descendant below it is available.
  if (cmd.hidden || cmd.isHelpCommand_) return false;
  return runnable(cmd) || hasAvailableSubCommands(cmd);
}

bool Parser::hasAvailableSubCommands(const Command& cmd) {
  return std::any_of(cmd.children_.begin(), cmd.children_.end(),
                     [](const CommandPtr& c) { return isAvailable(*c); });
}

std::vector<Command*> Parser::sortedChildren(const Command& cmd) {
  std::vector<Command*> children;
  for (const auto& c : cmd.children_) children.push_back(c.get());
  // A stable sort keeps children with equal names in the order they were defined.
  std::stable_sort(children.begin(), children.end(),
                   [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return children;
}

namespace {

// Levenshtein distance over bytes, kept in one row. diagonal holds the previous row's value at j-1
// before row[j] is overwritten. "lgoin" to "login" costs 2, because a swap counts as two
// substitutions.
size_t editDistance(const std::string& s, const std::string& t) {
  std::vector<size_t> row(t.size() + 1);
  for (size_t j = 0; j <= t.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= s.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= t.size(); ++j) {
      size_t above = row[j];
      row[j] = s[i - 1] == t[j - 1] ? diagonal : 1 + std::min({above, row[j - 1], diagonal});
      diagonal = above;
    }
  }
  return row[t.size()];
}

}  // namespace

std::vector<std::string> Parser::suggestionsFor(const Command& cmd, const std::string& typed) {
  const std::string word = toLower(typed);
  std::vector<std::string> out;
  for (const auto& child : cmd.children_) {
    if (!isAvailable(*child)) continue;
    std::string name = toLower(child->name());
    // Comparison ignores case. A child matches when it is within two edits, or when its name
    // starts with what was typed, so "dep" matches "deploy". Suggestions come out in definition
    // order, not sorted.
    if (editDistance(word, name) <= 2 || startsWith(name, word)) out.push_back(child->name());
  }
  return out;
}

}  // namespace skorra::cli
