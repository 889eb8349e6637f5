/*
 * Tests the usage report. report turns decoded usage lines into table rows and a total kept in
 * micros, and reportText prints them under a header named by the grouping, with the total last.
 * The total is summed from raw micros, so rows that each show $0.00 still add up exactly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/usage.hpp"
#include "json/record.hpp"

namespace skorra::usage {
namespace {

std::vector<UsageRow> lines(const std::string& text) {
  json::List<UsageRow> out;
  json::decode(text, out);
  return out;
}

TEST(Report, TotalIsAddedBeforeConversion) {
  // Each 4999-micro cost is under a cent, and the total of 9998 stays in micros instead of adding
  // two rounded $0.00 figures.
  auto r =
      report(lines(R"([{"project_id":"prj_12345678","meter":"cpu","quantity":1,"cost_micros":4999},
                            {"project_id":"prj_12345678","meter":"memory","quantity":2,"cost_micros":4999}])"));
  EXPECT_EQ(r.totalMicros, 9998);
  EXPECT_EQ(r.rows[0][3], "$0.00");
  EXPECT_EQ(r.rows[1][3], "$0.00");
}

TEST(Report, FirstCellPrefersTheServiceAndNeverReadsPastAShortId) {
  auto r = report(lines(R"([
    {"project_id":"prj_aaaaaaaa","service_id":"svc_bbbbbbbb","meter":"cpu","quantity":1,"cost_micros":1},
    {"project_id":"prj_aaaaaaaa","service_id":null,"meter":"egress","quantity":1,"cost_micros":1},
    {"meter":"volume","quantity":1,"cost_micros":1},
    {"service_id":"s1","meter":"x","quantity":1,"cost_micros":-10}])"));
  // Ids are cut to eight bytes. The service id wins, and a null service falls back to the project,
  // while a short id like s1 is kept whole.
  EXPECT_EQ(r.rows[0][0], "svc_bbbb");
  EXPECT_EQ(r.rows[1][0], "prj_aaaa");
  EXPECT_EQ(r.rows[2][0], "");
  EXPECT_EQ(r.rows[3][0], "s1");
  EXPECT_EQ(r.rows[3][2], "1.00 ");
  EXPECT_EQ(r.rows[3][3], "-$0.00");
  // 1+1+1-10 gives -7 micros, and a negative cost under a cent prints as -$0.00.
  EXPECT_EQ(r.totalMicros, -7);
}

TEST(ReportText, HeaderFromTheGroupingAndTotal) {
  EXPECT_EQ(reportText("service", {}), "SERVICE  METER  QUANTITY  COST\n\nTotal $0.00\n");
  // An empty grouping leaves the first header blank but keeps its column separator.
  EXPECT_EQ(reportText("", {}), "  METER  QUANTITY  COST\n\nTotal $0.00\n");
  EXPECT_EQ(
      reportText(
          "project",
          lines(
              R"([{"project_id":"prj_12345678","meter":"cpu","quantity":120,"cost_micros":2500000}])")),
      "PROJECT   METER  QUANTITY         COST\n"
      "prj_1234  cpu    120.00 vCPU-min  $2.50\n"
      "\n"
      "Total $2.50\n");
}

}  // namespace
}  // namespace skorra::usage
