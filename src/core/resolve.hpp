#pragma once
// Turning references and the directory link into workspaces, projects, environments and
// services, and the start of every command that talks to the platform.

#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "core/client.hpp"
#include "core/config.hpp"
#include "core/records.hpp"

namespace skorra {

struct Session {
  Config config;
  Client client;
};

struct LinkedSession {
  Config config;
  Client client;
  Link link;
};

// Loads the configuration and builds the client; sends nothing.
Session setup();
// setup() plus the working directory's link.
LinkedSession linked();

// Fails with "no service linked; run `skorra service link NAME`" when the link names no service.
void requireService(const Link& link);

Workspace resolveWorkspace(Client& client, std::string_view ref);
Project getProject(Client& client, const std::string& projectId);
Environment findEnv(const Project& project, std::string_view ref);
Service findService(const Project& project, std::string_view ref);

// "/v1/services/<service>/instances/<environment>".
std::string instancePath(std::string_view serviceId, std::string_view environmentId);

// The "service" and "shared" flags and the rule that turns them and the link into a service
// identifier (empty: the environment's shared scope).
struct ScopeFlags {
  std::string service;
  bool shared = false;

  void bind(cli::Command& cmd);
  // Reads the flag values of cmd (bound with bind()) into this record.
  void read(const cli::Command& cmd);
  std::string serviceID(Client& client, const Link& link) const;
};

// The scope rule with shared off, for commands that name a service another way.
// `noServiceMessage` is the failure when no service is named and none is linked.
std::string scopeServiceID(Client& client, const Link& link, std::string_view service,
                           std::string_view noServiceMessage);

// The scope rule with shared off and the given name, as "open" and "connect" use it.
std::string targetService(Client& client, const Link& link, std::string_view name,
                          std::string_view noServiceMessage);

}  // namespace skorra
