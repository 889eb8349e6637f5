// The root command: the global flags and every family's commands.

#include <memory>
#include <vector>

#include "commands/commands.hpp"
#include "core/output.hpp"
#include "core/version.hpp"

namespace skorra::commands {

// Builds the whole command tree: global settings first, then every family's commands added to the
// root in one call.
CommandPtr rootCmd() {
  auto root = std::make_unique<Command>("skorra", "Deploy and manage apps on Skorra");
  root->version = version;
  root->setOutput(stdoutStream());
  // Binding the flag to jsonOut lets each handler test the global jsonOut once flags are parsed.
  // Being persistent, the flag is accepted on every subcommand.
  root->persistentBoolFlag("json", 0, false, "print JSON output").boundBool = &jsonOut;

  // Help and completion list the commands by name; "did you mean" suggestions come in this
  // order.
  std::vector<CommandPtr> all;
  all.push_back(loginCmd());
  all.push_back(logoutCmd());
  all.push_back(whoamiCmd());
  all.push_back(workspacesCmd());
  all.push_back(projectsCmd());
  all.push_back(linkCmd());
  all.push_back(unlinkCmd());
  all.push_back(statusCmd());
  all.push_back(environmentCmd());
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
  all.push_back(templatesCmd());
  all.push_back(templateCmd());
  all.push_back(scaleCmd());
  all.push_back(prEnvironmentsCmd());
  all.push_back(metricsCmd());
  all.push_back(webhookCmd());
  all.push_back(notificationsCmd());
  all.push_back(sleepCmd());
  all.push_back(billingCmd());
  all.push_back(usageCmd());
  all.push_back(verifyCmd());
  all.push_back(adminCmd());
  all.push_back(sshCmd());
  all.push_back(tunnelCmd());
  all.push_back(connectCmd());
  all.push_back(shellCmd());
  all.push_back(openCmd());
  all.push_back(initCmd());
  all.push_back(downCmd());
  all.push_back(redeployCmd());
  all.push_back(rollbackCmd());
  all.push_back(cancelCmd());
  // The vector is handed over whole, so the order above is kept.
  root->add(std::move(all));
  return root;
}

}  // namespace skorra::commands
