#pragma once
// Which service a command acts on: the "service" and "shared" flags, a named service, or the
// directory's link.

#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "core/client.hpp"
#include "core/config.hpp"

namespace skorra::commands {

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

// The "service" flag of a command that acts on one service, the linked one by default.
void addServiceFlag(cli::Command& cmd);

// The scope rule for the "service" flag of cmd (see addServiceFlag); when neither the flag nor
// the link names a service, the failure says how to name or link one.
std::string targetService(Client& client, const Link& link, const cli::Command& cmd);

// The scope rule with shared off: the service called `name` in the linked project, or the linked
// service when `name` is empty; `noServiceMessage` is the failure when neither names one.
std::string targetService(Client& client, const Link& link, std::string_view name,
                          std::string_view noServiceMessage);

}  // namespace skorra::commands
