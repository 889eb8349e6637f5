/*
 * Variable, run and shell commands whose handler throws that the named command is not available in
 * this build yet.
 */
#include "commands/pending.hpp"

namespace skorra::commands {

CommandPtr variablesCmd() { return pendingCmd("variables", "Manage variables"); }
CommandPtr runCmd() { return pendingCmd("run", "Run a local command with the service's variables injected"); }
CommandPtr shellCmd() { return pendingCmd("shell", "Start a local shell with the service's variables"); }

}  // namespace skorra::commands
