// "scale": the replicas, or the autoscaling range, of the linked service, changed with one PATCH.

#include <string>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"

namespace skorra::commands {
namespace {

void runScale(Command& cmd, const Args&) {
  auto s = linked();
  requireService(s.link);

  // Only what was asked for changes: a flag counts when it was given, even at its default.
  json::Any body = json::Any::object();
  if (cmd.changed("replicas")) body["num_replicas"] = cmd.getInt("replicas");
  if (cmd.getBool("autoscale-off")) {
    body["autoscale"] = json::Any{{"disable", true}};
  } else if (cmd.changed("min") || cmd.changed("max")) {
    body["autoscale"] = json::Any{
        {"cpu_percent", cmd.getInt("cpu")}, {"max", cmd.getInt("max")}, {"min", cmd.getInt("min")}};
  }
  if (body.empty())
    throw Error("nothing to change: pass --replicas, --min/--max or --autoscale-off");

  s.client.do_("PATCH", instancePath(s.link.serviceId, s.link.environmentId), Body::json(body));
  writeStdout("Saved. Apply with: skorra redeploy\n");
}

}  // namespace

CommandPtr scaleCmd() {
  auto cmd = cli::leaf(
      "scale", "Set replicas, or CPU autoscaling (--min/--max), for the linked service", runScale);
  cmd->intFlag("replicas", 0, 1, "fixed number of replicas");
  cmd->intFlag("min", 0, 1, "autoscaling: minimum replicas");
  cmd->intFlag("max", 0, 3, "autoscaling: maximum replicas");
  cmd->intFlag("cpu", 0, 70, "autoscaling: target CPU % of the limit");
  cmd->boolFlag("autoscale-off", 0, false, "disable autoscaling");
  return cmd;
}

}  // namespace skorra::commands
