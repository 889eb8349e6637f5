/*
 * Builds the operator-only "admin" command group and the workspace table rows it prints. Each
 * handler calls setup() for a client and sends its requests under /v1/admin; listings print raw
 * JSON when jsonOut is set and otherwise a table. The workspace actions build their paths through
 * workspacePath. Ban and unban share one handler that makes two requests in order: it looks the
 * user up by email, then posts the verb to the returned id.
 */
#include "commands/admin.hpp"

#include <memory>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/money.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "text/text.hpp"

namespace skorra::admin {

// Makes one row per workspace, in the column order of the header in runAdminWorkspaces. Usage
// arrives in micros and is formatted by money::micros. STATE depends only on whether suspendedAt
// holds a value, so a suspension with an empty reason reads "suspended ()".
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

// Shared by suspend, unsuspend, set-plan and credit; the id goes through seg before it is joined
// to the path.
std::string workspacePath(const std::string& id) {
  return "/v1/admin/workspaces/" + seg(id);
}

void runAdminWorkspaces(Command& cmd, const Args&) {
  auto [config, client] = setup();
  ListResp<admin::AdminWorkspace> list;
  client.do_("GET", "/v1/admin/workspaces" + Query().add("q", cmd.getString("query")).str(),
             Body::none(), list);
  // JSON output prints the decoded list as it is, so usage stays in micros rather than going
  // through workspaceRows.
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  table("ID\tNAME\tOWNER\tPLAN\tMONTH\tSTATE", admin::workspaceRows(list.data));
}

void runAdminSuspend(Command& cmd, const Args& args) {
  auto [config, client] = setup();
  // The reason flag defaults to "admin" and the message flag to empty, so both keys are always
  // sent, even when neither flag is given.
  json::Any body = json::Any::object();
  body["reason"] = cmd.getString("reason");
  body["message"] = cmd.getString("message");
  client.do_("POST", workspacePath(args[0]) + "/suspend", Body::json(body));
}

void runAdminUnsuspend(Command&, const Args& args) {
  auto [config, client] = setup();
  client.do_("POST", workspacePath(args[0]) + "/unsuspend");
}

void runAdminSetPlan(Command&, const Args& args) {
  auto [config, client] = setup();
  json::Any body = json::Any::object();
  body["plan"] = args[1];
  client.do_("PUT", workspacePath(args[0]) + "/plan", Body::json(body));
}

void runAdminCredit(Command& cmd, const Args& args) {
  auto [config, client] = setup();
  // The parsed amount is sent as amount_cents, so the server expects parseDollars to yield cents.
  int64_t amount = money::parseDollars(args[1]);
  json::Any body = json::Any::object();
  body["amount_cents"] = amount;
  body["reason"] = cmd.getString("reason");
  // The field is sent only when the flag was set on the command line, so the default of 0 never
  // reaches the server, while an explicit --expires-in 0 does.
  if (cmd.changed("expires-in")) body["expires_in_days"] = cmd.getInt("expires-in");
  client.do_("POST", workspacePath(args[0]) + "/credits", Body::json(body));
}

// "ban EMAIL" and "unban EMAIL": the user is looked up by address, then acted on by identifier.
void runAdminUser(const std::string& verb, const Args& args) {
  auto [config, client] = setup();
  admin::UserRef user;
  // The second request needs user.id from this answer, so the two calls cannot be reordered or
  // sent together.
  client.do_("GET", "/v1/admin/users" + Query().add("email", args[0]).str(), Body::none(), user);
  client.do_("POST", "/v1/admin/users/" + seg(user.id) + "/" + verb);
}

// The lambda captures verb by value, so each command keeps its own copy after this builder
// returns; the verb is both the command's name and the last segment of its request path.
CommandPtr adminUserCmd(const std::string& verb, const std::string& shortDesc) {
  return cli::leaf(
      verb + " EMAIL", shortDesc, [verb](Command&, const Args& args) { runAdminUser(verb, args); },
      cli::exactArgs(1));
}

void runAdminKeys(Command&, const Args&) {
  auto [config, client] = setup();
  json::Object status;  // stays null when the answer has no content
  client.do_("GET", "/v1/admin/keys", Body::none(), status);
  // Prints JSON whether or not jsonOut is set, because this command has no table form.
  printJSON(status);
}

void runAdminKeysRotate(Command&, const Args&) {
  auto [config, client] = setup();
  client.do_("POST", "/v1/admin/keys/rotate");
  // The POST only queues the rotation; the handler returns without waiting, and "admin keys" is
  // the way to check its progress.
  writeStdout("Rotation queued. Check progress with: skorra admin keys\n");
}

}  // namespace

// "keys" is a leaf with its own handler that also holds the "rotate" subcommand, so "admin keys"
// and "admin keys rotate" both run.
CommandPtr adminCmd() {
  auto group = std::make_unique<Command>("admin", "Platform administration (operators only)");

  auto workspaces =
      cli::leaf("workspaces", "List workspaces by usage this month", runAdminWorkspaces);
  workspaces->stringFlag("query", 'q', "", "filter by name, slug or member email");
  group->add(std::move(workspaces));

  auto suspend = cli::leaf("suspend WORKSPACE_ID", "Suspend a workspace (stops all services)",
                           runAdminSuspend, cli::exactArgs(1));
  suspend->stringFlag("reason", 0, "admin", "admin or abuse");
  suspend->stringFlag("message", 0, "", "shown to the workspace");
  group->add(std::move(suspend));

  group->add(cli::leaf("unsuspend WORKSPACE_ID", "Lift a suspension", runAdminUnsuspend,
                       cli::exactArgs(1)));
  group->add(cli::leaf("set-plan WORKSPACE_ID PLAN", "Force a workspace's plan", runAdminSetPlan,
                       cli::exactArgs(2)));

  auto credit =
      cli::leaf("credit WORKSPACE_ID DOLLARS", "Grant credit", runAdminCredit, cli::exactArgs(2));
  credit->stringFlag("reason", 0, "", "note");
  credit->intFlag("expires-in", 0, 0, "days until the credit expires");
  group->add(std::move(credit));

  group->add(adminUserCmd("ban", "Ban a user"));
  group->add(adminUserCmd("unban", "Unban a user"));

  auto keys = cli::leaf(
      "keys", "Encryption key status; `keys rotate` re-encrypts with the active key", runAdminKeys);
  keys->add(cli::leaf("rotate", "Re-encrypt every secret with the active key (background job)",
                      runAdminKeysRotate));
  group->add(std::move(keys));
  return group;
}

}  // namespace skorra::commands
