// "connect [SERVICE]": a database shell on the user's machine, through a tunnel on a free
// loopback port, against the database that the service's variables name.

#include <signal.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.hpp"
#include "commands/scope.hpp"
#include "commands/variables.hpp"
#include "core/resolve.hpp"
#include "remote/db_client.hpp"
#include "remote/tunnel.hpp"
#include "sys/child_process.hpp"
#include "sys/signal_queue.hpp"
#include "text/error.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

constexpr const char* kNoService =
    "no service linked; name one (`skorra connect SERVICE`) or link one with `skorra service link "
    "NAME`";

// Takes every interrupt and drops it: while the database client runs, the interrupt key is the
// client's (it shares the terminal) and must not end this process. The thread holds only the
// queue's shared end and ends with the process.
void dropInterrupts(const sys::SignalQueue& queue) {
  std::thread([receiver = queue.receiver()] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    while (receiver.take()) {
    }
  }).detach();
}

}  // namespace

void connectCmd(Command&, const Args& args) {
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
             client.program.c_str(), static_cast<long long>(remotePort)));
  }

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), client.args.begin(), client.args.end());
  std::vector<std::string> env = sys::currentEnvironment();
  env.insert(env.end(), client.env.begin(), client.env.end());
  env = sys::dedupEnvironment(env);

  sys::SignalQueue interrupts{SIGINT};
  dropInterrupts(interrupts);

  sys::ChildProcess child = sys::ChildProcess::spawn(argv, env);
  sys::ExitStatus status = child.wait();
  if (status.signaled) sys::exitWithStatus(255);
  if (status.code != 0) sys::exitWithStatus(status.code);
}

}  // namespace skorra::commands
