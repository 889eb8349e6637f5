#pragma once
// Turning references and the directory link into workspaces, projects, environments and
// services, and the start of every command that talks to the platform.

#include <string>
#include <string_view>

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

}  // namespace skorra
