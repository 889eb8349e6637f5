// "tunnel PORT" (alias "port-forward"): a port of the running service reachable on the user's
// machine, through the API, until interrupted.

#include <string>

#include "commands/commands.hpp"
#include "commands/scope.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "remote/port_arg.hpp"
#include "remote/tunnel.hpp"
#include "text/error.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// The service id comes from the --service flag or the link via targetService. The same flag's text
// is kept only for the message.
void runTunnel(Command& cmd, const Args& args) {
  auto s = linked();
  const std::string& serviceFlag = cmd.getString("service");
  std::string serviceId = targetService(s.client, s.link, cmd);

  int remotePort = remote::parsePortArg(args.front());
  int64_t localFlag = cmd.getInt("local");
  // A --local of 0, the default, reuses the remote port: "tunnel 5432" listens on 5432, and "-l
  // 15432" on 15432.
  int64_t localPort = localFlag == 0 ? remotePort : localFlag;

  // The listener is opened before the message, so the printed local port is the one actually
  // bound. endOnSignals is set up before serve starts.
  auto tunnel = remote::Tunnel::listen(localPort);
  tunnel->endOnSignals();

  // The name shown is the flag text as typed, or the linked service's name when the flag is empty.
  const std::string& serviceName = serviceFlag.empty() ? s.link.service : serviceFlag;
  std::string line = strf("Forwarding 127.0.0.1:%d \u2192 %s:%d (Ctrl+C to stop)\n", tunnel->port(),
                          serviceName, remotePort);
  writeStdout(line);

  // Relays connections on the listener to the remote port, through the API client.
  tunnel->serve(s.client, serviceId, s.link.environmentId, remotePort);
}

}  // namespace

CommandPtr tunnelCmd() {
  auto cmd =
      cli::leaf("tunnel PORT",
                "Forward a local port to a port of the running service (private, through the API)",
                runTunnel, cli::exactArgs(1));
  cmd->aliases = {"port-forward"};
  addServiceFlag(*cmd);
  cmd->intFlag("local", 'l', 0, "local port (default: same as PORT; 0 picks one)");
  return cmd;
}

}  // namespace skorra::commands
