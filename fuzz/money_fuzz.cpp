// Money amounts: a typed dollar amount either fails with the one message or gives the cents that
// the C library's own decimal conversion gives, and formatting any amount never fails; whole
// cents format back to the same digits.
//
// Input: a selector byte, then the text (or the bytes of numbers for the formatters).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/money.hpp"
#include "text/error.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// [sign] digits [. digits] [(e|E) [sign] digits] with at least one mantissa digit, nothing else.
bool plainNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t mantissa = 0;
  while (i < s.size() && digit(s[i])) ++i, ++mantissa;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && digit(s[i])) ++i, ++mantissa;
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && digit(s[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

// The cents of a typed amount by the rule, with strtod as the decimal reader; -1 when invalid.
int64_t referenceCents(std::string_view typed) {
  std::string_view rest = typed;
  if (!rest.empty() && rest.front() == '$') rest.remove_prefix(1);
  if (!plainNumber(rest)) return -1;
  std::string copy(rest);
  errno = 0;
  double v = std::strtod(copy.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(v)) return -1;
  if (v < 0 || !std::isfinite(v)) return -1;
  double scaled = v * 100.0 + 0.5;
  if (!(scaled < 9223372036854775808.0)) return -1;
  return static_cast<int64_t>(scaled);
}

std::string wholeCents(int64_t c) {
  std::string frac = std::to_string(c % 100);
  if (frac.size() < 2) frac = "0" + frac;
  return "$" + std::to_string(c / 100) + "." + frac;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    const int64_t want = referenceCents(text);
    try {
      const int64_t got = skorra::money::parseDollars(text);
      check(got == want);
      if (got < 10'000'000'000'000)
        check(skorra::money::cents(static_cast<double>(got)) == wholeCents(got));
    } catch (const skorra::Error& e) {
      check(want == -1);
      check(std::string_view(e.what()).starts_with("invalid amount \""));
    }
    return 0;
  }
  double amount = 0;
  int64_t micro = 0;
  std::memcpy(&amount, text.data(), std::min(text.size(), sizeof amount));
  if (text.size() > sizeof amount)
    std::memcpy(&micro, text.data() + sizeof amount,
                std::min(text.size() - sizeof amount, sizeof micro));
  std::string a = skorra::money::cents(amount);
  check(!a.empty());
  if (std::isfinite(amount)) check(a.find('$') != std::string::npos);
  (void)skorra::money::micros(micro);
  std::string q = skorra::money::quantity(amount, text.size() > 16 ? text.substr(16) : "cpu");
  check(!q.empty());
  return 0;
}
