#pragma once
// The one money format of the client: dollars with two decimals, amounts typed in dollars, and the
// units of the metered quantities. The API carries cents ("_cents" members) and micro-amounts
// ("_micros" members, millionths of a dollar) as whole numbers.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace skorra::money {

// "$12.34", "-$0.50": an amount of cents (a fraction of a cent allowed) as dollars with exactly
// two decimals, rounded from the value the double holds (an exact half goes to the even digit).
std::string cents(double amount);

// A micro-amount shown as dollars: converted once to cents, then formatted by cents().
std::string micros(int64_t amount);

// A dollar amount typed by the user ("25", "9.50", "$9.50", "1e2") as whole cents, half a cent
// and more rounding up. Throws Error "invalid amount %q (use dollars, e.g. 25 or 9.50)" for
// anything that is not a plain decimal number, is negative, or does not fit in 64-bit cents.
int64_t parseDollars(std::string_view text);

// Meter name to the unit of its quantities; a meter not listed has the empty unit. Built before
// main() runs and never changed.
extern const std::map<std::string, std::string, std::less<>> meterUnits;

// "120.00 vCPU-min": a quantity with two decimals and its meter's unit (ends in the blank when
// the meter has no unit).
std::string quantity(double amount, std::string_view meter);

}  // namespace skorra::money
