// "tcp-proxy": container ports of the linked service exposed on a public host and port.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// One proxy as the list endpoint returns it. The list table joins host and publicPort into the
// public address cell, and targetPort is the container port.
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
  // The created proxy's host and public port, printed together as "host:port" after creation.
  std::string host;
  int64_t publicPort = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("host", &CreatedProxy::host),
                           json::field("public_port", &CreatedProxy::publicPort));
  }
};

// The whole body of an add is the container port, sent as target_port; the service and environment
// travel in the path.
struct TargetPortBody {
  int64_t targetPort = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("target_port", &TargetPortBody::targetPort));
  }
};

// Decimal digits after an optional sign, within the 64-bit range; nothing else.
std::optional<int64_t> parseInteger(std::string_view text) {
  // The text is read left to right. At most one leading sign is taken, then every remaining
  // character must be a digit.
  size_t i = 0;
  bool negative = false;
  // Both "+" and "-" advance past the sign; only "-" makes the result negative.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Empty text or a lone sign has no digits, so it is rejected rather than read as 0.
  if (i == text.size()) return std::nullopt;
  // Accumulated as a negative number: its range reaches one further than the positive one.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // This rejects any step that would take value*10 - digit below kMin. Integer division rounds
    // toward zero, so the bound is exact. With value = -922337203685477580, digit 8 passes and
    // yields kMin, while digit 9 gives a bound of -922337203685477579 and is rejected.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // "9223372036854775808" accumulates to exactly kMin, which has no positive counterpart, so only
  // the signed form "-9223372036854775808" is accepted.
  if (value == kMin) return std::nullopt;
  return -value;
}

// The proxy collection below the linked service's instance, shared by add and list. rm addresses a
// proxy by id alone.
std::string proxiesPath(const Link& link) {
  return instancePath(link.serviceId, link.environmentId) + "/tcp-proxies";
}

void runTcpProxyAdd(Command&, const Args& args) {
  auto s = linked();
  requireService(s.link);
  // A non-numeric or overflowing PORT, such as "80x", fails here before any request is sent.
  std::optional<int64_t> port = parseInteger(args[0]);
  if (!port) throw Error("PORT must be a number");

  CreatedProxy created;
  // The answer is read only for host and public port. The container port printed afterwards is the
  // one the user typed.
  s.client.do_("POST", proxiesPath(s.link), Body::json(TargetPortBody{*port}), created);
  writeStdout(strf("%s:%lld \u2192 container port %lld\n", created.host,
                   static_cast<long long>(created.publicPort), static_cast<long long>(*port)));
}

void runTcpProxyList(Command&, const Args&) {
  auto s = linked();
  requireService(s.link);

  ListResp<TCPProxy> list;
  s.client.do_("GET", proxiesPath(s.link), Body::none(), list);
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  // Each proxy becomes ID, "host:publicPort" and container port; host h with 31000 and target 5432
  // prints "h:31000" and "5432".
  for (const auto& p : list.data)
    rows.push_back({p.id, strf("%s:%lld", p.host, static_cast<long long>(p.publicPort)),
                    std::to_string(p.targetPort)});
  table("ID\tPUBLIC ADDRESS\tCONTAINER PORT", rows);
}

void runTcpProxyRm(Command&, const Args& args) {
  // Only setup(), not linked(): removal needs no link or service, just the proxy id as a path
  // segment.
  auto s = setup();
  s.client.do_("DELETE", "/v1/tcp-proxies/" + seg(args[0]));
}

}  // namespace

// exactArgs(1) on add and rm guarantees args[0] exists before their handlers index it.
CommandPtr tcpProxyCmd() {
  auto group = std::make_unique<Command>(
      "tcp-proxy", "Expose a TCP port of the linked service publicly (databases, game servers)");

  auto add = cli::leaf("add PORT", "Expose container PORT on a public host:port", runTcpProxyAdd,
                       cli::exactArgs(1));

  auto list = cli::leaf("list", "List TCP proxies", runTcpProxyList);

  auto rm = cli::leaf("rm ID", "Remove a TCP proxy", runTcpProxyRm, cli::exactArgs(1));

  group->add(std::move(add));
  group->add(std::move(list));
  group->add(std::move(rm));
  return group;
}

}  // namespace skorra::commands
