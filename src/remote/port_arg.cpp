#include "remote/port_arg.hpp"

#include "text/error.hpp"

namespace skorra::remote {

int parsePortArg(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  bool ok = !digits.empty();
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    // Past the largest port the exact value no longer matters.
    if (value <= 65535) value = value * 10 + (c - '0');
  }
  if (!ok || negative || value < 1 || value > 65535) throw Error("PORT must be a port number");
  return static_cast<int>(value);
}

}  // namespace skorra::remote
