// "domain": the public domains of the linked service, and the DNS records a custom one needs.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/domains.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

std::string domainsPath(const Link& link) {
  return instancePath(link.serviceId, link.environmentId) + "/domains";
}

std::string domainPath(const std::string& id) {
  return "/v1/domains/" + seg(id);
}

void domainAdd(Command& cmd, const Args& args) {
  auto s = linked();
  requireService(s.link);

  // With neither member the platform generates a domain under its base domain.
  json::Any body = json::Any::object();
  if (!args.empty()) body["domain"] = args[0];
  if (int64_t port = cmd.getInt("port"); port > 0) body["target_port"] = port;

  Domain domain;
  s.client.do_("POST", domainsPath(s.link), Body::json(body), domain);
  if (jsonOut) {
    printJSON(domain);
    return;
  }
  writeStdout(strf("https://%s (%s)\n", domain.domain.c_str(), domain.status.c_str()));
  printDNS(domain);
}

void domainList(Command&, const Args&) {
  auto s = linked();
  requireService(s.link);

  ListResp<Domain> list;
  s.client.do_("GET", domainsPath(s.link), Body::none(), list);
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& d : list.data) {
    std::string port = d.targetPort ? std::to_string(*d.targetPort) : "PORT";
    rows.push_back({d.id, d.domain, d.kind, d.status, port, d.lastError});
  }
  table("ID\tDOMAIN\tKIND\tSTATUS\tPORT\tNOTE", rows);
}

void domainShow(Command&, const Args& args) {
  auto s = setup();
  Domain domain;
  s.client.do_("GET", domainPath(args[0]), Body::none(), domain);
  if (jsonOut) {
    printJSON(domain);
    return;
  }
  writeStdout(
      strf("%s  %s  %s\n", domain.domain.c_str(), domain.status.c_str(), domain.lastError.c_str()));
  printDNS(domain);
}

void domainVerify(Command&, const Args& args) {
  auto s = setup();
  s.client.do_("POST", domainPath(args[0]) + "/verify");
  std::fputs("Verification scheduled; see `skorra domain list` in a few seconds\n", stderr);
}

void domainRemove(Command&, const Args& args) {
  auto s = setup();
  s.client.do_("DELETE", domainPath(args[0]));
}

}  // namespace

void printDNS(const Domain& domain) {
  if (domain.dnsRecords.empty()) return;
  writeStdout("\nAdd these DNS records at your DNS provider:\n");
  std::vector<std::vector<std::string>> rows;
  for (const auto& r : domain.dnsRecords) rows.push_back({r.type, r.name, r.value, r.purpose});
  table("TYPE\tNAME\tVALUE\tWHY", rows);
  writeStdout("\nSkorra checks DNS automatically; `skorra domain verify " + domain.id +
              "` checks right away.\n");
}

CommandPtr domainCmd() {
  auto group = std::make_unique<Command>("domain", "Manage public domains of the linked service");
  group->aliases = {"domains"};

  auto add = std::make_unique<Command>(
      "add [DOMAIN]",
      "Add a custom domain, or generate a *.<base domain> one when DOMAIN is omitted");
  add->args = cli::maximumNArgs(1);
  add->intFlag("port", 0, 0, "container port to route to (default: PORT)");
  add->run = domainAdd;

  auto list = cli::leaf("list", "List domains", domainList);

  auto show = cli::leaf("show ID", "Show a domain and the DNS records it needs", domainShow,
                        cli::exactArgs(1));

  auto verify =
      cli::leaf("verify ID", "Check DNS for a custom domain now", domainVerify, cli::exactArgs(1));

  auto rm = cli::leaf("rm ID", "Remove a domain", domainRemove, cli::exactArgs(1));

  group->add(std::move(add));
  group->add(std::move(list));
  group->add(std::move(show));
  group->add(std::move(verify));
  group->add(std::move(rm));
  return group;
}

}  // namespace skorra::commands
