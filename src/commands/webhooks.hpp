#pragma once
// Webhooks of a project and their delivery attempts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/client.hpp"
#include "json/record.hpp"

namespace skorra::webhooks {

struct Webhook {
  std::string id;
  std::string url;
  json::List<std::string> events;
  bool enabled = false;
  std::optional<int64_t> lastStatus;
  std::string lastError;
  std::optional<json::Time> lastDeliveryAt;
  std::string secret;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &Webhook::id), json::field("url", &Webhook::url),
                           json::field("events", &Webhook::events),
                           json::field("enabled", &Webhook::enabled),
                           json::field("last_status", &Webhook::lastStatus),
                           json::field("last_error", &Webhook::lastError),
                           json::field("last_delivery_at", &Webhook::lastDeliveryAt),
                           json::field("secret", &Webhook::secret));
  }
};

struct Delivery {
  std::string event;
  std::optional<int64_t> statusCode;
  std::string error;
  int64_t durationMs = 0;
  json::Time createdAt;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("event", &Delivery::event), json::field("status_code", &Delivery::statusCode),
        json::field("error", &Delivery::error), json::field("duration_ms", &Delivery::durationMs),
        json::field("created_at", &Delivery::createdAt));
  }
};

// The first 8 bytes of an identifier (the whole identifier when it is shorter).
std::string shortId(std::string_view id);

// The webhook whose identifier equals ref, or begins with it when ref has at least 6 bytes; the
// first match in list order wins. nullptr when none matches.
const Webhook* matchWebhook(const std::vector<Webhook>& list, std::string_view ref);

// "/v1/projects/<project>/webhooks" and "/v1/projects/<project>/webhooks/<webhook>".
std::string webhooksPath(const std::string& projectId);
std::string webhookPath(const std::string& projectId, const Webhook& w);

// Fetches the project's webhooks and returns the one that ref names; throws
// "no webhook %q (see `skorra webhook list`)" when none does.
Webhook findWebhook(Client& client, const std::string& projectId, std::string_view ref);

// The rows of the "list" table: ID, URL, EVENTS, ENABLED, LAST.
std::vector<std::vector<std::string>> listRows(const std::vector<Webhook>& list);

}  // namespace skorra::webhooks
