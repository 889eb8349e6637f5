/*
 * Tests the metrics command's text output. spark maps values to eight block characters scaled from
 * zero to the largest value. dashboard lays out a heading with the local time range, then one row
 * per metric with its figure and sparkline. localStamp formats times without a leading zero on the
 * day. ZoneGuard fixes TZ so that headings can be compared exactly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "commands/metrics.hpp"

namespace skorra::metrics {
namespace {

// Sets the process's time zone for one test and puts the old one back afterwards.
class ZoneGuard {
 public:
  // Keeps any previous TZ so the destructor can restore it; tzset makes the new zone take effect.
  explicit ZoneGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (hadOld_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

// In {0,1,2}, 1 is half the maximum 2 and lands on the middle block. Equal nonzero values each
// reach the top, and all zeros stay on the bottom.
TEST(Spark, ScalesFromZeroToTheMaximum) {
  struct Case {
    std::vector<double> values;
    const char* line;
  } cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8}, "▁▂▃▄▅▆▇█"},
      {{0, 1, 2}, "▁▄█"},
      {{5, 5, 5}, "███"},
      {{0, 0, 0}, "▁▁▁"},
      {{}, ""},
      {{3}, "█"},
      {{0}, "▁"},
      // Below zero stays on the lowest block, however far below.
      {{-1, 7}, "▁█"},
      {{-1000, 7}, "▁█"},
      {{-1, -2}, "▁▁"},
      {{-std::numeric_limits<double>::max(), 1}, "▁█"},
      // Huge values scale without overflowing.
      {{std::numeric_limits<double>::max(), std::numeric_limits<double>::max() / 2}, "█▄"},
      {{1e-300, 2e-300}, "▄█"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(spark(c.values), c.line) << ::testing::PrintToString(c.values);
}

// Builds one sample from a timestamp and the five figures the dashboard plots.
MetricPoint point(const char* ts, double cpu, double memory, int64_t requests, int64_t errors,
                  double latency) {
  MetricPoint p;
  p.ts = json::Time::parse(ts);
  p.cpuMillis = cpu;
  p.memoryMB = memory;
  p.requests = requests;
  p.errors5xx = errors;
  p.avgLatencyMs = latency;
  return p;
}

// Three samples a minute apart; the last has fractional seconds and non-integer figures, so both
// rounding and totals show.
std::vector<MetricPoint> samples() {
  return {point("2026-03-05T09:07:00Z", 100, 256, 10, 0, 20),
          point("2026-03-05T09:08:00Z", 400, 300, 30, 2, 80),
          point("2026-03-05T09:09:30.5Z", 1234.5, 511.5, 20, 1, 2.5)};
}

TEST(Dashboard, ShowsLastFiguresTotalsAndSparklines) {
  ZoneGuard zone("UTC0");
  // CPU, Memory and Latency show the last sample, with halves going to the even neighbour: 1234.5
  // gives 1234, 511.5 gives 512 and 2.5 gives 2. Requests and 5xx show sums: 10+30+20=60 and
  // 0+2+1=3.
  EXPECT_EQ(dashboard("1h", samples()),
            "Range 1h (Mar 5 09:07 – Mar 5 09:09)\n"
            "\n"
            "CPU      1234m    ▁▃█\n"
            "Memory   512MB    ▄▅█\n"
            "Requests 60       ▃█▅\n"
            "5xx      3        ▁█▄\n"
            "Latency  2ms      ▂█▁\n");
}

TEST(Dashboard, HeadingFollowsTheLocalTimeZone) {
  // Five and a half hours ahead of UTC, 09:07 becomes 14:37, and the range label is printed
  // verbatim.
  ZoneGuard zone("IST-5:30");
  std::string text = dashboard("weird range", samples());
  EXPECT_EQ(text.substr(0, text.find('\n')), "Range weird range (Mar 5 14:37 – Mar 5 14:39)");
}

TEST(Dashboard, SinglePointAndLongFigures) {
  ZoneGuard zone("UTC0");
  std::vector<MetricPoint> one(1);
  // 23:59:59 at -01:00 is 00:59:59 UTC on January 1, and the heading shows the new day without a
  // year.
  one[0].ts = json::Time::parse("2026-12-31T23:59:59-01:00");
  one[0].cpuMillis = 123456789;
  one[0].requests = 0;
  one[0].errors5xx = 123456789012;
  // Figures wider than the column push the sparkline right by one space instead of being cut. A
  // lone nonzero value fills the top block, and zeros stay on the bottom.
  EXPECT_EQ(dashboard("6h", one),
            "Range 6h (Jan 1 00:59 – Jan 1 00:59)\n"
            "\n"
            "CPU      123456789m █\n"
            "Memory   0MB      ▁\n"
            "Requests 0        ▁\n"
            "5xx      123456789012 █\n"
            "Latency  0ms      ▁\n");
}

TEST(LocalStamp, DayWithoutLeadingZeroAndOptionalSeconds) {
  ZoneGuard zone("UTC0");
  auto t = json::Time::parse("2026-01-02T03:04:05+00:00");
  EXPECT_EQ(localStamp(t), "Jan 2 03:04");
  EXPECT_EQ(localStamp(t, true), "Jan 2 03:04:05");
  // Two-digit days print as they are.
  EXPECT_EQ(localStamp(json::Time::parse("2026-10-25T13:00:00Z"), true), "Oct 25 13:00:00");
}

}  // namespace
}  // namespace skorra::metrics
