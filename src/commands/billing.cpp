/*
 * Implements the "billing" command and its subcommands, along with the formatters in
 * skorra::billing that turn decoded answers into text and table rows. Handlers that act on a
 * workspace first resolve it from the persistent --workspace flag, then send one request under
 * /v1/workspaces/<id>. Listing handlers print raw JSON when jsonOut is set and otherwise format
 * through overviewText, planRows or invoiceRows. Amounts arrive as integer cents, or micros for
 * meter costs, and are cast to double for money::cents.
 */
#include "commands/billing.hpp"

#include <memory>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/browser.hpp"
#include "core/money.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::billing {
// Builds the report in a fixed order: header lines, the meter table, then totals. Optional lines
// appear only when their data is present: a suspension line when the reason is non-empty, limit
// and alert lines when those optionals hold a value, and a closing note when billing is disabled.
std::string overviewText(const std::string& workspaceName, const Overview& o) {
  std::string out =
      strf("Workspace  %s\nPlan       %s (%s/month, %s usage included)\n", workspaceName,
           o.plan.name, money::cents(static_cast<double>(o.plan.priceCents)),
           money::cents(static_cast<double>(o.plan.includedUsageCents)));
  // Reads Overview.suspensionReason; billing.suspendReason is decoded but never printed here.
  if (!o.suspensionReason.empty()) out += strf("SUSPENDED  %s\n", o.suspensionReason);
  out += '\n';
  std::vector<std::vector<std::string>> rows;
  for (const auto& u : o.usage)
    rows.push_back({u.meter, money::quantity(u.quantity, u.meter), money::micros(u.costMicros)});
  out += tableText("METER\tQUANTITY\tCOST", rows);
  out += strf("\nUsage this month  %s\nEstimated bill    %s\nCredits           %s\n",
              money::cents(static_cast<double>(o.usageCents)),
              money::cents(static_cast<double>(o.estimatedCents)),
              money::cents(static_cast<double>(o.creditsCents)));
  // An optional that holds zero still prints a "$0"-style line; only an absent value leaves the
  // line out.
  if (o.billing.spendLimitCents)
    out += strf("Usage limit       %s\n",
                money::cents(static_cast<double>(*o.billing.spendLimitCents)));
  if (o.billing.spendAlertCents)
    out += strf("Alert at          %s\n",
                money::cents(static_cast<double>(*o.billing.spendAlertCents)));
  out += strf("Payment method    %s\n", o.billing.hasPaymentMethod ? "true" : "false");
  if (!o.billingEnabled)
    out += "\n(billing is disabled on this server: usage is metered, not charged)\n";
  return out;
}

// CPU and memory are shown with integer division, so they round down. For example, 1500 millis and
// 3072 MB give "1 vCPU / 3 GB", and 512 MB shows as 0 GB.
std::vector<std::vector<std::string>> planRows(const std::vector<PlanInfo>& plans) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(plans.size());
  for (const auto& p : plans)
    rows.push_back({p.code, p.name, money::cents(static_cast<double>(p.priceCents)) + "/mo",
                    std::to_string(p.maxProjects), std::to_string(p.maxReplicas),
                    strf("%lld vCPU / %lld GB", static_cast<long long>(p.maxCpu / 1000),
                         static_cast<long long>(p.maxMem / 1024))});
  return rows;
}

std::vector<std::vector<std::string>> invoiceRows(const std::vector<Invoice>& invoices) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(invoices.size());
  for (const auto& i : invoices) {
    // Always four year digits: strftime writes a year before 1000 (such as the zero time of an
    // invoice without "period_start") without its leading zeros.
    std::string period = i.periodStart.inOwnOffset("%Y");
    // For example, a year formatted as "1" is padded to "0001", so every period keeps the YYYY-MM
    // shape.
    if (period.size() < 4) period.insert(0, 4 - period.size(), '0');
    // The month is formatted separately, so only the year part needs padding.
    period += i.periodStart.inOwnOffset("-%m");
    rows.push_back({period, money::cents(static_cast<double>(i.usageCents)),
                    money::cents(static_cast<double>(i.totalCents)), i.status, i.hostedUrl});
  }
  return rows;
}

}  // namespace skorra::billing

namespace skorra::commands {
namespace {

using namespace billing;

std::string workspacePath(const Workspace& ws) {
  return "/v1/workspaces/" + seg(ws.id);
}

void runBilling(Command& cmd, const Args&) {
  auto [config, client] = setup();
  Workspace ws = resolveWorkspace(client, cmd.getString("workspace"));
  Overview overview;
  client.do_("GET", workspacePath(ws) + "/billing", Body::none(), overview);
  // JSON output prints the whole decoded Overview, including fields that overviewText leaves out.
  if (jsonOut) {
    printJSON(overview);
    return;
  }
  writeStdout(overviewText(ws.name, overview));
}

void runBillingLimits(Command& cmd, const Args&) {
  auto [config, client] = setup();
  Workspace ws = resolveWorkspace(client, cmd.getString("workspace"));
  json::Any body = json::Any::object();
  // Only the flags actually given become keys, so a PATCH leaves every unmentioned setting as it
  // is on the server. Nothing here stops --limit and --no-limit from being sent together.
  if (cmd.changed("limit")) body["spend_limit_cents"] = money::parseDollars(cmd.getString("limit"));
  if (cmd.changed("alert")) body["spend_alert_cents"] = money::parseDollars(cmd.getString("alert"));
  if (cmd.getBool("no-limit")) body["clear_spend_limit"] = true;
  if (cmd.getBool("no-alert")) body["clear_spend_alert"] = true;
  if (cmd.changed("email")) body["billing_email"] = cmd.getString("email");
  // Checked before any request, so a call with no flags fails locally and never sends an empty
  // PATCH.
  if (body.empty()) throw Error("pass --limit, --alert, --no-limit, --no-alert or --email");
  client.do_("PATCH", workspacePath(ws) + "/billing", Body::json(body));
  writeStdout("Saved.\n");
}

void runBillingPlan(Command& cmd, const Args& args) {
  auto [config, client] = setup();
  // With no CODE, the command lists the global plans and never resolves a workspace, so it works
  // even without --workspace.
  if (args.empty()) {
    ListResp<PlanInfo> plans;
    client.do_("GET", "/v1/plans", Body::none(), plans);
    if (jsonOut) {
      printJSON(plans.data);
      return;
    }
    table("CODE\tNAME\tPRICE\tPROJECTS\tREPLICAS\tPER REPLICA", planRows(plans.data));
    return;
  }
  // With a CODE, the workspace is resolved and the code is sent as given; only the server checks
  // that it names a plan.
  Workspace ws = resolveWorkspace(client, cmd.getString("workspace"));
  json::Any body = json::Any::object();
  body["plan"] = args[0];
  client.do_("PUT", workspacePath(ws) + "/billing/plan", Body::json(body));
  writeStdout("Plan changed to " + args[0] + "\n");
}

void runBillingPaymentMethod(Command& cmd, const Args&) {
  auto [config, client] = setup();
  Workspace ws = resolveWorkspace(client, cmd.getString("workspace"));
  PaymentLink link;
  client.do_("POST", workspacePath(ws) + "/billing/payment-method", Body::none(), link);
  // The link is printed before openBrowser is called, so it is on the terminal whatever the
  // browser step does.
  writeStdout("Add a payment method here:\n  " + link.url + "\n");
  openBrowser(link.url);
}

void runBillingInvoices(Command& cmd, const Args&) {
  auto [config, client] = setup();
  Workspace ws = resolveWorkspace(client, cmd.getString("workspace"));
  ListResp<Invoice> invoices;
  client.do_("GET", workspacePath(ws) + "/invoices", Body::none(), invoices);
  if (jsonOut) {
    printJSON(invoices.data);
    return;
  }
  table("PERIOD\tUSAGE\tTOTAL\tSTATUS\tLINK", invoiceRows(invoices.data));
}

}  // namespace

CommandPtr billingCmd() {
  auto cmd =
      cli::leaf("billing", "Plan, usage this month, credits and limits of a workspace", runBilling);
  // A persistent flag is inherited by limits, plan, payment-method and invoices, so each of them
  // resolves the same workspace.
  cmd->persistentStringFlag("workspace", 'w', "", "workspace name or id");

  auto limits = cli::leaf(
      "limits", "Set the monthly usage limit (services stop when reached) and alert threshold",
      runBillingLimits);
  limits->stringFlag("limit", 0, "", "hard monthly limit in dollars");
  limits->stringFlag("alert", 0, "", "email/webhook alert threshold in dollars");
  limits->boolFlag("no-limit", 0, false, "remove the hard limit");
  limits->boolFlag("no-alert", 0, false, "remove the alert");
  limits->stringFlag("email", 0, "", "extra address for billing emails");
  cmd->add(std::move(limits));

  auto plan = cli::leaf("plan [CODE]", "List plans, or switch the workspace to one", runBillingPlan,
                        cli::maximumNArgs(1));
  cmd->add(std::move(plan));
  cmd->add(cli::leaf("payment-method", "Open the page to add a card", runBillingPaymentMethod));
  cmd->add(cli::leaf("invoices", "List invoices", runBillingInvoices));
  return cmd;
}

}  // namespace skorra::commands
