/*
 * Renders the metric samples of the linked service's instance as a text dashboard, and defines the
 * "metrics" command that fetches them. runMetrics requests the samples for the chosen range and
 * then prints them as JSON or passes them to dashboard. dashboard builds a heading from localStamp
 * times and one row per figure, with a spark sparkline for each. An empty list prints a note
 * instead, because dashboard reads the first and last point.
 */
#include "commands/metrics.hpp"

#include <memory>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::metrics {

// The maximum starts at 0, so a series with no positive value draws every value on the lowest
// block. Example: {2, 4} gives max 4; 2 scales to 3.5 and takes block index 3, while 4 scales to 7
// and takes the top block.
std::string spark(const std::vector<double>& values) {
  static const char* const kBlocks[8] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                         "\u2585", "\u2586", "\u2587", "\u2588"};
  double max = 0;
  for (double v : values)
    if (v > max) max = v;
  std::string out;
  // Each block is a three-byte UTF-8 sequence.
  out.reserve(values.size() * 3);
  for (double v : values) {
    int index = 0;
    // The comparison keeps negative (and not-a-number) values on the lowest block before any
    // conversion to an integer happens.
    if (max > 0 && v > 0) {
      double scaled = v / max * 7;
      // Only a value equal to the maximum reaches 7. Every other value truncates down to an index
      // from 0 to 6.
      index = scaled >= 7 ? 7 : static_cast<int>(scaled);
    }
    out += kBlocks[index];
  }
  return out;
}

std::string localStamp(const json::Time& t, bool seconds) {
  // The day of the month without a leading zero, which strftime has no portable form for.
  std::string day = t.local("%d");
  // "09" becomes "9", while "19" is left as it is.
  if (day.size() == 2 && day[0] == '0') day.erase(0, 1);
  return t.local("%b") + " " + day + " " + t.local(seconds ? "%H:%M:%S" : "%H:%M");
}

namespace {

// Sums wrap around like the platform's own 64-bit counters instead of overflowing.
int64_t wrappingAdd(int64_t a, int64_t b) {
  // Unsigned addition wraps modulo 2^64, where signed overflow would be undefined.
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

std::string row(const char* label, const std::string& figure, const std::string& line) {
  // Pads the label to 9 columns and the figure to 8, then adds one space before the sparkline.
  return strf("%-9s%-8s %s\n", label, figure, line);
}

}  // namespace

// Requests and 5xx show the sum over the whole range, while CPU, Memory and Latency show the last
// sample. Replicas are read but not drawn.
std::string dashboard(std::string_view range, const std::vector<MetricPoint>& points) {
  std::vector<double> cpu, memory, requests, errors, latency;
  int64_t requestSum = 0, errorSum = 0;
  for (const auto& p : points) {
    cpu.push_back(p.cpuMillis);
    memory.push_back(p.memoryMB);
    requests.push_back(static_cast<double>(p.requests));
    errors.push_back(static_cast<double>(p.errors5xx));
    latency.push_back(p.avgLatencyMs);
    requestSum = wrappingAdd(requestSum, p.requests);
    errorSum = wrappingAdd(errorSum, p.errors5xx);
  }
  // Requires a non-empty list; runMetrics checks this before calling.
  const MetricPoint& last = points.back();
  std::string out = "Range " + std::string(range) + " (" + localStamp(points.front().ts) +
                    " \u2013 " + localStamp(last.ts) + ")\n\n";
  out += row("CPU", strf("%.0fm", last.cpuMillis), spark(cpu));
  out += row("Memory", strf("%.0fMB", last.memoryMB), spark(memory));
  out += row("Requests", std::to_string(requestSum), spark(requests));
  out += row("5xx", std::to_string(errorSum), spark(errors));
  out += row("Latency", strf("%.0fms", last.avgLatencyMs), spark(latency));
  return out;
}

}  // namespace skorra::metrics

namespace skorra::commands {
namespace {

void runMetrics(Command& cmd, const Args&) {
  auto [config, client, link] = linked();
  requireService(link);
  const std::string& range = cmd.getString("range");
  ListResp<metrics::MetricPoint> list;
  // The range flag reaches the query unchecked, so the platform judges values outside the
  // documented five.
  client.do_("GET",
             instancePath(link.serviceId, link.environmentId) + "/metrics" +
                 Query().add("range", range).str(),
             Body::none(), list);
  // JSON output prints the list even when it is empty.
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  if (list.data.empty()) {
    writeStdout("No metrics yet.\n");
    return;
  }
  writeStdout(metrics::dashboard(range, list.data));
}

}  // namespace

CommandPtr metricsCmd() {
  auto cmd =
      cli::leaf("metrics", "Show CPU, memory and HTTP metrics of the linked service", runMetrics);
  cmd->stringFlag("range", 'r', "1h", "1h, 6h, 24h, 7d or 30d");
  return cmd;
}

}  // namespace skorra::commands
