// Project tokens: credentials for automated jobs, scoped to one project and environment.

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/records.hpp"
#include "core/resolve.hpp"
#include "json/writer.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// The token's id and secret. Only the secret is printed, once, on creation.
struct CreatedToken {
  std::string id;
  std::string token;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &CreatedToken::id),
                           json::field("token", &CreatedToken::token));
  }
};

// Tokens belong to the project; the environment they are scoped to travels in the create body.
std::string tokensPath(const Link& link) {
  return "/v1/projects/" + seg(link.projectId) + "/tokens";
}

// A member of a free-form record as a table cell: strings as they are, "<nil>" for a missing or
// null member, compact JSON for anything else.
std::string memberText(const json::Any& record, const char* name) {
  // A record that is not an object shows "<nil>" in every column.
  if (!record.is_object()) return "<nil>";
  auto it = record.find(name);
  if (it == record.end() || it->is_null()) return "<nil>";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
  // Numbers are converted through double and formatDouble, integers and fractions alike.
  if (it->is_number()) return json::formatDouble(it->get<double>());
  // Arrays and objects appear as compact JSON text.
  return json::encodeCompact(*it);
}

void runTokensCreate(Command& cmd, const Args& args) {
  // The environment defaults to the linked one. --environment takes a name or id and resolves it
  // through the project's environments.
  auto [config, client, link] = linked();
  std::string environmentId = link.environmentId;
  const std::string& envRef = cmd.getString("environment");
  if (!envRef.empty()) {
    Project project = getProject(client, link.projectId);
    environmentId = findEnv(project, envRef).id;
  }
  // A string map serialized as an object with exactly the two members name and environment_id.
  std::map<std::string, std::string> body{{"name", args[0]}, {"environment_id", environmentId}};
  CreatedToken created;
  client.do_("POST", tokensPath(link), Body::json(body), created);
  // The notice goes to stderr and the token alone to stdout, so capturing stdout yields just the
  // token. stderr is flushed first so the notice precedes the token on a shared terminal.
  std::fputs("Store this token now; it will not be shown again:\n", stderr);
  std::fflush(stderr);
  writeStdout(created.token + "\n");
}

void runTokensList(Command&, const Args&) {
  auto [config, client, link] = linked();
  // Records are kept free-form and read member by member through memberText.
  ListResp<json::Object> list;
  client.do_("GET", tokensPath(link), Body::none(), list);
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& t : list.data)
    rows.push_back({memberText(t.value, "id"), memberText(t.value, "name"),
                    memberText(t.value, "display_prefix") + "…",
                    memberText(t.value, "environment_id")});
  table("ID\tNAME\tTOKEN\tENVIRONMENT", rows);
}

void runTokensRevoke(Command&, const Args& args) {
  auto [config, client, link] = linked();
  // Revokes by id under the linked project and prints nothing on success.
  client.do_("DELETE", tokensPath(link) + "/" + seg(args[0]));
}

}  // namespace

CommandPtr tokensCmd() {
  auto group =
      std::make_unique<Command>("tokens", "Manage project tokens (for CI) of the linked project");

  auto create = cli::leaf("create NAME", "Create a project token scoped to one environment",
                          runTokensCreate, cli::exactArgs(1));
  create->stringFlag("environment", 'e', "", "environment (default: linked)");

  auto list = cli::leaf("list", "List project tokens", runTokensList);

  auto revoke =
      cli::leaf("revoke TOKEN_ID", "Revoke a project token", runTokensRevoke, cli::exactArgs(1));

  group->add(std::move(create));
  group->add(std::move(list));
  group->add(std::move(revoke));
  return group;
}

}  // namespace skorra::commands
