// "tcp-proxy": container ports of the linked service exposed on a public host and port; and
// "open": the linked service's public address in the browser.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.hpp"
#include "commands/scope.hpp"
#include "core/api_path.hpp"
#include "core/browser.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

struct TCPProxy {
  std::string id;
  std::string host;
  int64_t publicPort = 0;
  int64_t targetPort = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &TCPProxy::id), json::field("host", &TCPProxy::host),
                           json::field("public_port", &TCPProxy::publicPort),
                           json::field("target_port", &TCPProxy::targetPort));
  }
};

// What the creation answer is read for.
struct CreatedProxy {
  std::string host;
  int64_t publicPort = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("host", &CreatedProxy::host),
                           json::field("public_port", &CreatedProxy::publicPort));
  }
};

// What "open" reads of each domain.
struct DomainEntry {
  std::string domain;
  std::string status;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("domain", &DomainEntry::domain),
                           json::field("status", &DomainEntry::status));
  }
};

struct TargetPortBody {
  int64_t targetPort = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("target_port", &TargetPortBody::targetPort));
  }
};

// Decimal digits after an optional sign, within the 64-bit range; nothing else.
std::optional<int64_t> parseInteger(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  // Accumulated as a negative number: its range reaches one further than the positive one.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

std::string proxiesPath(const Link& link) {
  return instancePath(link.serviceId, link.environmentId) + "/tcp-proxies";
}

void proxyAdd(Command&, const Args& args) {
  auto s = linked();
  requireService(s.link);
  std::optional<int64_t> port = parseInteger(args[0]);
  if (!port) throw Error("PORT must be a number");

  CreatedProxy created;
  s.client.do_("POST", proxiesPath(s.link), Body::json(TargetPortBody{*port}), created);
  writeStdout(strf("%s:%lld \u2192 container port %lld\n", created.host.c_str(),
                   static_cast<long long>(created.publicPort), static_cast<long long>(*port)));
}

void proxyList(Command&, const Args&) {
  auto s = linked();
  requireService(s.link);

  ListResp<TCPProxy> list;
  s.client.do_("GET", proxiesPath(s.link), Body::none(), list);
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& p : list.data)
    rows.push_back({p.id, strf("%s:%lld", p.host.c_str(), static_cast<long long>(p.publicPort)),
                    std::to_string(p.targetPort)});
  table("ID\tPUBLIC ADDRESS\tCONTAINER PORT", rows);
}

void proxyRemove(Command&, const Args& args) {
  auto s = setup();
  s.client.do_("DELETE", "/v1/tcp-proxies/" + seg(args[0]));
}

bool serving(const std::string& status) {
  return status == "active" || status == "pending_certificate";
}

}  // namespace

CommandPtr tcpProxyCmd() {
  auto group = std::make_unique<Command>(
      "tcp-proxy", "Expose a TCP port of the linked service publicly (databases, game servers)");

  auto add = cli::leaf("add PORT", "Expose container PORT on a public host:port", proxyAdd,
                       cli::exactArgs(1));

  auto list = cli::leaf("list", "List TCP proxies", proxyList);

  auto rm = cli::leaf("rm ID", "Remove a TCP proxy", proxyRemove, cli::exactArgs(1));

  group->add(std::move(add));
  group->add(std::move(list));
  group->add(std::move(rm));
  return group;
}

void openCmd(Command&, const Args&) {
  auto s = linked();
  // "open" names no service of its own: only a linked one can be opened.
  std::string serviceId =
      targetService(s.client, s.link, "", "no service linked; run `skorra service link NAME`");

  ListResp<DomainEntry> list;
  s.client.do_("GET", instancePath(serviceId, s.link.environmentId) + "/domains", Body::none(),
               list);
  for (const auto& d : list.data) {
    if (!serving(d.status)) continue;
    std::string url = "https://" + d.domain;
    writeStdout(url + "\n");
    openBrowser(url);
    return;
  }
  throw Error("the service has no public domain; add one with `skorra domain`");
}

}  // namespace skorra::commands
