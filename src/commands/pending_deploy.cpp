/*
 * Deploy, deployment, log and GitHub commands that fail when run. Each builder returns a
 * pendingCmd command whose handler throws that the named command is not available in this build.
 * deploymentActionCmd takes its name and description from the caller.
 */
#include "commands/pending.hpp"

namespace skorra::commands {

CommandPtr upCmd() { return pendingCmd("up", "Deploy the current directory"); }
CommandPtr deployCmd() { return pendingCmd("deploy", "Deploy from the configured source"); }
CommandPtr deploymentsCmd() { return pendingCmd("deployments", "List deployments"); }
CommandPtr deploymentActionCmd(const std::string& name, const std::string& shortDesc, const std::string&) { return pendingCmd(name, shortDesc); }
CommandPtr restartCmd() { return pendingCmd("restart", "Restart the linked service's running instances"); }
CommandPtr downCmd() { return pendingCmd("down", "Stop the linked service"); }
CommandPtr logsCmd() { return pendingCmd("logs", "Show logs"); }
CommandPtr githubCmd() { return pendingCmd("github", "Connect GitHub"); }

}  // namespace skorra::commands
