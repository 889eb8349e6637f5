// "environment": the environments of the linked project; "pr-environments": whether every pull
// request of the linked project gets one of its own.

#include <memory>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/on_off.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/records.hpp"
#include "core/resolve.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

void runEnvironmentList(Command&, const Args&) {
  auto [config, client, link] = linked();
  Project project = getProject(client, link.projectId);
  if (jsonOut) {
    printJSON(project.environments);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  // The marker column shows "*" only for the environment the directory is linked to, matched by
  // identifier.
  for (const auto& e : project.environments)
    rows.push_back({e.id == link.environmentId ? "*" : "", e.name, e.kind, e.id});
  // The first heading is a blank, so the column holds only the marker.
  table(" \tNAME\tKIND\tID", rows);
}

void runEnvironmentCreate(Command& cmd, const Args& args) {
  auto [config, client, link] = linked();
  json::Any body = json::Any::object();
  body["name"] = args[0];
  const std::string& from = cmd.getString("from");
  // An empty --from means no fork, and the project is fetched only in that case to resolve the
  // source environment.
  if (!from.empty()) {
    Project project = getProject(client, link.projectId);
    // The platform receives the source environment by identifier, whatever text the user gave to
    // findEnv.
    body["source_environment_id"] = findEnv(project, from).id;
  }
  Environment env;
  client.do_("POST", "/v1/projects/" + seg(link.projectId) + "/environments", Body::json(body),
             env);
  writeStdout(strf("Created environment %s (%s)\n", env.name, env.id));
}

void runEnvironmentUse(Command&, const Args& args) {
  // setup() rather than linked() is used, because the command needs the FoundLink with the
  // directory that holds the entry, not just the link.
  auto [config, client] = setup();
  FoundLink found = config.link();
  Project project = getProject(client, found.link.projectId);
  Environment env = findEnv(project, args[0]);
  // The entry keeps its directory: a link inherited from an ancestor changes for the whole tree.
  found.link.environmentId = env.id;
  // The name is stored next to the identifier, so "status" can print it without asking the
  // platform.
  found.link.environment = env.name;
  // The whole link under its original directory key is replaced; the project and service in it are
  // kept from the loaded link.
  updateConfig([&](Config& c) { c.links[found.dir] = found.link; });
  writeStdout("Using environment " + env.name + "\n");
}

void runEnvironmentDelete(Command&, const Args& args) {
  auto [config, client, link] = linked();
  Project project = getProject(client, link.projectId);
  Environment env = findEnv(project, args[0]);
  // The environment is looked up in the linked project first, so a name from another project fails
  // before any deletion.
  client.do_("DELETE", "/v1/environments/" + seg(env.id));
  writeStdout("Deleted environment " + env.name + "\n");
}

void runPrEnvironments(Command&, const Args& args) {
  auto s = linked();
  // args[0] is the on or off word; the output below echoes it as typed rather than the converted
  // boolean.
  bool enabled = switchValue(args[0]);
  json::Any body = json::Any::object();
  body["pr_environments_enabled"] = enabled;
  // The PATCH body carries only this one member.
  s.client.do_("PATCH", "/v1/projects/" + seg(s.link.projectId), Body::json(body));
  writeStdout("PR environments: " + args[0] + "\n");
}

}  // namespace

CommandPtr environmentCmd() {
  auto group =
      std::make_unique<Command>("environment", "Manage environments of the linked project");
  group->aliases = {"env"};

  auto list = cli::leaf("list", "List environments", runEnvironmentList);

  auto create = cli::leaf("create NAME", "Create an environment (optionally forked from another)",
                          runEnvironmentCreate, cli::exactArgs(1));
  // There is no short form, and the empty default leaves the new environment unforked.
  create->stringFlag("from", 0, "", "fork configuration and variables from this environment");

  auto use =
      cli::leaf("use NAME", "Switch the linked environment", runEnvironmentUse, cli::exactArgs(1));

  // The variable is named remove, while the command the user types is "delete".
  auto remove =
      cli::leaf("delete NAME", "Delete an environment", runEnvironmentDelete, cli::exactArgs(1));

  group->add(std::move(list));
  group->add(std::move(create));
  group->add(std::move(use));
  group->add(std::move(remove));
  return group;
}

CommandPtr prEnvironmentsCmd() {
  return onOffCmd("pr-environments on|off",
                  "Create an environment for every pull request of the linked project",
                  runPrEnvironments);
}

}  // namespace skorra::commands
