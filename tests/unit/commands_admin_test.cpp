/*
 * Checks that workspaceRows turns decoded admin workspace records into table rows. Usage micros
 * show as dollars, and the state column follows suspended_at alone: a reason without a timestamp
 * still reads active, and a timestamp with an empty reason prints empty parentheses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/admin.hpp"
#include "json/record.hpp"

namespace skorra::admin {
namespace {

TEST(WorkspaceRows, StateFollowsSuspendedAt) {
  json::List<AdminWorkspace> list;
  json::decode(R"([
    {"id":"ws_1","name":"A","owner_email":"a@x.io","plan":"pro","suspend_reason":"abuse",
     "suspended_at":null,"month_usage_micros":125000},
    {"id":"ws_2","name":"B","owner_email":"b@x.io","plan":"hobby","suspend_reason":"",
     "suspended_at":"2026-01-02T03:04:05Z","month_usage_micros":0},
    {"id":"ws_3","name":"C","suspend_reason":"abuse","suspended_at":"2026-01-02T03:04:05Z"}])",
               list);
  auto rows = workspaceRows(list);
  // 125000 micros prints as $0.12, so a half cent is not rounded up here.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"ws_1", "A", "a@x.io", "pro", "$0.12", "active"}));
  EXPECT_EQ(rows[1][5], "suspended ()");
  EXPECT_EQ(rows[2][5], "suspended (abuse)");
  // ws_3 has no month_usage_micros, and the missing field shows as $0.00.
  EXPECT_EQ(rows[2][4], "$0.00");
}

}  // namespace
}  // namespace skorra::admin
