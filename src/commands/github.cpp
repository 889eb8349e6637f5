// "github": connecting a workspace to GitHub through the platform's app, and the repositories
// the platform can deploy for it.

#include <memory>
#include <string>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/output.hpp"
#include "core/prompt.hpp"
#include "core/resolve.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// The response of the install-url endpoint: the link that installs the GitHub App.
struct InstallUrl {
  std::string url;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("url", &InstallUrl::url));
  }
};

// The response of the confirm endpoint: the GitHub account that the workspace is now connected to.
struct GithubAccount {
  std::string accountLogin;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("account_login", &GithubAccount::accountLogin));
  }
};

// The JSON key "private" is a C++ keyword, so the member is named isPrivate and mapped to that key
// in jsonFields.
struct RepoInfo {
  std::string fullName;
  bool isPrivate = false;
  std::string defaultBranch;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("full_name", &RepoInfo::fullName),
                           json::field("private", &RepoInfo::isPrivate),
                           json::field("default_branch", &RepoInfo::defaultBranch));
  }
};

// Sent as the confirm body; jsonFields turns it into an object with one member, "code".
struct ConfirmRequest {
  std::string code;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("code", &ConfirmRequest::code));
  }
};

// The install-url, confirm and repos endpoints all sit under this workspace path.
std::string githubPath(const Workspace& ws) {
  return "/v1/workspaces/" + seg(ws.id) + "/github";
}

void runGithubConnect(Command& cmd, const Args&) {
  auto [config, client] = setup();
  // The workspace value comes from the group's persistent --workspace flag, which both subcommands
  // inherit.
  Workspace ws = resolveWorkspace(client, cmd.getString("workspace"));
  InstallUrl install;
  // The order matters: the install link comes first, because the code to confirm is shown only
  // after the app has been installed.
  client.do_("GET", githubPath(ws) + "/install-url", Body::none(), install);
  writeStdout("1. Open this link and install the GitHub App (valid for 1 hour):\n\n   " +
              install.url + "\n\n");
  // prompt waits for the user, so this command needs an interactive input.
  std::string code = prompt("2. Enter the code shown after installation: ");
  GithubAccount account;
  client.do_("POST", githubPath(ws) + "/confirm", Body::json(ConfirmRequest{code}), account);
  // The check mark is written as a Unicode escape, and the workspace's display name comes from the
  // resolved record.
  writeStdout(strf("\u2714 GitHub account %s is connected to %s\n", account.accountLogin, ws.name));
}

void runGithubRepos(Command& cmd, const Args&) {
  auto [config, client] = setup();
  Workspace ws = resolveWorkspace(client, cmd.getString("workspace"));
  ListResp<RepoInfo> list;
  client.do_("GET", githubPath(ws) + "/repos", Body::none(), list);
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& r : list.data)
    rows.push_back({r.fullName, r.defaultBranch, r.isPrivate ? "private" : "public"});
  table("REPOSITORY\tDEFAULT BRANCH\tVISIBILITY", rows);
}

}  // namespace

CommandPtr githubCmd() {
  auto group = std::make_unique<Command>("github", "Connect GitHub and list repositories");
  // The flag is persistent, so "connect" and "repos" both accept -w without declaring it
  // themselves.
  group->persistentStringFlag("workspace", 'w', "", "workspace id or slug");

  auto connect =
      cli::leaf("connect", "Print the link that installs the Skorra GitHub App for this workspace",
                runGithubConnect);
  group->add(std::move(connect));

  auto repos = cli::leaf("repos", "List repositories Skorra can deploy", runGithubRepos);
  group->add(std::move(repos));
  return group;
}

}  // namespace skorra::commands
