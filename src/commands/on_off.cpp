/*
 * Builds single-word on/off commands and turns their word into a bool. validArgs offers the two
 * words for completion, and switchValue refuses any other word at run time.
 */
#include "commands/on_off.hpp"

#include "text/error.hpp"

namespace skorra::commands {

cli::CommandPtr onOffCmd(const std::string& use, const std::string& shortDesc,
                         cli::Handler handler) {
  auto cmd = cli::leaf(use, shortDesc, std::move(handler), cli::exactArgs(1));
  cmd->validArgs = {"on", "off"};
  return cmd;
}

bool switchValue(const std::string& word) {
  if (word == "on") return true;
  if (word == "off") return false;
  throw Error("use on or off");
}

}  // namespace skorra::commands
