#pragma once
// The deployment record and the helpers that the deployment commands and "logs" share.

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/client.hpp"
#include "core/config.hpp"
#include "json/record.hpp"

namespace skorra::commands {

struct Deployment {
  std::string id;
  std::string status;
  std::string trigger;
  std::string sourceType;
  std::string branch;
  std::string commitSha;
  std::string commitMessage;
  std::string imageRef;
  std::string error;
  std::string createdAt;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("id", &Deployment::id), json::field("status", &Deployment::status),
        json::field("trigger", &Deployment::trigger),
        json::field("source_type", &Deployment::sourceType),
        json::field("branch", &Deployment::branch),
        json::field("commit_sha", &Deployment::commitSha),
        json::field("commit_message", &Deployment::commitMessage),
        json::field("image_ref", &Deployment::imageRef), json::field("error", &Deployment::error),
        json::field("created_at", &Deployment::createdAt));
  }
};

// The given identifier, or the newest deployment of the linked service ("no deployments yet"
// when it has none; the requireService failure when the link names no service).
std::string latestDeployment(Client& client, const Link& link, const std::string& id);

// Cells of the deployments table.
// "Jan 02 15:04" in local time; a text that is no RFC 3339 time is shown as received.
std::string createdCell(std::string_view createdAt);
// The first 7 bytes of the SHA and the first line of the message, cut after 50 bytes with "…".
std::string sourceCell(std::string_view commitSha, std::string_view commitMessage);
// ID, STATUS (in capitals), TRIGGER, CREATED, SOURCE.
std::vector<std::string> deploymentRow(const Deployment& d);

}  // namespace skorra::commands
