#pragma once
// Finding the command that the words name and reading its flags and positional arguments.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace skorra::cli {

// The flags one command accepts: its own (local and persistent) first, then the persistent flags
// of its ancestors, nearest first. A name that is already present hides a later flag.
class FlagSet {
 public:
  void add(Flag* flag);
  Flag* byName(std::string_view name) const;
  Flag* byShorthand(char c) const;
  const std::vector<Flag*>& all() const { return flags_; }

 private:
  std::vector<Flag*> flags_;
};

class Parser {
 public:
  static FlagSet flagsOf(const Command& cmd);
  // The command's own flags and the inherited ones (not hidden by its own), each sorted by name.
  static std::vector<Flag*> ownFlags(const Command& cmd);
  static std::vector<Flag*> inheritedFlags(const Command& cmd);

  struct Found {
    Command* command;
    Args args;  // the words without the command path
  };
  // Walks the words from the root down to the command they name. A first positional word on the
  // root that names no command is a UsageError with suggestions.
  static Found find(Command& root, const Args& words);
  // The index of the first word that could name a subcommand of `cmd`: not a flag, not the value
  // of a flag written as the next word, and before "--".
  static std::optional<size_t> firstCommandWord(const Command& cmd, const Args& words);
  // Sets the flags of `cmd` from the words and returns the positional arguments.
  static Args parseFlags(Command& cmd, const Args& words);

  static bool runnable(const Command& cmd) { return static_cast<bool>(cmd.run); }
  static bool isAvailable(const Command& cmd);
  static bool hasAvailableSubCommands(const Command& cmd);
  // Children sorted by name.
  static std::vector<Command*> sortedChildren(const Command& cmd);
  static std::vector<std::string> suggestionsFor(const Command& cmd, const std::string& typed);
};

}  // namespace skorra::cli
