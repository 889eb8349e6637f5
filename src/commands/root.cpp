#include <memory>
#include <vector>

#include "commands/commands.hpp"
#include "core/output.hpp"
#include "core/version.hpp"

namespace skorra::commands {
namespace {

using cli::leaf;

CommandPtr onOffCmd(const std::string& use, const std::string& shortDesc, cli::Handler handler) {
  auto cmd = leaf(use, shortDesc, std::move(handler), cli::exactArgs(1));
  cmd->validArgs = {"on", "off"};
  return cmd;
}

}  // namespace

CommandPtr rootCmd() {
  auto root = std::make_unique<Command>("skorra", "Deploy and manage apps on Skorra");
  root->version = version;
  root->persistentBoolFlag("json", 0, false, "print JSON output").boundBool = &jsonOut;

  auto workspaces = leaf("workspaces", "List your workspaces", workspacesCmd);
  workspaces->aliases = {"ws"};
  auto connect =
      leaf("connect [SERVICE]",
           "Open a database shell (psql, mysql, redis-cli, mongosh) to a database service",
           connectCmd, cli::maximumNArgs(1));

  std::vector<CommandPtr> all;
  all.push_back(loginCmd());
  all.push_back(leaf("logout", "Revoke the current session and forget it", logoutCmd));
  all.push_back(leaf("whoami", "Show the current user", whoamiCmd));
  all.push_back(std::move(workspaces));
  all.push_back(projectsCmd());
  all.push_back(linkCmd());
  all.push_back(leaf("unlink", "Remove the link for the current directory", unlinkCmd));
  all.push_back(leaf("status", "Show the linked project, environment and service", statusCmd));
  all.push_back(envCmd());
  all.push_back(serviceCmd());
  all.push_back(variablesCmd());
  all.push_back(runCmd());
  all.push_back(tokensCmd());
  all.push_back(upCmd());
  all.push_back(deployCmd());
  all.push_back(deploymentsCmd());
  all.push_back(logsCmd());
  all.push_back(restartCmd());
  all.push_back(githubCmd());
  all.push_back(domainCmd());
  all.push_back(tcpProxyCmd());
  all.push_back(volumeCmd());
  all.push_back(backupCmd());
  all.push_back(bucketCmd());
  all.push_back(addCmd());
  all.push_back(leaf("templates", "List available templates", templatesCmd));
  all.push_back(templateCmd());
  all.push_back(scaleCmd());
  all.push_back(onOffCmd("pr-environments on|off",
                         "Create an environment for every pull request of the linked project",
                         prEnvsCmd));
  all.push_back(metricsCmd());
  all.push_back(webhookCmd());
  all.push_back(notificationsCmd());
  all.push_back(onOffCmd(
      "sleep on|off",
      "Scale the linked service to zero when it receives no traffic (wakes on the next request)",
      sleepCmd));
  all.push_back(billingCmd());
  all.push_back(usageCmd());
  all.push_back(verifyCmd());
  all.push_back(adminCmd());
  all.push_back(sshCmd());
  all.push_back(tunnelCmd());
  all.push_back(std::move(connect));
  all.push_back(shellCmd());
  all.push_back(leaf("open", "Open the service's public URL in the browser", openCmd));
  all.push_back(initCmd());
  all.push_back(downCmd());
  all.push_back(deploymentActionCmd(
      "redeploy", "Redeploy a deployment's image with current variables (default: latest)",
      "redeploy"));
  all.push_back(deploymentActionCmd(
      "rollback", "Restore a previous deployment exactly (image, config, variables)", "rollback"));
  all.push_back(deploymentActionCmd("cancel", "Cancel an in-progress deployment (default: latest)",
                                    "cancel"));
  root->add(std::move(all));
  return root;
}

}  // namespace skorra::commands
