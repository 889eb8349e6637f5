/*
 * Declares the records decoded from the billing answers and the formatters that billing.cpp builds
 * from them. Each struct pairs JSON keys with its members in jsonFields. Overview nests
 * BillingSettings, PlanPrice and a list of MeterUsage, so a single GET of a workspace's billing
 * fills the whole tree. Money is held in integer cents, except MeterUsage.costMicros; the spend
 * limits are optionals, so overviewText can tell "no limit" apart from a zero one.
 */
#pragma once
// The money side of a workspace: its plan, the month's usage and bill, limits, payment method
// and invoices.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace skorra::billing {

// Nested in Overview. overviewText reads only its limits, its alert and hasPaymentMethod; the plan
// name it shows comes from PlanPrice instead.
struct BillingSettings {
  std::string plan;
  std::string suspendReason;
  // When empty, overviewText omits the matching "Usage limit" or "Alert at" line.
  std::optional<int64_t> spendLimitCents;
  std::optional<int64_t> spendAlertCents;
  bool hasPaymentMethod = false;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("plan", &BillingSettings::plan),
                           json::field("suspend_reason", &BillingSettings::suspendReason),
                           json::field("spend_limit_cents", &BillingSettings::spendLimitCents),
                           json::field("spend_alert_cents", &BillingSettings::spendAlertCents),
                           json::field("has_payment_method", &BillingSettings::hasPaymentMethod));
  }
};

// overviewText shows priceCents as the monthly price and includedUsageCents as the usage the plan
// includes.
struct PlanPrice {
  std::string name;
  int64_t priceCents = 0;
  int64_t includedUsageCents = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &PlanPrice::name),
                           json::field("price_cents", &PlanPrice::priceCents),
                           json::field("included_usage_cents", &PlanPrice::includedUsageCents));
  }
};

// quantity is a double and is formatted by money::quantity together with the meter name; the cost
// goes through money::micros rather than money::cents.
struct MeterUsage {
  std::string meter;
  double quantity = 0;
  int64_t costMicros = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("meter", &MeterUsage::meter),
                           json::field("quantity", &MeterUsage::quantity),
                           json::field("cost_micros", &MeterUsage::costMicros));
  }
};

struct Overview {
  BillingSettings billing;
  PlanPrice plan;
  // When false, overviewText adds a note that usage is metered but not charged.
  bool billingEnabled = false;
  json::List<MeterUsage> usage;
  int64_t usageCents = 0;
  int64_t estimatedCents = 0;
  int64_t creditsCents = 0;
  std::string suspensionReason;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("billing", &Overview::billing), json::field("plan", &Overview::plan),
        json::field("billing_enabled", &Overview::billingEnabled),
        json::field("usage", &Overview::usage), json::field("usage_cents", &Overview::usageCents),
        json::field("estimated_cents", &Overview::estimatedCents),
        json::field("credits_cents", &Overview::creditsCents),
        json::field("suspension_reason", &Overview::suspensionReason));
  }
};

// The CPU limit is decoded from max_cpu_millis and the memory limit from max_memory_mb; planRows
// divides them by 1000 and 1024 to show whole vCPUs and GB.
struct PlanInfo {
  std::string code;
  std::string name;
  int64_t priceCents = 0;
  int64_t maxProjects = 0;
  int64_t maxReplicas = 0;
  int64_t maxCpu = 0;
  int64_t maxMem = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("code", &PlanInfo::code),
                           json::field("name", &PlanInfo::name),
                           json::field("price_cents", &PlanInfo::priceCents),
                           json::field("max_projects", &PlanInfo::maxProjects),
                           json::field("max_replicas", &PlanInfo::maxReplicas),
                           json::field("max_cpu_millis", &PlanInfo::maxCpu),
                           json::field("max_memory_mb", &PlanInfo::maxMem));
  }
};

// invoiceRows formats periodStart in the timestamp's own offset and pads its year to four digits.
struct Invoice {
  json::Time periodStart;
  int64_t totalCents = 0;
  int64_t usageCents = 0;
  std::string status;
  std::string hostedUrl;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("period_start", &Invoice::periodStart),
                           json::field("total_cents", &Invoice::totalCents),
                           json::field("usage_cents", &Invoice::usageCents),
                           json::field("status", &Invoice::status),
                           json::field("hosted_url", &Invoice::hostedUrl));
  }
};

// Answer of the payment-method request; runBillingPaymentMethod both prints url and opens it.
struct PaymentLink {
  std::string url;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("url", &PaymentLink::url));
  }
};

// The overview text of a workspace (everything after the request).
std::string overviewText(const std::string& workspaceName, const Overview& o);

// Rows of the plan table: CODE, NAME, PRICE, PROJECTS, REPLICAS, PER REPLICA.
std::vector<std::vector<std::string>> planRows(const std::vector<PlanInfo>& plans);

// Rows of the invoice table: PERIOD (year and month in the timestamp's own offset), USAGE, TOTAL,
// STATUS, LINK.
std::vector<std::vector<std::string>> invoiceRows(const std::vector<Invoice>& invoices);

}  // namespace skorra::billing
