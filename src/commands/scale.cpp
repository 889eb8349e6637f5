// "scale", "pr-environments" and "sleep": settings the platform keeps for the linked service or
// project, each changed with one PATCH.

#include <string>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"

namespace skorra::commands {
namespace {

// "on" or "off", exactly.
bool switchValue(const std::string& word) {
  if (word == "on") return true;
  if (word == "off") return false;
  throw Error("use on or off");
}

void scale(Command& cmd, const Args&) {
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
  auto cmd = std::make_unique<Command>(
      "scale", "Set replicas, or CPU autoscaling (--min/--max), for the linked service");
  cmd->intFlag("replicas", 0, 1, "fixed number of replicas");
  cmd->intFlag("min", 0, 1, "autoscaling: minimum replicas");
  cmd->intFlag("max", 0, 3, "autoscaling: maximum replicas");
  cmd->intFlag("cpu", 0, 70, "autoscaling: target CPU % of the limit");
  cmd->boolFlag("autoscale-off", 0, false, "disable autoscaling");
  cmd->run = scale;
  return cmd;
}

void prEnvsCmd(Command&, const Args& args) {
  auto s = linked();
  bool enabled = switchValue(args[0]);
  json::Any body = json::Any::object();
  body["pr_environments_enabled"] = enabled;
  s.client.do_("PATCH", "/v1/projects/" + seg(s.link.projectId), Body::json(body));
  writeStdout("PR environments: " + args[0] + "\n");
}

void sleepCmd(Command&, const Args& args) {
  auto s = linked();
  requireService(s.link);
  bool enabled = switchValue(args[0]);
  json::Any body = json::Any::object();
  body["sleep_when_idle"] = enabled;
  s.client.do_("PATCH", instancePath(s.link.serviceId, s.link.environmentId), Body::json(body));
  writeStdout("Sleep when idle: " + args[0] + "\n");
}

}  // namespace skorra::commands
