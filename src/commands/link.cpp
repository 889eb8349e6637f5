// Links between local directories and a project, an environment and a service.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/config.hpp"
#include "core/output.hpp"
#include "core/records.hpp"
#include "core/resolve.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

Link makeLink(const Project& project, const Environment& env, const Service* service) {
  Link link;
  link.projectId = project.id;
  link.projectName = project.name;
  link.environmentId = env.id;
  link.environment = env.name;
  if (service) {
    link.serviceId = service->id;
    link.service = service->name;
  }
  return link;
}

// The identifier of the project named ref in the workspace; when several share the name, the
// last one listed wins.
std::string projectIdByName(Client& client, const std::string& workspaceRef,
                            const std::string& ref) {
  Workspace workspace = resolveWorkspace(client, workspaceRef);
  ListResp<Project> list;
  client.do_("GET", "/v1/workspaces/" + seg(workspace.id) + "/projects", Body::none(), list);
  std::optional<std::string> found;
  for (const auto& p : list.data)
    if (equalFold(p.name, ref)) found = p.id;
  if (!found) throw Error(strf("project %s not found", quote(ref)));
  return *found;
}

// The last element of a directory path, as a default project name.
std::string baseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return ".";
  if (path == "/") return path;
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void runLink(Command& cmd, const Args&) {
  auto [config, client] = setup();
  const std::string& ref = cmd.getString("project");
  if (ref.empty()) throw Error("--project is required (id or name)");
  // Known before any lookup, so that a directory that vanished (or one whose path the file
  // cannot hold) is reported, never linked under another path.
  std::string dir = directoryToLink();

  std::optional<Project> byId;
  try {
    byId = getProject(client, ref);
  } catch (const std::exception&) {
    // Not an identifier the platform gives us: look for a project of that name instead.
  }
  Project project =
      byId ? std::move(*byId)
           : getProject(client, projectIdByName(client, cmd.getString("workspace"), ref));

  const std::string& envFlag = cmd.getString("environment");
  Environment env = findEnv(project, envFlag.empty() ? project.baseEnvironmentId : envFlag);
  std::optional<Service> service;
  const std::string& serviceFlag = cmd.getString("service");
  if (!serviceFlag.empty()) service = findService(project, serviceFlag);

  Link link = makeLink(project, env, service ? &*service : nullptr);
  updateConfig([&](Config& c) { c.links[dir] = link; });

  std::string line = strf("Linked %s → %s / %s", dir, project.name, env.name);
  if (!link.service.empty()) line += " / " + link.service;
  writeStdout(line + "\n");
}

void runInit(Command& cmd, const Args&) {
  auto [config, client] = setup();
  Workspace workspace = resolveWorkspace(client, cmd.getString("workspace"));
  // Fails rather than creating a project that could only be linked under another path.
  std::string dir = directoryToLink();
  std::string name = cmd.getString("name");
  if (name.empty()) name = baseName(dir);

  std::map<std::string, std::string> body{{"name", name}};
  Project created;
  client.do_("POST", "/v1/workspaces/" + seg(workspace.id) + "/projects", Body::json(body),
             created);
  Project project = getProject(client, created.id);
  Environment env = findEnv(project, project.baseEnvironmentId);

  updateConfig([&](Config& c) { c.links[dir] = makeLink(project, env, nullptr); });
  writeStdout(strf(
      "Created project %s and linked %s.\nNext: `skorra up` to deploy this directory, or `skorra "
      "add postgres`.\n",
      project.name, dir));
}

void runUnlink(Command&, const Args&) {
  Config config = loadConfig();
  FoundLink found = config.link();
  updateConfig([&](Config& c) { c.links.erase(found.dir); });
}

void runStatus(Command&, const Args&) {
  Config config = loadConfig();
  FoundLink found = config.link();
  const Link& link = found.link;
  if (jsonOut) {
    printJSON(link);
    return;
  }
  std::string text = strf("Directory:   %s\nProject:     %s (%s)\nEnvironment: %s\n", found.dir,
                          link.projectName, link.projectId, link.environment);
  if (!link.service.empty()) text += strf("Service:     %s\n", link.service);
  writeStdout(text);
}

}  // namespace

CommandPtr linkCmd() {
  auto cmd =
      cli::leaf("link", "Link the current directory to a project/environment/service", runLink);
  cmd->stringFlag("project", 'p', "", "project id or name");
  cmd->stringFlag("environment", 'e', "", "environment name (default: base environment)");
  cmd->stringFlag("service", 's', "", "service name");
  cmd->stringFlag("workspace", 'w', "", "workspace (when linking by project name)");
  return cmd;
}

CommandPtr unlinkCmd() {
  return cli::leaf("unlink", "Remove the link for the current directory", runUnlink);
}

CommandPtr statusCmd() {
  return cli::leaf("status", "Show the linked project, environment and service", runStatus);
}

CommandPtr initCmd() {
  auto cmd = cli::leaf("init", "Create a project and link the current directory to it", runInit);
  cmd->stringFlag("workspace", 'w', "", "workspace name or id");
  cmd->stringFlag("name", 'n', "", "project name (default: directory name)");
  return cmd;
}

}  // namespace skorra::commands
