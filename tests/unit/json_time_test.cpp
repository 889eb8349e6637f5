/*
 * Checks Time::parse against its RFC 3339 printing. Trailing zeros of a fraction are dropped, a
 * +00:00 offset prints as Z while other offsets are kept, and year 1 and a leap day both
 * round-trip. A thirteenth month, a leap day in a year without one, a space in place of T, a
 * missing zone, a dot without digits and plain garbage are all refused. A default Time is zero,
 * and two spellings of the same instant share their Unix seconds.
 */
#include <gtest/gtest.h>

#include "json/types.hpp"
#include "text/error.hpp"

namespace skorra::json {
namespace {

TEST(JsonTime, RoundTripsAndRejects) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"2026-10-05T14:19:14Z", "2026-10-05T14:19:14Z"},
               {"2026-10-05T14:19:14.500000000Z", "2026-10-05T14:19:14.5Z"},
               {"2026-10-05T14:19:14+00:00", "2026-10-05T14:19:14Z"},
               {"2026-10-05T14:19:14.000001-05:30", "2026-10-05T14:19:14.000001-05:30"},
               {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
               {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"}};
  for (const auto& c : cases) EXPECT_EQ(Time::parse(c.in).rfc3339(), c.out) << c.in;
  for (const char* bad : {"2026-13-01T00:00:00Z", "2023-02-29T00:00:00Z", "2026-01-01 00:00:00Z",
                          "2026-01-01T00:00:00", "2026-01-01T00:00:00.Z", "x"})
    EXPECT_THROW(Time::parse(bad), Error) << bad;
  EXPECT_TRUE(Time{}.isZero());
  EXPECT_EQ(Time::parse("2026-01-01T10:00:00+02:00").unixSeconds,
            Time::parse("2026-01-01T08:00:00Z").unixSeconds);
}

}  // namespace
}  // namespace skorra::json
