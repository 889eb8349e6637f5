// Workspaces and the projects of one workspace.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/prompt.hpp"
#include "core/records.hpp"
#include "core/resolve.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// The collection path for a workspace's projects, shared by list and create so both address the
// same URL.
std::string projectsPath(const Workspace& workspace) {
  return "/v1/workspaces/" + seg(workspace.id) + "/projects";
}

// The workspace comes from the persistent "workspace" flag of the projects group, which is empty
// by default. resolveWorkspace turns it into a record.
void runProjectsList(Command& cmd, const Args&) {
  auto [config, client] = setup();
  Workspace workspace = resolveWorkspace(client, cmd.getString("workspace"));
  ListResp<Project> list;
  client.do_("GET", projectsPath(workspace), Body::none(), list);
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  // The column order here must match the tab-separated header below.
  for (const auto& p : list.data) rows.push_back({p.id, p.name, p.description});
  table("ID\tNAME\tDESCRIPTION", rows);
}

// args[0] is present because the command demands exactly one argument. Only the name goes into the
// request body.
void runProjectsCreate(Command& cmd, const Args& args) {
  auto [config, client] = setup();
  Workspace workspace = resolveWorkspace(client, cmd.getString("workspace"));
  std::map<std::string, std::string> body{{"name", args[0]}};
  Project project;
  client.do_("POST", projectsPath(workspace), Body::json(body), project);
  if (jsonOut) {
    printJSON(project);
    return;
  }
  writeStdout(strf("Created project %s (%s). Link it with: skorra link --project %s\n",
                   project.name, project.id, project.id));
}

// Fetches the project first, so an unknown id fails before any prompt. The typed name must match
// exactly, including case.
void runProjectsDelete(Command&, const Args& args) {
  auto [config, client] = setup();
  Project project = getProject(client, args[0]);
  // Input that ends before an answer never confirms, not even for a project with an empty name.
  bool confirmed = false;
  try {
    confirmed =
        prompt(strf("Type the project name (%s) to confirm: ", project.name)) == project.name;
  } catch (const Error&) {
  }
  // Throws before the DELETE is sent, so an unmatched answer deletes nothing.
  if (!confirmed) throw Error("confirmation did not match; aborted");
  client.do_("DELETE", "/v1/projects/" + seg(project.id));
  writeStdout("Deleted " + project.name + "\n");
}

void runWorkspaces(Command&, const Args&) {
  auto [config, client] = setup();
  ListResp<Workspace> list;
  client.do_("GET", "/v1/workspaces", Body::none(), list);
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  // The columns are id, name, slug and role, matching the header.
  for (const auto& w : list.data) rows.push_back({w.id, w.name, w.slug, w.role});
  table("ID\tNAME\tSLUG\tROLE", rows);
}

}  // namespace

CommandPtr workspacesCmd() {
  auto cmd = cli::leaf("workspaces", "List your workspaces", runWorkspaces);
  cmd->aliases = {"ws"};
  return cmd;
}

CommandPtr projectsCmd() {
  auto group = std::make_unique<Command>("projects", "Manage projects");
  // Persistent, so list and create inherit the flag. delete identifies its project by id and does
  // not read it.
  group->persistentStringFlag("workspace", 'w', "", "workspace id or slug");

  auto list = cli::leaf("list", "List projects", runProjectsList);

  auto create = cli::leaf("create NAME", "Create a project (with a production environment)",
                          runProjectsCreate, cli::exactArgs(1));

  auto remove = cli::leaf("delete PROJECT_ID", "Delete a project and everything in it",
                          runProjectsDelete, cli::exactArgs(1));

  group->add(std::move(list));
  group->add(std::move(create));
  group->add(std::move(remove));
  return group;
}

}  // namespace skorra::commands
