// "sleep": whether the linked service scales to zero while it receives no traffic, a setting the
// platform keeps for the service instance.

#include <string>

#include "commands/commands.hpp"
#include "commands/on_off.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"

namespace skorra::commands {
namespace {

void runSleep(Command&, const Args& args) {
  auto s = linked();
  requireService(s.link);
  bool enabled = switchValue(args[0]);
  json::Any body = json::Any::object();
  body["sleep_when_idle"] = enabled;
  s.client.do_("PATCH", instancePath(s.link.serviceId, s.link.environmentId), Body::json(body));
  writeStdout("Sleep when idle: " + args[0] + "\n");
}

}  // namespace

CommandPtr sleepCmd() {
  return onOffCmd(
      "sleep on|off",
      "Scale the linked service to zero when it receives no traffic (wakes on the next request)",
      runSleep);
}

}  // namespace skorra::commands
