// "run" and "shell": a local program in the foreground with the resolved variables of a service
// added to its environment, its exit status handed on as the client's own.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/scope.hpp"
#include "commands/variables.hpp"
#include "core/resolve.hpp"
#include "sys/child_process.hpp"
#include "sys/foreground.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// The client's own environment, then every service variable that has a value; a service variable
// replaces the client's own of the same name. Sealed variables are left out and counted. An
// environment entry ends at its first NUL byte, so a variable holding one would reach the program
// cut short without a word: such a variable stops the command before anything is started.
std::vector<std::string> childEnvironment(const ResolvedResp& resolved, int& sealed) {
  std::vector<std::string> env = sys::currentEnvironment();
  sealed = 0;
  for (const auto& [name, value] : resolved.variables) {
    if (!value) {
      ++sealed;
      continue;
    }
    if (name.find('\0') != std::string::npos || value->find('\0') != std::string::npos)
      throw Error(strf("variable %s holds a NUL byte, which a program's environment cannot carry",
                       quote(name)));
    env.push_back(name + "=" + *value);
  }
  return sys::dedupEnvironment(env);
}

// Runs `command` with `args` in the foreground with the variables of the scope's service. Returns
// when the child ended with status 0; ends the process with the child's status otherwise.
void runWithVariables(const ScopeFlags& scope, const std::string& command,
                      const std::vector<std::string>& args) {
  auto s = linked();
  std::string serviceId = scope.serviceID(s.client, s.link);
  if (serviceId.empty()) throw Error("resolved variables are per service");

  ResolvedResp resolved = fetchResolved(s.client, s.link.environmentId, serviceId);

  int sealed = 0;
  std::vector<std::string> env = childEnvironment(resolved, sealed);
  if (sealed > 0) {
    std::string note = strf("note: %d sealed variable(s) are not available locally\n", sealed);
    std::fwrite(note.data(), 1, note.size(), stderr);
    std::fflush(stderr);
  }

  // The client's own search path finds the program; a "PATH" among the service's variables only
  // reaches the child.
  const char* ownPath = std::getenv("PATH");
  std::vector<std::string> argv{sys::lookPath(command, ownPath ? ownPath : "")};
  argv.insert(argv.end(), args.begin(), args.end());

  // Hangup and quit are taken too: ending the client by their default action would leave the
  // program running with the service's variables and nobody waiting for it.
  sys::runInForeground(argv, env, {SIGINT, SIGTERM, SIGHUP, SIGQUIT},
                       sys::WhileChildRuns::kForward);
}

void runRun(Command& cmd, const Args& args) {
  ScopeFlags scope;
  scope.read(cmd);
  runWithVariables(scope, args.front(), Args(args.begin() + 1, args.end()));
}

void runShell(Command& cmd, const Args&) {
  const char* shellVar = std::getenv("SHELL");
  std::string shell = shellVar && *shellVar ? shellVar : "/bin/sh";
  std::fputs("Entering a shell with the service's variables (exit to leave)\n", stderr);
  std::fflush(stderr);

  ScopeFlags scope;
  scope.read(cmd);
  runWithVariables(scope, shell, {});
}

}  // namespace

CommandPtr runCmd() {
  auto cmd = cli::leaf("run -- COMMAND [ARGS...]",
                       "Run a local command with the service's variables injected", runRun,
                       cli::minimumNArgs(1));
  ScopeFlags().bind(*cmd);
  return cmd;
}

CommandPtr shellCmd() {
  auto cmd = cli::leaf("shell", "Start a local shell with the service's variables", runShell);
  ScopeFlags().bind(*cmd);
  return cmd;
}

}  // namespace skorra::commands
