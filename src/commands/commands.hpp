#pragma once
// The command builders that each command family supplies to the root command.
//
// One rule for every command: its definition (use, help texts, flags, argument rule) and its
// handler live together in its family's file, the file named after the command or its family.
// A builder `xxxCmd()` returns the command; a command with a handler is made with cli::leaf, a
// group with its subcommands by its builder. Handlers are named `run` and the command's path
// (runWhoami, runDomainAdd, runAdminKeysRotate) and stay inside their family's file.

#include "cli/command.hpp"

namespace skorra::commands {

using cli::Args;
using cli::Command;
using cli::CommandPtr;

// Accounts: accounts.cpp
CommandPtr loginCmd();
CommandPtr logoutCmd();
CommandPtr whoamiCmd();
CommandPtr verifyCmd();

// Workspaces and projects: projects.cpp
CommandPtr workspacesCmd();
CommandPtr projectsCmd();

// Directory links: link.cpp
CommandPtr linkCmd();
CommandPtr unlinkCmd();
CommandPtr statusCmd();
CommandPtr initCmd();

// Environments: environments.cpp
CommandPtr environmentCmd();
CommandPtr prEnvironmentsCmd();

// Services: services.cpp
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
CommandPtr redeployCmd();
CommandPtr rollbackCmd();
CommandPtr cancelCmd();
CommandPtr restartCmd();
CommandPtr downCmd();
CommandPtr logsCmd();
CommandPtr githubCmd();

// Service resources: domains.cpp, tcp_proxy.cpp, volumes.cpp, buckets.cpp, templates.cpp,
// scale.cpp, sleep.cpp
CommandPtr domainCmd();
CommandPtr openCmd();
CommandPtr tcpProxyCmd();
CommandPtr volumeCmd();
CommandPtr backupCmd();
CommandPtr bucketCmd();
CommandPtr templatesCmd();
CommandPtr templateCmd();
CommandPtr addCmd();
CommandPtr scaleCmd();
CommandPtr sleepCmd();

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
CommandPtr connectCmd();

// The root command with every top-level command in its place: root.cpp.
CommandPtr rootCmd();

}  // namespace skorra::commands
