/*
 * Decides which service a command acts on. ScopeFlags::bind registers the service and shared
 * flags, read copies their values, and serviceID returns empty for the shared scope or defers to
 * targetService. targetService prefers a service named by the flag, looked up in the linked
 * project, over the directory's linked service.
 */
#include "commands/scope.hpp"

#include "core/resolve.hpp"
#include "text/error.hpp"

namespace skorra::commands {

void addServiceFlag(cli::Command& cmd) {
  cmd.stringFlag("service", 's', "", "service name (default: linked service)");
}

// This overload's failure message points to linking a service, because it has no shared scope to
// suggest.
std::string targetService(Client& client, const Link& link, const cli::Command& cmd) {
  return targetService(
      client, link, cmd.getString("service"),
      "no service linked; pass --service NAME or link one with `skorra service link NAME`");
}

void ScopeFlags::bind(cli::Command& cmd) {
  addServiceFlag(cmd);
  cmd.boolFlag("shared", 0, false, "operate on shared variables");
}

void ScopeFlags::read(const cli::Command& cmd) {
  service = cmd.getString("service");
  shared = cmd.getBool("shared");
}

std::string ScopeFlags::serviceID(Client& client, const Link& link) const {
  // Shared takes precedence, so a service flag given alongside it is ignored.
  if (shared) return "";
  return targetService(client, link, service, "no service linked; pass --service NAME or --shared");
}

std::string targetService(Client& client, const Link& link, std::string_view name,
                          std::string_view noServiceMessage) {
  if (name.empty()) {
    if (!link.serviceId.empty()) return link.serviceId;
    throw Error(std::string(noServiceMessage));
  }
  // A named service costs a project fetch, and is looked up only among the services of the linked
  // project.
  Project project = getProject(client, link.projectId);
  return findService(project, name).id;
}

}  // namespace skorra::commands
