#pragma once
// The operators' view of the platform: every workspace with its plan, usage and suspension.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace skorra::admin {

struct AdminWorkspace {
  std::string id;
  std::string name;
  std::string ownerEmail;
  std::string plan;
  std::string suspendReason;
  std::optional<json::Time> suspendedAt;
  int64_t usageMicros = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &AdminWorkspace::id),
                           json::field("name", &AdminWorkspace::name),
                           json::field("owner_email", &AdminWorkspace::ownerEmail),
                           json::field("plan", &AdminWorkspace::plan),
                           json::field("suspend_reason", &AdminWorkspace::suspendReason),
                           json::field("suspended_at", &AdminWorkspace::suspendedAt),
                           json::field("month_usage_micros", &AdminWorkspace::usageMicros));
  }
};

struct UserRef {
  std::string id;
  static constexpr auto jsonFields() { return std::make_tuple(json::field("id", &UserRef::id)); }
};

// Rows of the workspace table: ID, NAME, OWNER, PLAN, MONTH, STATE.
std::vector<std::vector<std::string>> workspaceRows(const std::vector<AdminWorkspace>& list);

}  // namespace skorra::admin
