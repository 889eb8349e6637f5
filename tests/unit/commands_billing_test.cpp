/*
 * Exercises the billing command's text builders. overviewText renders a decoded Overview as an
 * aligned report, planRows lists plans with price and per-replica resources, and invoiceRows names
 * each invoice by the month of its period start. Overviews are decoded from JSON through the local
 * helper, so field names and nulls go through the real decoder. Invoice months are checked under
 * several TZ settings to show they follow the timestamp's own offset, not the process's zone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "commands/billing.hpp"
#include "json/record.hpp"

namespace skorra::billing {
namespace {

// Decodes a JSON overview the way the client receives it, so each test states its input as a
// server answer.
Overview overview(const std::string& text) {
  Overview o;
  json::decode(text, o);
  return o;
}

TEST(OverviewText, FullOverview) {
  Overview o = overview(R"({
    "billing": {"plan": "pro", "suspend_reason": "ignored", "spend_limit_cents": 0,
                "spend_alert_cents": 2500, "has_payment_method": true},
    "plan": {"name": "Pro", "price_cents": 2000, "included_usage_cents": 1000},
    "billing_enabled": false,
    "usage": [{"meter": "cpu", "quantity": 120, "cost_micros": 15000},
              {"meter": "gpu", "quantity": 1.5, "cost_micros": 125000}],
    "usage_cents": 13, "estimated_cents": 2013, "credits_cents": 500,
    "suspension_reason": "spend limit reached"})");
  // The SUSPENDED line comes from suspension_reason, not from billing.suspend_reason. A spend
  // limit of 0 still prints a Usage limit line, billing_enabled false adds the closing note, and
  // only the cpu meter carries the vCPU-min unit here.
  EXPECT_EQ(overviewText("Acme", o),
            "Workspace  Acme\n"
            "Plan       Pro ($20.00/month, $10.00 usage included)\n"
            "SUSPENDED  spend limit reached\n"
            "\n"
            "METER  QUANTITY         COST\n"
            "cpu    120.00 vCPU-min  $0.01\n"
            "gpu    1.50             $0.12\n"
            "\n"
            "Usage this month  $0.13\n"
            "Estimated bill    $20.13\n"
            "Credits           $5.00\n"
            "Usage limit       $0.00\n"
            "Alert at          $25.00\n"
            "Payment method    true\n"
            "\n"
            "(billing is disabled on this server: usage is metered, not charged)\n");
}

TEST(OverviewText, MinimalOverviewEndsWithThePaymentLine) {
  Overview o = overview(R"({"billing": {"spend_limit_cents": null, "suspend_reason": "x"},
                            "plan": {"name": "Hobby"}, "billing_enabled": true, "usage": []})");
  // A null spend limit and a missing alert drop their lines, the absent suspension_reason drops
  // SUSPENDED, and billing_enabled true drops the note. With no usage rows, the columns shrink to
  // the header widths.
  EXPECT_EQ(overviewText("W", o),
            "Workspace  W\n"
            "Plan       Hobby ($0.00/month, $0.00 usage included)\n"
            "\n"
            "METER  QUANTITY  COST\n"
            "\n"
            "Usage this month  $0.00\n"
            "Estimated bill    $0.00\n"
            "Credits           $0.00\n"
            "Payment method    false\n");
}

TEST(PlanRows, WholeUnitsPerReplica) {
  std::vector<PlanInfo> plans(2);
  plans[0] = {"hobby", "Hobby", 0, 1, 1, 500, 512};
  plans[1] = {"pro", "Pro", 2000, 10, 5, 2500, 4096};
  // Resources are divided down to whole units and truncated: 500 gives 0 vCPU and 2500 gives 2,
  // while 512 gives 0 GB and 4096 gives 4.
  auto rows = planRows(plans);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"hobby", "Hobby", "$0.00/mo", "1", "1", "0 vCPU / 0 GB"}));
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{"pro", "Pro", "$20.00/mo", "10", "5", "2 vCPU / 4 GB"}));
}

TEST(InvoiceRows, MonthInTheTimestampsOwnOffset) {
  // Starts in UTC so that each period start differs from the local reading only by its own offset.
  setenv("TZ", "UTC0", 1);
  tzset();
  std::vector<Invoice> invoices(2);
  invoices[0].periodStart = json::Time::parse("2026-03-01T00:00:00-05:00");  // 05:00 UTC
  invoices[0].usageCents = 1234;
  invoices[0].totalCents = 3234;
  invoices[0].status = "paid";
  invoices[0].hostedUrl = "https://pay.example/i/1";
  invoices[1].periodStart = json::Time::parse("2026-04-01T00:00:00+09:00");  // March in UTC
  auto rows = invoiceRows(invoices);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"2026-03", "$12.34", "$32.34", "paid",
                                               "https://pay.example/i/1"}));
  // Midnight of April 1 at +09:00 is March 31 15:00 UTC, yet the row says 2026-04, because the
  // month is read in the stamp's own offset.
  EXPECT_EQ(rows[1][0], "2026-04");
  // Twelve hours behind UTC, 05:00 UTC on March 1 would be February 28 locally, and the month must
  // still be 2026-03.
  setenv("TZ", "XST+12", 1);
  tzset();
  EXPECT_EQ(invoiceRows(invoices)[0][0], "2026-03");
  // A missing period start is the zero time, still written with four year digits.
  std::vector<Invoice> early(2);
  early[1].periodStart = json::Time::parse("0999-12-31T23:00:00-02:00");
  auto earlyRows = invoiceRows(early);
  EXPECT_EQ(earlyRows[0][0], "0001-01");
  // 23:00 at -02:00 is already year 1000 in UTC, but the own-offset reading keeps 0999 with its
  // leading zero.
  EXPECT_EQ(earlyRows[1][0], "0999-12");
  // Clears TZ so that later tests in the process see the default zone again.
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace skorra::billing
