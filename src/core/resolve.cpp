/*
 * Starts the commands that talk to the platform and turns user references into records. setup()
 * loads the configuration and builds a client, and linked() adds the directory's link.
 * resolveWorkspace() asks the server for the workspace list. findEnv() and findService() only
 * search a project already fetched by getProject().
 */
#include "core/resolve.hpp"

#include "core/api_path.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra {

Session setup() {
  Config config = loadConfig();
  Client client = newClient(config);
  return {std::move(config), std::move(client)};
}

LinkedSession linked() {
  auto [config, client] = setup();
  Link link = config.link().link;
  return {std::move(config), std::move(client), std::move(link)};
}

void requireService(const Link& link) {
  if (link.serviceId.empty()) throw Error("no service linked; run `skorra service link NAME`");
}

Workspace resolveWorkspace(Client& client, std::string_view ref) {
  ListResp<Workspace> list;
  client.do_("GET", "/v1/workspaces", Body::none(), list);
  if (list.data.empty()) throw Error("you have no workspaces");
  // An empty reference picks the first workspace in the server's order.
  if (ref.empty()) return list.data.front();
  // The first hit in list order wins. If one workspace's slug equals another's name, whichever
  // comes first is returned.
  for (const auto& w : list.data)
    if (w.id == ref || w.slug == ref || equalFold(w.name, ref)) return w;
  throw Error(strf("workspace %s not found", quote(ref)));
}

Project getProject(Client& client, const std::string& projectId) {
  Project project;
  client.do_("GET", "/v1/projects/" + seg(projectId), Body::none(), project);
  return project;
}

Environment findEnv(const Project& project, std::string_view ref) {
  // Environments match by id or name, never by slug; services also accept a slug.
  for (const auto& e : project.environments)
    if (e.id == ref || equalFold(e.name, ref)) return e;
  throw Error(strf("environment %s not found in %s", quote(ref), project.name));
}

Service findService(const Project& project, std::string_view ref) {
  for (const auto& s : project.services)
    if (s.id == ref || equalFold(s.name, ref) || s.slug == ref) return s;
  throw Error(strf("service %s not found in %s", quote(ref), project.name));
}

}  // namespace skorra
