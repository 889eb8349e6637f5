/*
 * Fetches a workspace's usage lines, grouped by project or service and optionally limited to a
 * date range, then prints them either as JSON or as a report. reportText passes the lines through
 * report, which turns each into a row of short id, meter, formatted quantity and formatted cost.
 * It also sums the costs in micro-units before any formatting, and the total is printed under the
 * table.
 */
#include "commands/usage.hpp"

#include <memory>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/money.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "text/text.hpp"

namespace skorra::usage {
namespace {

// At most the first 8 bytes; a shorter identifier is shown whole.
std::string shortId(const std::optional<std::string>& id) {
  // "abcdef123456" becomes "abcdef12"; an absent id becomes an empty cell.
  return id ? id->substr(0, 8) : "";
}

}  // namespace

Report report(const std::vector<UsageRow>& lines) {
  Report r;
  r.rows.reserve(lines.size());
  uint64_t total = 0;  // wraps instead of overflowing, as 64-bit sums on the platform do
  for (const auto& line : lines) {
    // The ID cell uses the service id when the line has one, otherwise the project id. Quantity
    // formatting depends on the meter.
    r.rows.push_back({shortId(line.serviceId ? line.serviceId : line.projectId), line.meter,
                      money::quantity(line.quantity, line.meter), money::micros(line.costMicros)});
    total += static_cast<uint64_t>(line.costMicros);
  }
  // The wrapped unsigned sum is cast back to signed for printing.
  r.totalMicros = static_cast<int64_t>(total);
  return r;
}

std::string reportText(const std::string& by, const std::vector<UsageRow>& lines) {
  Report r = report(lines);
  // The first header cell is `by` upper-cased, so "--by service" gives "SERVICE".
  return tableText(toUpper(by) + "\tMETER\tQUANTITY\tCOST", r.rows) + "\nTotal " +
         money::micros(r.totalMicros) + "\n";
}

}  // namespace skorra::usage

namespace skorra::commands {
namespace {

void runUsage(Command& cmd, const Args&) {
  auto [config, client] = setup();
  Workspace ws = resolveWorkspace(client, cmd.getString("workspace"));
  const std::string& by = cmd.getString("by");
  Query query;
  query.add("by", by);
  // from and to are sent only when given. Their format is not checked here.
  if (!cmd.getString("from").empty()) query.add("from", cmd.getString("from"));
  if (!cmd.getString("to").empty()) query.add("to", cmd.getString("to"));
  ListResp<usage::UsageRow> lines;
  client.do_("GET", "/v1/workspaces/" + seg(ws.id) + "/usage" + query.str(), Body::none(), lines);
  if (jsonOut) {
    printJSON(lines.data);
    return;
  }
  writeStdout(usage::reportText(by, lines.data));
}

}  // namespace

CommandPtr usageCmd() {
  auto cmd = cli::leaf("usage", "Usage and cost by meter, project or service (default: this month)",
                       runUsage);
  cmd->stringFlag("workspace", 'w', "", "workspace name or id");
  // The value is sent as given and also heads the first column; it is not checked against project
  // or service.
  cmd->stringFlag("by", 0, "project", "group by project or service");
  cmd->stringFlag("from", 0, "", "start date (YYYY-MM-DD)");
  cmd->stringFlag("to", 0, "", "end date (YYYY-MM-DD, exclusive)");
  return cmd;
}

}  // namespace skorra::commands
