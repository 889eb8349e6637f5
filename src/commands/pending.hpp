#pragma once
// Temporary stand-ins for command families that have not landed yet. Each family deletes its
// pending_<family>.cpp when its real commands arrive; this header goes with the last one.

#include <memory>
#include <string>

#include "commands/commands.hpp"
#include "core/error.hpp"

namespace skorra::commands {

inline void notYetAvailable(Command& cmd, const Args&) {
  throw Error("\"" + cmd.name() + "\" is not available in this build yet");
}

inline CommandPtr pendingCmd(const std::string& use, const std::string& shortDesc) {
  auto cmd = std::make_unique<Command>(use, shortDesc);
  cmd->run = notYetAvailable;
  return cmd;
}

}  // namespace skorra::commands
