#pragma once
// The usage report of a workspace: metered usage and its cost per meter and project or service.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace skorra::usage {

struct UsageRow {
  std::optional<std::string> projectId;
  std::optional<std::string> serviceId;
  std::string meter;
  double quantity = 0;
  int64_t costMicros = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("project_id", &UsageRow::projectId),
                           json::field("service_id", &UsageRow::serviceId),
                           json::field("meter", &UsageRow::meter),
                           json::field("quantity", &UsageRow::quantity),
                           json::field("cost_micros", &UsageRow::costMicros));
  }
};

struct Report {
  std::vector<std::vector<std::string>> rows;  // ID (8 bytes), METER, QUANTITY, COST
  int64_t totalMicros = 0;
};

// The table rows and the total, added up in micro-amounts before any conversion.
Report report(const std::vector<UsageRow>& lines);

// The report as printed: the table under a header whose first cell is `by` in upper case, an
// empty line and the total.
std::string reportText(const std::string& by, const std::vector<UsageRow>& lines);

}  // namespace skorra::usage
