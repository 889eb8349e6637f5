// The environments of the linked project.

#include <memory>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/records.hpp"
#include "core/resolve.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

void listEnvs(Command&, const Args&) {
  auto [config, client, link] = linked();
  Project project = getProject(client, link.projectId);
  if (jsonOut) {
    printJSON(project.environments);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& e : project.environments)
    rows.push_back({e.id == link.environmentId ? "*" : "", e.name, e.kind, e.id});
  table(" \tNAME\tKIND\tID", rows);
}

void createEnv(Command& cmd, const Args& args) {
  auto [config, client, link] = linked();
  json::Any body = json::Any::object();
  body["name"] = args[0];
  const std::string& from = cmd.getString("from");
  if (!from.empty()) {
    Project project = getProject(client, link.projectId);
    body["source_environment_id"] = findEnv(project, from).id;
  }
  Environment env;
  client.do_("POST", "/v1/projects/" + seg(link.projectId) + "/environments", Body::json(body),
             env);
  writeStdout(strf("Created environment %s (%s)\n", env.name.c_str(), env.id.c_str()));
}

void useEnv(Command&, const Args& args) {
  auto [config, client] = setup();
  FoundLink found = config.link();
  Project project = getProject(client, found.link.projectId);
  Environment env = findEnv(project, args[0]);
  // The entry keeps its directory: a link inherited from an ancestor changes for the whole tree.
  found.link.environmentId = env.id;
  found.link.environment = env.name;
  config.links[found.dir] = found.link;
  config.save();
  writeStdout("Using environment " + env.name + "\n");
}

void deleteEnv(Command&, const Args& args) {
  auto [config, client, link] = linked();
  Project project = getProject(client, link.projectId);
  Environment env = findEnv(project, args[0]);
  client.do_("DELETE", "/v1/environments/" + seg(env.id));
  writeStdout("Deleted environment " + env.name + "\n");
}

}  // namespace

CommandPtr envCmd() {
  auto group =
      std::make_unique<Command>("environment", "Manage environments of the linked project");
  group->aliases = {"env"};

  auto list = cli::leaf("list", "List environments", listEnvs);

  auto create = std::make_unique<Command>("create NAME",
                                          "Create an environment (optionally forked from another)");
  create->args = cli::exactArgs(1);
  create->stringFlag("from", 0, "", "fork configuration and variables from this environment");
  create->run = createEnv;

  auto use = cli::leaf("use NAME", "Switch the linked environment", useEnv, cli::exactArgs(1));

  auto remove = cli::leaf("delete NAME", "Delete an environment", deleteEnv, cli::exactArgs(1));

  group->add(std::move(list));
  group->add(std::move(create));
  group->add(std::move(use));
  group->add(std::move(remove));
  return group;
}

}  // namespace skorra::commands
