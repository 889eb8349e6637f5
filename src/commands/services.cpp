// The services of the linked project.

#include <memory>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/records.hpp"
#include "core/resolve.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// The first column marks the linked service with "*". Its header is a single space, so the mark
// has a column of its own.
void runServiceList(Command&, const Args&) {
  auto [config, client, link] = linked();
  Project project = getProject(client, link.projectId);
  if (jsonOut) {
    printJSON(project.services);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& s : project.services)
    rows.push_back({s.id == link.serviceId ? "*" : "", s.name, s.slug, s.id});
  // The columns are mark, name, slug and id, matching the header.
  table(" \tNAME\tSLUG\tID", rows);
}

void runServiceCreate(Command& cmd, const Args& args) {
  auto [config, client, link] = linked();
  json::Any body = json::Any::object();
  body["name"] = args[0];
  const std::string& repo = cmd.getString("repo");
  const std::string& image = cmd.getString("image");
  // A source is sent only when a repo or an image is given, so a branch alone is ignored. The
  // unset one of repo and image goes out as an empty string.
  if (!repo.empty() || !image.empty()) {
    body["source"] = {{"repo", repo}, {"branch", cmd.getString("branch")}, {"image", image}};
  }
  Service service;
  client.do_("POST", "/v1/projects/" + seg(link.projectId) + "/services", Body::json(body),
             service);
  writeStdout(strf("Created service %s (%s)\n", service.name, service.id));
}

// Uses setup and config.link() rather than linked(), so it keeps found.dir for writing back. The
// name is looked up in the link's project.
void runServiceLink(Command&, const Args& args) {
  auto [config, client] = setup();
  FoundLink found = config.link();
  Project project = getProject(client, found.link.projectId);
  Service service = findService(project, args[0]);
  found.link.serviceId = service.id;
  found.link.service = service.name;
  // The updated link is stored in the config's links under found.dir, replacing that entry.
  updateConfig([&](Config& c) { c.links[found.dir] = found.link; });
  writeStdout("Linked service " + service.name + "\n");
}

// Always prints JSON, whatever jsonOut says. json::Object keeps every member the platform sent.
void runServiceConfig(Command&, const Args&) {
  auto [config, client, link] = linked();
  requireService(link);
  json::Object settings;
  client.do_("GET", instancePath(link.serviceId, link.environmentId), Body::none(), settings);
  printJSON(settings);
}

}  // namespace

CommandPtr serviceCmd() {
  auto group = std::make_unique<Command>("service", "Manage services of the linked project");
  // "svc" reaches the same group.
  group->aliases = {"svc"};

  auto list = cli::leaf("list", "List services", runServiceList);

  auto create =
      cli::leaf("create NAME", "Create a service from a GitHub repo, a Docker image, or empty",
                runServiceCreate, cli::exactArgs(1));
  create->stringFlag("repo", 0, "", "GitHub repo owner/name");
  create->stringFlag("branch", 0, "", "branch to deploy");
  // All three source flags default to empty, which means no source is sent.
  create->stringFlag("image", 0, "", "Docker image, e.g. redis:7");

  auto link = cli::leaf("link NAME", "Link the current directory to a service", runServiceLink,
                        cli::exactArgs(1));

  auto config =
      cli::leaf("config", "Show the linked service's configuration in the linked environment",
                runServiceConfig);

  group->add(std::move(list));
  group->add(std::move(create));
  group->add(std::move(link));
  group->add(std::move(config));
  return group;
}

}  // namespace skorra::commands
