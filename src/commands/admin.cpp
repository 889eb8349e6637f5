#include "commands/admin.hpp"

#include <memory>

#include "commands/commands.hpp"
#include "commands/money.hpp"
#include "core/api_path.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "text/text.hpp"

namespace skorra::admin {

std::vector<std::vector<std::string>> workspaceRows(const std::vector<AdminWorkspace>& list) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(list.size());
  for (const auto& w : list)
    rows.push_back({w.id, w.name, w.ownerEmail, w.plan, money::micros(w.usageMicros),
                    w.suspendedAt ? "suspended (" + w.suspendReason + ")" : "active"});
  return rows;
}

}  // namespace skorra::admin

namespace skorra::commands {
namespace {

std::string workspacePath(const std::string& id) {
  return "/v1/admin/workspaces/" + seg(id);
}

void listWorkspaces(Command& cmd, const Args&) {
  auto [config, client] = setup();
  ListResp<admin::AdminWorkspace> list;
  client.do_("GET", "/v1/admin/workspaces" + Query().add("q", cmd.getString("query")).str(),
             Body::none(), list);
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  table("ID\tNAME\tOWNER\tPLAN\tMONTH\tSTATE", admin::workspaceRows(list.data));
}

void suspend(Command& cmd, const Args& args) {
  auto [config, client] = setup();
  json::Any body = json::Any::object();
  body["reason"] = cmd.getString("reason");
  body["message"] = cmd.getString("message");
  client.do_("POST", workspacePath(args[0]) + "/suspend", Body::json(body));
}

void unsuspend(Command&, const Args& args) {
  auto [config, client] = setup();
  client.do_("POST", workspacePath(args[0]) + "/unsuspend");
}

void setPlan(Command&, const Args& args) {
  auto [config, client] = setup();
  json::Any body = json::Any::object();
  body["plan"] = args[1];
  client.do_("PUT", workspacePath(args[0]) + "/plan", Body::json(body));
}

void credit(Command& cmd, const Args& args) {
  auto [config, client] = setup();
  int64_t amount = money::parseDollars(args[1]);
  json::Any body = json::Any::object();
  body["amount_cents"] = amount;
  body["reason"] = cmd.getString("reason");
  if (cmd.changed("expires-in")) body["expires_in_days"] = cmd.getInt("expires-in");
  client.do_("POST", workspacePath(args[0]) + "/credits", Body::json(body));
}

// "ban EMAIL" and "unban EMAIL": the user is looked up by address, then acted on by identifier.
CommandPtr userCmd(const std::string& verb) {
  std::string title = verb;
  title[0] = static_cast<char>(title[0] - 'a' + 'A');
  auto cmd = std::make_unique<Command>(verb + " EMAIL", title + " a user");
  cmd->args = cli::exactArgs(1);
  cmd->run = [verb](Command&, const Args& args) {
    auto [config, client] = setup();
    admin::UserRef user;
    client.do_("GET", "/v1/admin/users" + Query().add("email", args[0]).str(), Body::none(), user);
    client.do_("POST", "/v1/admin/users/" + seg(user.id) + "/" + verb);
  };
  return cmd;
}

void keys(Command&, const Args&) {
  auto [config, client] = setup();
  json::Any status;  // stays null when the answer has no content
  client.do_("GET", "/v1/admin/keys", Body::none(), status);
  printJSON(status);
}

void rotate(Command&, const Args&) {
  auto [config, client] = setup();
  client.do_("POST", "/v1/admin/keys/rotate");
  writeStdout("Rotation queued. Check progress with: skorra admin keys\n");
}

}  // namespace

CommandPtr adminCmd() {
  auto group = std::make_unique<Command>("admin", "Platform administration (operators only)");

  auto workspaces = cli::leaf("workspaces", "List workspaces by usage this month", listWorkspaces);
  workspaces->stringFlag("query", 'q', "", "filter by name, slug or member email");
  group->add(std::move(workspaces));

  auto suspendCmd = cli::leaf("suspend WORKSPACE_ID", "Suspend a workspace (stops all services)",
                              suspend, cli::exactArgs(1));
  suspendCmd->stringFlag("reason", 0, "admin", "admin or abuse");
  suspendCmd->stringFlag("message", 0, "", "shown to the workspace");
  group->add(std::move(suspendCmd));

  group->add(
      cli::leaf("unsuspend WORKSPACE_ID", "Lift a suspension", unsuspend, cli::exactArgs(1)));
  group->add(cli::leaf("set-plan WORKSPACE_ID PLAN", "Force a workspace's plan", setPlan,
                       cli::exactArgs(2)));

  auto creditCmd =
      cli::leaf("credit WORKSPACE_ID DOLLARS", "Grant credit", credit, cli::exactArgs(2));
  creditCmd->stringFlag("reason", 0, "", "note");
  creditCmd->intFlag("expires-in", 0, 0, "days until the credit expires");
  group->add(std::move(creditCmd));

  group->add(userCmd("ban"));
  group->add(userCmd("unban"));

  auto keysCmd = cli::leaf(
      "keys", "Encryption key status; `keys rotate` re-encrypts with the active key", keys);
  keysCmd->add(
      cli::leaf("rotate", "Re-encrypt every secret with the active key (background job)", rotate));
  group->add(std::move(keysCmd));
  return group;
}

}  // namespace skorra::commands
