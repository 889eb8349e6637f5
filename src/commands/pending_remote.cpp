/*
 * Remote-access commands that throw, when run, that the named command is not available in this
 * build.
 */
#include "commands/pending.hpp"

namespace skorra::commands {

CommandPtr sshCmd() { return pendingCmd("ssh", "Run a command in the service"); }
CommandPtr tunnelCmd() { return pendingCmd("tunnel", "Forward a local port"); }
void connectCmd(Command& c, const Args& a) { notYetAvailable(c, a); }

}  // namespace skorra::commands
