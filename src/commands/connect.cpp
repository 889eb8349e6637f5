// "connect [SERVICE]": a database shell on the user's machine, through a tunnel on a free
// loopback port, against the database that the service's variables name.

#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/scope.hpp"
#include "commands/variables.hpp"
#include "core/resolve.hpp"
#include "remote/db_client.hpp"
#include "remote/tunnel.hpp"
#include "sys/child_process.hpp"
#include "sys/foreground.hpp"
#include "text/error.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

constexpr const char* kNoService =
    "no service linked; name one (`skorra connect SERVICE`) or link one with `skorra service link "
    "NAME`";

void runConnect(Command&, const Args& args) {
  auto s = linked();
  std::string serviceId =
      targetService(s.client, s.link, args.empty() ? "" : args.front(), kNoService);

  ResolvedResp resolved = fetchResolved(s.client, s.link.environmentId, serviceId);
  remote::DbClient db = remote::detectDatabase(resolved.variables);
  int64_t remotePort = db.remotePort();

  // The tunnel lives exactly as long as this handler: destroying it closes the listener.
  auto tunnel = remote::Tunnel::listen(0);
  tunnel->serveInBackground(s.client, serviceId, s.link.environmentId, remotePort);

  remote::ClientCommand client = db.clientCommand(tunnel->port());
  const char* searchPath = std::getenv("PATH");
  std::string program;
  try {
    program = sys::lookPath(client.program, searchPath ? searchPath : "");
  } catch (const Error&) {
    throw Error(
        strf("%s is not installed; install it, or use `skorra tunnel %lld` with your own client",
             client.program, static_cast<long long>(remotePort)));
  }

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), client.args.begin(), client.args.end());
  std::vector<std::string> env = sys::currentEnvironment();
  env.insert(env.end(), client.env.begin(), client.env.end());
  env = sys::dedupEnvironment(env);

  // While the database client runs, the interrupt key is its own (it shares the terminal) and
  // must not end this process.
  sys::runInForeground(argv, env, {SIGINT}, sys::WhileChildRuns::kDrop);
}

}  // namespace

CommandPtr connectCmd() {
  return cli::leaf("connect [SERVICE]",
                   "Open a database shell (psql, mysql, redis-cli, mongosh) to a database service",
                   runConnect, cli::maximumNArgs(1));
}

}  // namespace skorra::commands
