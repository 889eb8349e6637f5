#pragma once
// Shell completion: the "completion" command with its script generators, and the hidden callback
// ("__complete", "__completeNoDesc") that those scripts run to ask for candidates.

#include <string>

#include "cli/command.hpp"

namespace skorra::cli {

class Completer {
 public:
  // The callback's names; the second one leaves out descriptions.
  static constexpr const char* kCallback = "__complete";
  static constexpr const char* kCallbackNoDesc = "__completeNoDesc";

  // Shell completion directives, a bit set read by the scripts.
  static constexpr int kDirectiveError = 1;
  static constexpr int kDirectiveNoSpace = 2;
  static constexpr int kDirectiveNoFileComp = 4;

  static CommandPtr completionCommand(const Command& root);
  // The hidden callback, with or without descriptions.
  static CommandPtr callbackCommand(bool descriptions);

  // Writes the candidates for `partial` after `words`, one per line, then ":<directive>".
  static void complete(Command& root, const Args& words, const std::string& partial,
                       bool descriptions, std::ostream& out);
};

// The completion scripts, for a program of the given name.
std::string bashCompletionScript(const std::string& program, bool descriptions);
std::string zshCompletionScript(const std::string& program, bool descriptions);
std::string fishCompletionScript(const std::string& program, bool descriptions);
std::string powershellCompletionScript(const std::string& program, bool descriptions);

}  // namespace skorra::cli
