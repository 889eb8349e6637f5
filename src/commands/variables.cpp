// "variables": an environment's shared variables and its services' own, listed, set, deleted,
// sealed, imported and shown resolved. Expanding references, parsing imported files and sealing
// are the platform's work: the client sends what the user typed and prints what comes back.

#include "commands/variables.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/scope.hpp"
#include "core/api_path.hpp"
#include "core/files.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// The body of a set: the scope travels here rather than in the query.
struct SetReq {
  // One seal flag applies to every variable in the request.
  bool seal = false;
  // omitEmpty keeps service_id out of the body for the shared scope.
  std::string serviceId;
  json::Map<std::string> variables;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("seal", &SetReq::seal),
                           json::omitEmpty("service_id", &SetReq::serviceId),
                           json::field("variables", &SetReq::variables));
  }
};

// The set answer is read only for its warnings.
struct SetResp {
  json::List<Warning> warnings;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("warnings", &SetResp::warnings));
  }
};

// The import answer gives the imported variables, counted in the message, and how many were
// deleted.
struct ImportResp {
  json::List<Variable> variables;
  int64_t deleted = 0;
  json::List<Warning> warnings;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("variables", &ImportResp::variables),
                           json::field("deleted", &ImportResp::deleted),
                           json::field("warnings", &ImportResp::warnings));
  }
};

// The two steps every subcommand begins with: the link, then the scope its flags choose.
struct Scoped {
  LinkedSession s;
  std::string serviceId;  // empty: the environment's shared variables
};

// Resolves the link first, then the scope from flags that scopedCmd bound. An empty id means the
// shared scope.
Scoped scoped(const Command& cmd) {
  auto s = linked();
  ScopeFlags flags;
  flags.read(cmd);
  std::string serviceId = flags.serviceID(s.client, s.link);
  return {std::move(s), std::move(serviceId)};
}

std::string variablesPath(const Link& link) {
  return "/v1/environments/" + seg(link.environmentId) + "/variables";
}

// The shared scope adds no service_id parameter.
Query scopeQuery(const std::string& serviceId) {
  Query q;
  if (!serviceId.empty()) q.add("service_id", serviceId);
  return q;
}

// Returns a reference to a static string, so no copy is made. The placeholder is chosen by the
// value's absence, not by the sealed field.
const std::string& shownValue(const std::optional<std::string>& value) {
  static const std::string sealed = "<sealed>";
  return value ? *value : sealed;
}

void runVariablesList(Command& cmd, const Args&) {
  auto [s, serviceId] = scoped(cmd);

  ListResp<Variable> list;
  s.client.do_("GET", variablesPath(s.link) + scopeQuery(serviceId).str(), Body::none(), list);
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  // With --kv each variable prints as NAME=VALUE, sealed ones as NAME=<sealed>.
  if (cmd.getBool("kv")) {
    std::string out;
    for (const auto& v : list.data) out += v.name + "=" + shownValue(v.value) + "\n";
    writeStdout(out);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& v : list.data) rows.push_back({v.name, shownValue(v.value)});
  table("NAME\tVALUE", rows);
}

void runVariablesSet(Command& cmd, const Args& args) {
  auto [s, serviceId] = scoped(cmd);

  SetReq req;
  req.seal = cmd.getBool("seal");
  req.serviceId = serviceId;
  req.variables.markPresent();
  for (const auto& arg : args) {
    // The split is at the first "=", so "A=b=c" sets A to "b=c". A repeated name keeps its last
    // value.
    auto eq = arg.find('=');
    if (eq == std::string::npos) throw Error(quote(arg) + ": expected KEY=VALUE");
    req.variables[arg.substr(0, eq)] = arg.substr(eq + 1);
  }

  SetResp resp;
  s.client.do_("PUT", variablesPath(s.link), Body::json(req), resp);
  printWarnings(resp.warnings);
  // The count is the number of distinct names: "set A=1 A=2" reports 1.
  writeStdout(strf("Set %d variable(s) in %s\n", static_cast<int>(req.variables.size()),
                   s.link.environment));
}

void runVariablesDelete(Command& cmd, const Args& args) {
  auto [s, serviceId] = scoped(cmd);
  // The key is a path segment, and the scope decides whether a service's variable or a shared one
  // is deleted.
  s.client.do_("DELETE", variablesPath(s.link) + "/" + seg(args[0]) + scopeQuery(serviceId).str());
}

void runVariablesSeal(Command& cmd, const Args& args) {
  auto [s, serviceId] = scoped(cmd);
  s.client.do_("POST",
               variablesPath(s.link) + "/" + seg(args[0]) + "/seal" + scopeQuery(serviceId).str());
}

void runVariablesImport(Command& cmd, const Args& args) {
  auto [s, serviceId] = scoped(cmd);
  // Read after the link and scope, so that a missing link is reported before a missing file.
  std::string contents = readFile(args[0]);

  Query q = scopeQuery(serviceId);
  // replace is sent only when the flag is set.
  if (cmd.getBool("replace")) q.add("replace", "true");
  ImportResp resp;
  // The file travels as raw text; parsing it is left to the platform.
  s.client.do_("POST", variablesPath(s.link) + "/import" + q.str(), Body::raw(std::move(contents)),
               resp);
  printWarnings(resp.warnings);
  writeStdout(strf("Imported %d variable(s), deleted %lld\n",
                   static_cast<int>(resp.variables.size()), static_cast<long long>(resp.deleted)));
}

void runVariablesResolved(Command& cmd, const Args&) {
  auto [s, serviceId] = scoped(cmd);
  // The shared scope is rejected before any request is sent.
  if (serviceId.empty()) throw Error("resolved variables are per service");

  ResolvedResp resolved = fetchResolved(s.client, s.link.environmentId, serviceId);
  if (jsonOut) {
    // The JSON output includes the warnings. Text output prints them on stderr before the values.
    printJSON(resolved);
    return;
  }
  printWarnings(resolved.warnings);
  std::string out;
  // The map keeps its names in ascending byte order.
  for (const auto& [name, value] : resolved.variables) out += name + "=" + shownValue(value) + "\n";
  // With no variables, nothing is written to stdout.
  if (!out.empty()) writeStdout(out);
}

// A subcommand that acts on the scope its "service" and "shared" flags choose.
CommandPtr scopedCmd(const std::string& use, const std::string& shortDesc, cli::Handler handler,
                     std::optional<cli::ArgRule> args = std::nullopt) {
  // Binds the scope flags that scoped() later reads; handlers built without this would find no
  // scope flags.
  auto cmd = cli::leaf(use, shortDesc, std::move(handler), std::move(args));
  ScopeFlags().bind(*cmd);
  return cmd;
}

}  // namespace

ResolvedResp fetchResolved(Client& client, const std::string& environmentId,
                           const std::string& serviceId) {
  ResolvedResp resolved;
  // A per-service path under the environment; the service id must not be empty.
  client.do_("GET",
             "/v1/environments/" + seg(environmentId) + "/services/" + seg(serviceId) +
                 "/variables/resolved",
             Body::none(), resolved);
  return resolved;
}

void printWarnings(const json::List<Warning>& warnings) {
  for (const auto& w : warnings) {
    std::string line = "warning: " + w.variable + ": " + w.message + " (" + w.reference + ")\n";
    // Each warning is one line on stderr, with stderr flushed once after all of them.
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  std::fflush(stderr);
}

CommandPtr variablesCmd() {
  auto group = std::make_unique<Command>("variables", "Manage variables");
  // "vars" and "var" reach the same group.
  group->aliases = {"vars", "var"};

  auto list = scopedCmd("list", "List variables", runVariablesList);
  list->boolFlag("kv", 0, false, "print KEY=VALUE lines");

  auto set = scopedCmd("set KEY=VALUE...", "Set one or more variables", runVariablesSet,
                       cli::minimumNArgs(1));
  set->boolFlag("seal", 0, false, "make the variables write-only");

  auto del = scopedCmd("delete KEY", "Delete a variable", runVariablesDelete, cli::exactArgs(1));

  auto seal = scopedCmd("seal KEY", "Make a variable write-only (irreversible)", runVariablesSeal,
                        cli::exactArgs(1));

  // exactArgs(1) guarantees the file argument that runVariablesImport reads.
  auto import = scopedCmd("import FILE", "Import variables from a .env file", runVariablesImport,
                          cli::exactArgs(1));
  import->boolFlag("replace", 0, false, "delete variables not present in the file");

  auto resolved =
      scopedCmd("resolved", "Show the final environment a service receives (references expanded)",
                runVariablesResolved);

  group->add(std::move(list));
  group->add(std::move(set));
  group->add(std::move(del));
  group->add(std::move(seal));
  group->add(std::move(import));
  group->add(std::move(resolved));
  return group;
}

}  // namespace skorra::commands
