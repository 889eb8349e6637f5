/*
 * Tests the deployments table cells. sourceCell joins up to seven characters of the commit sha
 * with the first message line, cut at fifty bytes with an ellipsis. createdCell shows an RFC 3339
 * stamp as local month, day and time, and passes unreadable text through. deploymentRow builds a
 * full row with the status upper-cased. LocalZone pins TZ for the tests that depend on local time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "commands/deploy.hpp"

namespace skorra::commands {
namespace {

// Runs the test body in a fixed local time zone and restores the previous one.
class LocalZone {
 public:
  // Saves any current TZ before overwriting it, and calls tzset so the C library rereads the zone.
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old, hadOld_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Puts the saved value back, or removes TZ if there was none, then calls tzset again.
  ~LocalZone() {
    if (hadOld_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool hadOld_ = false;
};

TEST(DeploymentsTable, SourceCell) {
  const std::string fifty(50, 'm');
  struct Case {
    std::string sha, message, want;
  };
  // Exactly fifty bytes are kept, and a fifty-first byte turns the tail into an ellipsis. An empty
  // sha adds no leading space, but a sha with an empty message still leaves a trailing one.
  const Case cases[] = {
      {"", "", ""},
      {"", fifty, fifty},
      {"", fifty + "x", fifty + "\u2026"},
      {"", "first line\nsecond line that is long enough to be cut if it counted", "first line"},
      {"", fifty + "\nrest", fifty},
      {"0123456789abcdef", "fix", "0123456 fix"},
      {"abcde", "short sha", "abcde short sha"},
      {"abcdef0", "", "abcdef0 "},
      // 49 ASCII bytes and a two-byte character: the cut falls inside it.
      {"", std::string(49, 'a') + "\u00e9tail", std::string(49, 'a') + "\xc3" + "\u2026"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sourceCell(c.sha, c.message), c.want) << c.sha << " / " << c.message;
}

TEST(DeploymentsTable, CreatedCellInLocalTime) {
  LocalZone zone("America/New_York");
  EXPECT_EQ(createdCell("2026-01-02T15:04:05Z"), "Jan 02 10:04");
  // 01:02 at +02:00 is 23:02 UTC on July 8, which is 19:02 in New York summer time; fractional
  // seconds are accepted.
  EXPECT_EQ(createdCell("2026-07-09T01:02:03.999999999+02:00"), "Jul 08 19:02");
  EXPECT_EQ(createdCell(""), "");
  EXPECT_EQ(createdCell("yesterday"), "yesterday");
  // Month 13 does not parse, so the raw text comes back unchanged.
  EXPECT_EQ(createdCell("2026-13-02T15:04:05Z"), "2026-13-02T15:04:05Z");
}

TEST(DeploymentsTable, RowCells) {
  LocalZone zone("UTC");
  Deployment d;
  d.id = "dep_0123456789";
  d.status = "in_progress";
  d.trigger = "github";
  d.createdAt = "2026-11-30T23:59:59Z";
  d.commitSha = "feedfacecafe";
  d.commitMessage = "Ship it";
  EXPECT_EQ(deploymentRow(d), (std::vector<std::string>{"dep_0123456789", "IN_PROGRESS", "github",
                                                        "Nov 30 23:59", "feedfac Ship it"}));
}

}  // namespace
}  // namespace skorra::commands
