#pragma once
// The metrics dashboard: samples of a service instance, condensed into five figures with a
// sparkline each.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace skorra::metrics {

struct MetricPoint {
  json::Time ts;
  double cpuMillis = 0;
  double memoryMB = 0;
  double replicas = 0;
  int64_t requests = 0;
  int64_t errors5xx = 0;
  double avgLatencyMs = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("ts", &MetricPoint::ts),
                           json::field("cpu_millis", &MetricPoint::cpuMillis),
                           json::field("memory_mb", &MetricPoint::memoryMB),
                           json::field("replicas", &MetricPoint::replicas),
                           json::field("requests", &MetricPoint::requests),
                           json::field("errors_5xx", &MetricPoint::errors5xx),
                           json::field("avg_latency_ms", &MetricPoint::avgLatencyMs));
  }
};

// One block character (U+2581 to U+2588) per value, scaled from 0 to the series' maximum (never
// below 0). Values below 0 draw the lowest block.
std::string spark(const std::vector<double>& values);

// "Jan 2 15:04" (with seconds: "Jan 2 15:04:05") in the local time zone.
std::string localStamp(const json::Time& t, bool seconds = false);

// The dashboard for a non-empty list of points, oldest first: the heading with the range and the
// first and last sample times in local time, an empty line, then the rows CPU, Memory, Requests,
// 5xx and Latency.
std::string dashboard(std::string_view range, const std::vector<MetricPoint>& points);

}  // namespace skorra::metrics
