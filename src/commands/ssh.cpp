// "ssh" (alias "exec"): a command, by default a login shell, inside a running replica of a
// service, its standard streams joined to the user's terminal over one WebSocket connection.

#include <unistd.h>

#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/scope.hpp"
#include "core/resolve.hpp"
#include "remote/exec_protocol.hpp"
#include "remote/exec_session.hpp"
#include "sys/terminal.hpp"

namespace skorra::commands {
namespace {

void runSsh(Command& cmd, const Args& args) {
  auto s = linked();
  std::string serviceId = targetService(s.client, s.link, cmd);
  std::vector<std::string> command = args.empty() ? remote::exec::defaultCommand() : args;
  bool terminal = sys::isTerminal(STDIN_FILENO) && !cmd.getBool("no-tty");
  std::string path = remote::exec::execPath(serviceId, s.link.environmentId, command,
                                            cmd.getString("replica"), terminal);
  remote::runExecSession(s.client, path, terminal);
}

}  // namespace

CommandPtr sshCmd() {
  auto cmd = cli::leaf("ssh [-- COMMAND [ARGS...]]",
                       "Open a shell (or run a command) inside the running service", runSsh);
  cmd->aliases = {"exec"};
  addServiceFlag(*cmd);
  cmd->stringFlag("replica", 0, "", "a specific replica (pod name)");
  cmd->boolFlag("no-tty", 'T', false, "don't allocate a terminal");
  return cmd;
}

}  // namespace skorra::commands
