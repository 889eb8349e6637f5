/*
 * Converts Time to and from RFC 3339 text and formats it with strftime. parse reads a
 * fixed-position layout, checks each field, turns the civil date into days since 1970 and
 * subtracts the written offset to get the UTC instant, keeping the offset beside it. rfc3339 adds
 * that offset back before splitting into date and clock, so the text shows the instant as it was
 * written. Malformed input always ends in bad, which throws Error quoting the whole text.
 */
#include <ctime>

#include "json/types.hpp"
#include "text/error.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::json {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so January and February belong to the year before and a leap day
  // falls last in the year.
  y -= m <= 2;
  // Rounds toward minus infinity, so years before 0 still land in the right 400-year era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil; z = 0 traces to doe 135080, yoe 369, doy 306, mp 10, giving day 1,
// month 1 and year 1969 + 1 = 1970.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool leap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12 because it indexes the table; parse checks the month range before calling
// this.
unsigned daysIn(int64_t y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

[[noreturn]] void bad(std::string_view text) {
  throw Error(strf("parsing time %s as RFC 3339: invalid time", quote(text)));
}

// Reads exactly n ASCII digits with no sign, so the year is always 0000 to 9999.
int digits(std::string_view s, size_t pos, size_t n, std::string_view whole) {
  if (pos + n > s.size()) bad(whole);
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') bad(whole);
    v = v * 10 + (c - '0');
  }
  return v;
}

void expect(std::string_view s, size_t pos, char c, std::string_view whole) {
  if (pos >= s.size() || s[pos] != c) bad(whole);
}

}  // namespace

// Example: "2026-01-02T15:04:05.5+02:00" gives nanos 500000000, offset 7200 and an instant 7200
// seconds before the local clock. A lower-case 't' or 'z' is refused.
Time Time::parse(std::string_view s) {
  int year = digits(s, 0, 4, s);
  expect(s, 4, '-', s);
  int month = digits(s, 5, 2, s);
  expect(s, 7, '-', s);
  int day = digits(s, 8, 2, s);
  expect(s, 10, 'T', s);
  int hour = digits(s, 11, 2, s);
  expect(s, 13, ':', s);
  int minute = digits(s, 14, 2, s);
  expect(s, 16, ':', s);
  int second = digits(s, 17, 2, s);
  // The month test comes first so that daysIn never indexes its table with a bad month. A leap
  // second of 60 is refused.
  if (month < 1 || month > 12 || day < 1 ||
      static_cast<unsigned>(day) > daysIn(year, static_cast<unsigned>(month)) || hour > 23 ||
      minute > 59 || second > 59)
    bad(s);
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    // The first digit counts tenths. After nine digits scale reaches 0, so further digits add
    // nothing.
    int scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits beyond nanoseconds are read and dropped.
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) bad(s);
  }
  int32_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int sign = s[pos] == '-' ? -1 : 1;
    int oh = digits(s, pos + 1, 2, s);
    expect(s, pos + 3, ':', s);
    int om = digits(s, pos + 4, 2, s);
    if (oh > 23 || om > 59) bad(s);
    offset = sign * (oh * 3600 + om * 60);
    pos += 6;
  } else {
    bad(s);
  }
  // Anything after the zone, such as a trailing blank, is refused.
  if (pos != s.size()) bad(s);
  Time t;
  int64_t local =
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
      hour * 3600 + minute * 60 + second;
  t.unixSeconds = local - offset;
  t.nanos = nanos;
  t.offsetSeconds = offset;
  return t;
}

std::string Time::rfc3339() const {
  int64_t local = unixSeconds + offsetSeconds;
  // Floor division, so local = -1 gives days -1 and secs 86399, which prints as
  // 1969-12-31T23:59:59.
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t secs = local - days * 86400;
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  std::string out = strf("%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                         static_cast<long long>(secs / 3600),
                         static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  // With nanos 500000000, "500000000" trims to ".5". A zero fraction prints no dot.
  if (nanos) {
    std::string frac = strf("%09d", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  // An input written "+00:00" prints back as "Z".
  if (offsetSeconds == 0) {
    out += 'Z';
  } else {
    int32_t off = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    out += strf("%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  }
  return out;
}

std::string Time::local(const char* format) const {
  auto t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[128];
  size_t n = strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

// Shifts the instant by the offset and reads it as UTC, so the fields show the clock as it was
// written, whatever the process's zone.
std::string Time::inOwnOffset(const char* format) const {
  auto t = static_cast<time_t>(unixSeconds + offsetSeconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[128];
  size_t n = strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace skorra::json
