#pragma once
// The constructors and handlers that each command family supplies to the root command.

#include <string>

#include "cli/command.hpp"

namespace skorra::commands {

using cli::Args;
using cli::Command;
using cli::CommandPtr;

// Accounts: accounts.cpp
CommandPtr loginCmd();
void logoutCmd(Command& cmd, const Args& args);
void whoamiCmd(Command& cmd, const Args& args);
CommandPtr verifyCmd();

// Workspaces and projects: projects.cpp
void workspacesCmd(Command& cmd, const Args& args);
CommandPtr projectsCmd();

// Directory links: link.cpp
CommandPtr linkCmd();
void unlinkCmd(Command& cmd, const Args& args);
void statusCmd(Command& cmd, const Args& args);
CommandPtr initCmd();

// Environments and services: environments.cpp, services.cpp
CommandPtr envCmd();
CommandPtr serviceCmd();

// Project tokens: tokens.cpp
CommandPtr tokensCmd();

// Variables and local programs: variables.cpp, run.cpp
CommandPtr variablesCmd();
CommandPtr runCmd();
CommandPtr shellCmd();

// Deployments: deploy.cpp, lifecycle.cpp, logs.cpp, github.cpp
CommandPtr upCmd();
CommandPtr deployCmd();
CommandPtr deploymentsCmd();
CommandPtr deploymentActionCmd(const std::string& name, const std::string& shortDesc,
                               const std::string& action);
CommandPtr restartCmd();
CommandPtr downCmd();
CommandPtr logsCmd();
CommandPtr githubCmd();

// Service resources: domains.cpp, tcp_proxy.cpp, volumes.cpp, buckets.cpp, templates.cpp,
// scale.cpp
CommandPtr domainCmd();
CommandPtr tcpProxyCmd();
void openCmd(Command& cmd, const Args& args);
CommandPtr volumeCmd();
CommandPtr backupCmd();
CommandPtr bucketCmd();
CommandPtr addCmd();
void templatesCmd(Command& cmd, const Args& args);
CommandPtr templateCmd();
CommandPtr scaleCmd();
void prEnvsCmd(Command& cmd, const Args& args);
void sleepCmd(Command& cmd, const Args& args);

// Observability, money and administration: metrics.cpp, webhooks.cpp, notifications.cpp,
// billing.cpp, usage.cpp, admin.cpp
CommandPtr metricsCmd();
CommandPtr webhookCmd();
CommandPtr notificationsCmd();
CommandPtr billingCmd();
CommandPtr usageCmd();
CommandPtr adminCmd();

// Remote access: ssh.cpp, tunnel.cpp, connect.cpp
CommandPtr sshCmd();
CommandPtr tunnelCmd();
void connectCmd(Command& cmd, const Args& args);

// The root command with every top-level command in its place.
CommandPtr rootCmd();

}  // namespace skorra::commands
