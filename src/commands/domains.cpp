// "domain": the public domains of the linked service, and the DNS records a custom one needs;
// "open": the linked service's public address in the browser.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/domains.hpp"
#include "core/api_path.hpp"
#include "core/browser.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// What "open" reads of each domain.
struct DomainEntry {
  std::string domain;
  std::string status;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("domain", &DomainEntry::domain),
                           json::field("status", &DomainEntry::status));
  }
};

// The collection of domains belongs to the service instance in the linked environment, so it needs
// both identifiers of the link; every caller runs requireService first, because an empty service
// identifier would build a path to no instance.
std::string domainsPath(const Link& link) {
  return instancePath(link.serviceId, link.environmentId) + "/domains";
}

// A domain is addressed by its own identifier alone, which is why show, verify and rm use setup()
// and need no linked directory.
std::string domainPath(const std::string& id) {
  return "/v1/domains/" + seg(id);
}

void runDomainAdd(Command& cmd, const Args& args) {
  auto s = linked();
  requireService(s.link);

  // With neither member the platform generates a domain under its base domain.
  json::Any body = json::Any::object();
  // maximumNArgs(1) allows at most one argument; with none, "domain" stays out of the body and the
  // platform picks the name.
  if (!args.empty()) body["domain"] = args[0];
  // The flag defaults to 0, and only a positive value is sent: "--port 8080" adds target_port
  // 8080, while 0 or a negative number leaves the member out so the domain routes to the service's
  // PORT.
  if (int64_t port = cmd.getInt("port"); port > 0) body["target_port"] = port;

  Domain domain;
  s.client.do_("POST", domainsPath(s.link), Body::json(body), domain);
  if (jsonOut) {
    printJSON(domain);
    return;
  }
  // printDNS adds the records table only when the platform returned records, so a generated domain
  // prints just this line.
  writeStdout(strf("https://%s (%s)\n", domain.domain, domain.status));
  printDNS(domain);
}

void runDomainList(Command&, const Args&) {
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
    // A domain without a target port routes to the service's PORT variable, and the column shows
    // that name instead of a number.
    std::string port = d.targetPort ? std::to_string(*d.targetPort) : "PORT";
    rows.push_back({d.id, d.domain, d.kind, d.status, port, d.lastError});
  }
  // The six tab-separated headings follow the order of each row, and the last error appears as
  // NOTE.
  table("ID\tDOMAIN\tKIND\tSTATUS\tPORT\tNOTE", rows);
}

void runDomainShow(Command&, const Args& args) {
  auto s = setup();
  Domain domain;
  // exactArgs(1) guarantees that args[0] exists.
  s.client.do_("GET", domainPath(args[0]), Body::none(), domain);
  if (jsonOut) {
    printJSON(domain);
    return;
  }
  writeStdout(strf("%s  %s  %s\n", domain.domain, domain.status, domain.lastError));
  printDNS(domain);
}

void runDomainVerify(Command&, const Args& args) {
  auto s = setup();
  // The request has no body, and the response is not read; the outcome shows later in the STATUS
  // column of "domain list".
  s.client.do_("POST", domainPath(args[0]) + "/verify");
  std::fputs("Verification scheduled; see `skorra domain list` in a few seconds\n", stderr);
}

void runDomainRm(Command&, const Args& args) {
  auto s = setup();
  // Success prints nothing; a failure surfaces from do_.
  s.client.do_("DELETE", domainPath(args[0]));
}

// Only an active domain or one still waiting for its certificate is offered by "open"; every other
// status is passed over.
bool serving(const std::string& status) {
  return status == "active" || status == "pending_certificate";
}

void runOpen(Command&, const Args&) {
  auto s = linked();
  // "open" names no service of its own: only a linked one can be opened.
  requireService(s.link);

  ListResp<DomainEntry> list;
  s.client.do_("GET", domainsPath(s.link), Body::none(), list);
  // The first servable domain in the platform's list order wins, and only that one is printed and
  // opened.
  for (const auto& d : list.data) {
    if (!serving(d.status)) continue;
    std::string url = "https://" + d.domain;
    writeStdout(url + "\n");
    openBrowser(url);
    return;
  }
  // Reached when the list is empty or no domain in it has a servable status.
  throw Error("the service has no public domain; add one with `skorra domain`");
}

}  // namespace

void printDNS(const Domain& domain) {
  if (domain.dnsRecords.empty()) return;
  writeStdout("\nAdd these DNS records at your DNS provider:\n");
  std::vector<std::vector<std::string>> rows;
  for (const auto& r : domain.dnsRecords) rows.push_back({r.type, r.name, r.value, r.purpose});
  table("TYPE\tNAME\tVALUE\tWHY", rows);
  // The hint names the domain's own identifier, so it can be pasted as is.
  writeStdout("\nSkorra checks DNS automatically; `skorra domain verify " + domain.id +
              "` checks right away.\n");
}

CommandPtr domainCmd() {
  auto group = std::make_unique<Command>("domain", "Manage public domains of the linked service");
  group->aliases = {"domains"};

  auto add =
      cli::leaf("add [DOMAIN]",
                "Add a custom domain, or generate a *.<base domain> one when DOMAIN is omitted",
                runDomainAdd, cli::maximumNArgs(1));
  // The second argument 0 gives the flag no short form, and the default 0 means the port is not
  // sent.
  add->intFlag("port", 0, 0, "container port to route to (default: PORT)");

  auto list = cli::leaf("list", "List domains", runDomainList);

  auto show = cli::leaf("show ID", "Show a domain and the DNS records it needs", runDomainShow,
                        cli::exactArgs(1));

  auto verify = cli::leaf("verify ID", "Check DNS for a custom domain now", runDomainVerify,
                          cli::exactArgs(1));

  auto rm = cli::leaf("rm ID", "Remove a domain", runDomainRm, cli::exactArgs(1));

  group->add(std::move(add));
  group->add(std::move(list));
  group->add(std::move(show));
  group->add(std::move(verify));
  group->add(std::move(rm));
  return group;
}

CommandPtr openCmd() {
  return cli::leaf("open", "Open the service's public URL in the browser", runOpen);
}

}  // namespace skorra::commands
