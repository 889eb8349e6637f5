// Deployments of the linked service: "up", "deploy", "deployments", and the "redeploy",
// "rollback" and "cancel" actions.

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "commands/commands.hpp"
#include "commands/deploy.hpp"
#include "core/api_path.hpp"
#include "core/config.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "pack/pack.hpp"
#include "stream/follow.hpp"
#include "text/error.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// The first line of a commit message is cut to this many bytes in the SOURCE column.
constexpr size_t kCommitMessageBytes = 50;
// Length of the abbreviated commit hash in the SOURCE column.
constexpr size_t kShortShaBytes = 7;

// Shared by up, deploy, redeploy and rollback; queuedThenFollow reads the flag, so every command
// that reaches it must have the flag added.
void addDetachFlag(Command& cmd) {
  cmd.boolFlag("detach", 'd', false, "don't stream logs");
}

// Reports the queued deployment, then follows it unless told not to.
void queuedThenFollow(Command& cmd, Client& client, const Deployment& d) {
  writeStderr(strf("Deployment %s queued\n", d.id));
  if (cmd.getBool("detach")) return;
  followDeployment(client, d.id);
}

// The configuration file holds the sign-in token: wherever it lies in the deployed tree, and
// under whatever name or link, it stays out of the archive, and so do its lock and temporary
// files.
pack::PackHooks withholdConfig() {
  // For example, a target of "/home/u/.skorra/config" gives the folder "/home/u/.skorra" and the
  // name "config". A bare "config" gives ".", and "/config" gives "/" because a slash at index 0
  // keeps one character. The folder is matched by device and inode, so another spelling of its
  // path still matches.
  pack::PackHooks hooks;
  const std::string target = configTarget();
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash ? slash : 1);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return hooks;  // no folder, so nothing of it to pack
  pack::Withheld w{std::nullopt, {st.st_dev, st.st_ino}, target.substr(slash + 1)};
  // If the file does not exist yet, file stays empty, but the folder and name are still withheld
  // so its lock and temporary siblings are left out.
  if (stat(target.c_str(), &st) == 0) w.file = pack::Withheld::Identity{st.st_dev, st.st_ino};
  hooks.withheld.push_back(std::move(w));
  hooks.onWithheld = [](const std::string& path, bool sibling) {
    writeStderr(sibling ? strf("Leaving out %s: it is a lock or temporary file of the "
                               "configuration file in use\n",
                               path)
                        : strf("Leaving out %s: it is the configuration file in use, which holds "
                               "the sign-in token\n",
                               path));
  };
  return hooks;
}

// Both fields are always sent; the flags default to empty, which the help texts describe as the
// configured branch and no fixed commit.
struct DeployRequest {
  std::string branch;
  std::string commitSha;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("branch", &DeployRequest::branch),
                           json::field("commit_sha", &DeployRequest::commitSha));
  }
};

void runUp(Command& cmd, const Args&) {
  auto [config, client, link] = linked();
  // Checked before packing, so an unlinked service fails before the directory is read.
  requireService(link);
  std::string dir = cmd.getString("path");
  if (dir.empty()) dir = workingDirectory();
  writeStderr(strf("Packing %s ...\n", dir));
  // The archive is built entirely in memory; its file count and size are reported before the
  // upload starts.
  pack::PackResult packed = pack::packDir(dir, withholdConfig());
  writeStderr(strf("Uploading %lld files (%s)\n", static_cast<long long>(packed.files),
                   humanBytes(static_cast<int64_t>(packed.archive.size()))));
  Deployment d;
  client.do_("POST", instancePath(link.serviceId, link.environmentId) + "/deployments/upload",
             Body::gzip(packed.archive.pieces(), packed.archive.storage()), d);
  queuedThenFollow(cmd, client, d);
}

void runDeploy(Command& cmd, const Args&) {
  auto [config, client, link] = linked();
  requireService(link);
  DeployRequest body{cmd.getString("branch"), cmd.getString("commit")};
  Deployment d;
  client.do_("POST", instancePath(link.serviceId, link.environmentId) + "/deployments",
             Body::json(body), d);
  queuedThenFollow(cmd, client, d);
}

void runDeployments(Command& cmd, const Args&) {
  auto [config, client, link] = linked();
  requireService(link);
  // The limit flag defaults to 10.
  std::string query = Query().add("limit", std::to_string(cmd.getInt("limit"))).str();
  ListResp<Deployment> list;
  client.do_("GET", instancePath(link.serviceId, link.environmentId) + "/deployments" + query,
             Body::none(), list);
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(list.data.size());
  for (const auto& d : list.data) rows.push_back(deploymentRow(d));
  table("ID\tSTATUS\tTRIGGER\tCREATED\tSOURCE", rows);
}

// "redeploy", "rollback" and "cancel": `action` on the given deployment or the newest one.
void runDeploymentAction(const std::string& action, Command& cmd, const Args& args) {
  auto [config, client, link] = linked();
  // An explicit id is used without any request; only a missing id costs a lookup of the newest
  // deployment.
  std::string id = latestDeployment(client, link, args.empty() ? std::string() : args[0]);
  Deployment d;
  client.do_("POST", "/v1/deployments/" + seg(id) + "/" + seg(action), Body::none(), d);
  // Cancel never follows, which is why deploymentActionCmd gives it no --detach flag.
  if (action == "cancel") {
    writeStdout("Cancelled " + d.id + "\n");
    return;
  }
  // The answer names the deployment to follow, which need not be the one sent.
  queuedThenFollow(cmd, client, d);
}

CommandPtr deploymentActionCmd(const std::string& action, const std::string& shortDesc) {
  auto cmd = cli::leaf(
      action + " [DEPLOYMENT_ID]", shortDesc,
      [action](Command& c, const Args& args) { runDeploymentAction(action, c, args); },
      cli::maximumNArgs(1));
  if (action != "cancel") addDetachFlag(*cmd);
  return cmd;
}

}  // namespace

// Asks for a single deployment and takes the first entry, relying on newest-first order; an empty
// list becomes the error "no deployments yet".
std::string latestDeployment(Client& client, const Link& link, const std::string& id) {
  if (!id.empty()) return id;
  requireService(link);
  ListResp<Deployment> list;
  client.do_("GET",
             instancePath(link.serviceId, link.environmentId) + "/deployments" +
                 Query().add("limit", "1").str(),
             Body::none(), list);
  // The platform lists deployments newest first.
  if (list.data.empty()) throw Error("no deployments yet");
  return list.data.front().id;
}

// A timestamp that fails to parse is shown as the raw string instead of failing the whole table.
std::string createdCell(std::string_view createdAt) {
  try {
    return json::Time::parse(createdAt).local("%b %d %H:%M");
  } catch (const Error&) {
    return std::string(createdAt);
  }
}

// Only the text before the first newline is used; without a newline, find returns npos and the
// whole message is kept. For example, "abcdef1234" with "Fix login\n\nDetails" gives "abcdef1 Fix
// login", and a 60-byte first line keeps 50 bytes plus "…". An empty sha returns the message
// alone.
std::string sourceCell(std::string_view commitSha, std::string_view commitMessage) {
  std::string_view first = commitMessage.substr(0, commitMessage.find('\n'));
  // Counted in bytes: a character that straddles the cut is cut with it.
  std::string message(first.substr(0, kCommitMessageBytes));
  if (first.size() > kCommitMessageBytes) message += "\u2026";
  if (commitSha.empty()) return message;
  return std::string(commitSha.substr(0, kShortShaBytes)) + " " + message;
}

// Columns match the header "ID STATUS TRIGGER CREATED SOURCE" that runDeployments prints; the
// status is upper-cased.
std::vector<std::string> deploymentRow(const Deployment& d) {
  return {d.id, toUpper(d.status), d.trigger, createdCell(d.createdAt),
          sourceCell(d.commitSha, d.commitMessage)};
}

CommandPtr upCmd() {
  auto cmd = cli::leaf("up", "Deploy the current directory to the linked service", runUp);
  addDetachFlag(*cmd);
  // An empty path means the working directory at the time runUp runs.
  cmd->stringFlag("path", 0, "", "directory to deploy (default: current)");
  return cmd;
}

CommandPtr deployCmd() {
  auto cmd = cli::leaf(
      "deploy", "Deploy the linked service from its configured source (repo or image)", runDeploy);
  cmd->stringFlag("branch", 0, "", "branch (default: configured branch)");
  cmd->stringFlag("commit", 0, "", "exact commit SHA");
  addDetachFlag(*cmd);
  return cmd;
}

CommandPtr deploymentsCmd() {
  auto cmd =
      cli::leaf("deployments", "List recent deployments of the linked service", runDeployments);
  cmd->intFlag("limit", 'n', 10, "number of deployments");
  return cmd;
}

CommandPtr redeployCmd() {
  return deploymentActionCmd(
      "redeploy", "Redeploy a deployment's image with current variables (default: latest)");
}

CommandPtr rollbackCmd() {
  return deploymentActionCmd("rollback",
                             "Restore a previous deployment exactly (image, config, variables)");
}

CommandPtr cancelCmd() {
  return deploymentActionCmd("cancel", "Cancel an in-progress deployment (default: latest)");
}

}  // namespace skorra::commands
