#include "core/money.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "text/error.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::money {

const std::map<std::string, std::string, std::less<>> meterUnits = {
    {"cpu", "vCPU-min"},
    {"memory", "GB-min"},
    {"volume", "GB-min"},
    {"egress", "GB"},
};

std::string cents(double amount) {
  const char* sign = "";
  if (amount < 0) {
    sign = "-";
    amount = -amount;
  }
  // A negative zero is zero: it gets no sign, and printf must not add one either.
  if (amount == 0) amount = 0;
  return strf("%s$%.2f", sign, amount / 100.0);
}

std::string micros(int64_t amount) {
  return cents(static_cast<double>(amount) / 10000.0);
}

std::string quantity(double amount, std::string_view meter) {
  auto it = meterUnits.find(meter);
  std::string unit = it == meterUnits.end() ? std::string() : it->second;
  return strf("%.2f %s", amount, unit);
}

namespace {

[[noreturn]] void invalidAmount(std::string_view typed) {
  throw Error(strf("invalid amount %s (use dollars, e.g. 25 or 9.50)", quote(typed)));
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The parts of a plain decimal number: [sign] digits [. digits] [(e|E) [sign] digits], with at
// least one mantissa digit. Anything else (blanks, hexadecimal forms, infinity, not-a-number,
// digit separators) is not a number here.
struct Decimal {
  bool negative = false;
  std::string_view whole;     // digits before the point
  std::string_view fraction;  // digits after the point
  std::string_view exponent;  // digits of the exponent, without its sign
  bool negativeExponent = false;
  std::string_view unsignedText;  // the number without its leading sign
};

bool scan(std::string_view s, Decimal& d) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    d.negative = s[i] == '-';
    ++i;
  }
  d.unsignedText = s.substr(i);
  size_t start = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  d.whole = s.substr(start, i - start);
  if (i < s.size() && s[i] == '.') {
    ++i;
    start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    d.fraction = s.substr(start, i - start);
  }
  if (d.whole.empty() && d.fraction.empty()) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      d.negativeExponent = s[i] == '-';
      ++i;
    }
    start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    d.exponent = s.substr(start, i - start);
    if (d.exponent.empty()) return false;
  }
  return i == s.size();
}

// Whether a number that the double range cannot hold is too small (it then reads as zero, the
// nearest double) rather than too large. Decided by the decimal exponent of its first non-zero
// digit, so that no conversion can overflow on the way.
bool tooSmall(const Decimal& d) {
  constexpr int64_t kCap = int64_t{1} << 40;
  int64_t exp = 0;
  for (char c : d.exponent) {
    exp = exp * 10 + (c - '0');
    if (exp > kCap) break;
  }
  if (d.negativeExponent) exp = -exp;
  size_t lead = d.whole.find_first_not_of('0');
  int64_t magnitude;
  if (lead != std::string_view::npos) {
    magnitude = static_cast<int64_t>(d.whole.size() - lead);
  } else {
    size_t zeros = d.fraction.find_first_not_of('0');
    if (zeros == std::string_view::npos) return true;  // all zeros: the value is zero
    magnitude = -static_cast<int64_t>(zeros);
  }
  return magnitude + exp <= 0;
}

}  // namespace

int64_t parseDollars(std::string_view text) {
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '$') rest.remove_prefix(1);

  Decimal d;
  if (!scan(rest, d)) invalidAmount(text);

  // from_chars reads the decimal form without a sign and independently of the locale.
  double value = 0;
  const char* first = d.unsignedText.data();
  const char* last = first + d.unsignedText.size();
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    if (!tooSmall(d)) invalidAmount(text);
    value = 0;
  } else if (ec != std::errc() || end != last) {
    invalidAmount(text);
  }
  if (d.negative) value = -value;
  if (value < 0 || !std::isfinite(value)) invalidAmount(text);

  // Half a cent and more rounds up; the arithmetic is double precision on purpose, so that the
  // result is the same on every platform (1.005 gives 100, 0.005 gives 1).
  double scaled = value * 100.0 + 0.5;
  if (!(scaled < 9223372036854775808.0)) invalidAmount(text);
  return static_cast<int64_t>(scaled);
}

}  // namespace skorra::money
