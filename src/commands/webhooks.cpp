/*
 * Lets the CLI list, add, enable, disable, delete, test and inspect the webhooks of the linked
 * project. Helpers in skorra::webhooks shorten ids, match a user's reference against the project's
 * list, build escaped paths and lay out the list table, and the commands in skorra::commands use
 * them. Every command that takes an ID first GETs the whole webhook list through findWebhook and
 * picks the webhook the reference names. It then sends its own request to that webhook's path, so
 * each such command makes two requests.
 */
#include "commands/webhooks.hpp"

#include <memory>

#include "commands/commands.hpp"
#include "commands/metrics.hpp"
#include "core/api_path.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::webhooks {

// substr clamps to the string's end, so a 5-byte id comes back whole and an empty one comes back
// empty.
std::string shortId(std::string_view id) {
  return std::string(id.substr(0, 8));
}

const Webhook* matchWebhook(const std::vector<Webhook>& list, std::string_view ref) {
  for (const auto& w : list)
    if (w.id == ref || (ref.size() >= 6 && startsWith(w.id, ref))) return &w;
  return nullptr;
}

std::string webhooksPath(const std::string& projectId) {
  return "/v1/projects/" + seg(projectId) + "/webhooks";
}

std::string webhookPath(const std::string& projectId, const Webhook& w) {
  return webhooksPath(projectId) + "/" + seg(w.id);
}

Webhook findWebhook(Client& client, const std::string& projectId, std::string_view ref) {
  ListResp<Webhook> list;
  client.do_("GET", webhooksPath(projectId), Body::none(), list);
  if (const Webhook* w = matchWebhook(list.data, ref)) return *w;
  throw Error(strf("no webhook %s (see `skorra webhook list`)", quote(ref)));
}

std::vector<std::vector<std::string>> listRows(const std::vector<Webhook>& list) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(list.size());
  for (const auto& w : list) {
    // An empty events list is shown as "all"; otherwise the names are joined with commas, e.g.
    // "deployment.failed,service.crashed".
    std::string events = w.events.empty() ? "all" : join(w.events, ",");
    // A recorded status wins, e.g. 502 shows "502"; without one, a recorded error shows "error",
    // and with neither the column shows "-".
    std::string last = w.lastStatus           ? std::to_string(*w.lastStatus)
                       : !w.lastError.empty() ? "error"
                                              : "-";
    rows.push_back({shortId(w.id), w.url, events, w.enabled ? "true" : "false", last});
  }
  return rows;
}

}  // namespace skorra::webhooks

namespace skorra::commands {
namespace {

using webhooks::Delivery;
using webhooks::Webhook;

// Both wrappers take the project from the link, so the commands below pass only the link.
std::string projectWebhooks(const Link& link) {
  return webhooks::webhooksPath(link.projectId);
}

std::string webhookPath(const Link& link, const Webhook& w) {
  return webhooks::webhookPath(link.projectId, w);
}

void runWebhookList(Command&, const Args&) {
  // linked() yields the configuration, client and link; only the client and link are used here.
  auto [config, client, link] = linked();
  ListResp<Webhook> list;
  client.do_("GET", projectWebhooks(link), Body::none(), list);
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  table("ID\tURL\tEVENTS\tENABLED\tLAST", webhooks::listRows(list.data));
}

void runWebhookAdd(Command& cmd, const Args& args) {
  auto [config, client, link] = linked();
  json::Any body = json::Any::object();
  body["url"] = args[0];
  // Without the flag the platform gets null (all events); the flag given as "" is an empty list.
  body["events"] = nullptr;
  if (cmd.changed("events")) {
    body["events"] = json::Any::array();
    for (const auto& e : cmd.getStringList("events")) body["events"].push_back(e);
  }
  Webhook created;
  client.do_("POST", projectWebhooks(link), Body::json(body), created);
  // The JSON output is the whole created record, secret included.
  if (jsonOut) {
    printJSON(created);
    return;
  }
  // The secret is printed only here, and the line after it tells receivers how the signature
  // header is computed.
  writeStdout(strf("Webhook %s added.\nSigning secret (shown once): %s\n",
                   webhooks::shortId(created.id), created.secret));
  writeStdout(
      "Verify X-Skorra-Signature: sha256=hex(HMAC-SHA256(secret, X-Skorra-Timestamp + \".\" + "
      "body))\n");
}

// "enable" and "disable".
void runWebhookSwitch(bool enabled, const Args& args) {
  auto [config, client, link] = linked();
  Webhook w = webhooks::findWebhook(client, link.projectId, args[0]);
  json::Any body = json::Any::object();
  // The body carries only the enabled field.
  body["enabled"] = enabled;
  client.do_("PATCH", webhookPath(link, w), Body::json(body));
}

CommandPtr webhookSwitchCmd(const std::string& use, const std::string& shortDesc, bool enabled) {
  // The lambda captures enabled by value, so the enable and disable leaves each keep their own
  // flag.
  return cli::leaf(
      use, shortDesc, [enabled](Command&, const Args& args) { runWebhookSwitch(enabled, args); },
      cli::exactArgs(1));
}

void runWebhookRemove(Command&, const Args& args) {
  auto [config, client, link] = linked();
  Webhook w = webhooks::findWebhook(client, link.projectId, args[0]);
  // Deletes without a prompt and prints nothing.
  client.do_("DELETE", webhookPath(link, w));
}

void runWebhookTest(Command&, const Args& args) {
  auto [config, client, link] = linked();
  Webhook w = webhooks::findWebhook(client, link.projectId, args[0]);
  client.do_("POST", webhookPath(link, w) + "/test");
  // The suggested command names the webhook by its 8-byte short id, which is long enough for
  // matchWebhook's 6-byte prefix rule.
  writeStdout("Test event queued. Check `skorra webhook deliveries " + webhooks::shortId(w.id) +
              "`.\n");
}

void runWebhookDeliveries(Command&, const Args& args) {
  auto [config, client, link] = linked();
  Webhook w = webhooks::findWebhook(client, link.projectId, args[0]);
  ListResp<Delivery> list;
  client.do_("GET", webhookPath(link, w) + "/deliveries", Body::none(), list);
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(list.data.size());
  for (const auto& d : list.data)
    rows.push_back({metrics::localStamp(d.createdAt, true), d.event,
                    d.statusCode ? std::to_string(*d.statusCode) : "-",
                    std::to_string(d.durationMs) + "ms", d.error});
  table("TIME\tEVENT\tSTATUS\tDURATION\tERROR", rows);
}

}  // namespace

CommandPtr webhookCmd() {
  auto group = std::make_unique<Command>(
      "webhook", "Send project events to a URL (Slack and Discord URLs are formatted natively)");
  group->aliases = {"webhooks"};
  group->add(cli::leaf("list", "List webhooks of the linked project", runWebhookList));
  auto add = cli::leaf("add URL", "Add a webhook (prints the signing secret once)", runWebhookAdd,
                       cli::exactArgs(1));
  // The empty default is never sent: without the flag runWebhookAdd sends null instead.
  add->stringListFlag("events", 0, {},
                      "only these events (default: all), e.g. deployment.failed,service.crashed");
  group->add(std::move(add));
  // enable and disable share runWebhookSwitch and differ only in the flag passed.
  group->add(webhookSwitchCmd("enable ID", "Enable a webhook", true));
  group->add(webhookSwitchCmd("disable ID", "Disable a webhook", false));
  group->add(cli::leaf("remove ID", "Delete a webhook", runWebhookRemove, cli::exactArgs(1)));
  group->add(cli::leaf("test ID", "Send a test event", runWebhookTest, cli::exactArgs(1)));
  group->add(cli::leaf("deliveries ID", "Recent delivery attempts", runWebhookDeliveries,
                       cli::exactArgs(1)));
  return group;
}

}  // namespace skorra::commands
