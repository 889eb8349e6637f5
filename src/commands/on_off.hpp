#pragma once
// Commands that turn one setting on or off with a single word: "on" or "off".

#include <string>

#include "cli/command.hpp"

namespace skorra::commands {

// A command with `handler` that takes exactly one argument, completed as "on" or "off".
cli::CommandPtr onOffCmd(const std::string& use, const std::string& shortDesc,
                         cli::Handler handler);

// "on" or "off", exactly; anything else fails with "use on or off".
bool switchValue(const std::string& word);

}  // namespace skorra::commands
