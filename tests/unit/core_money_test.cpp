#include <gtest/gtest.h>

#include <string>

#include "core/money.hpp"
#include "text/error.hpp"

namespace skorra::money {
namespace {

TEST(Cents, FormatsDollarsWithTwoDecimals) {
  struct Case {
    double cents;
    const char* text;
  } cases[] = {
      {0, "$0.00"},
      {-0.0, "$0.00"},
      {1234, "$12.34"},
      {-50, "-$0.50"},
      {100000, "$1000.00"},
      {12345678, "$123456.78"},
      {-0.4, "-$0.00"},                                  // the sign is decided before rounding
      {9223372036854775807.0, "$92233720368547760.00"},  // no separators, no exponent
  };
  for (const auto& c : cases) EXPECT_EQ(cents(c.cents), c.text) << c.cents;
}

TEST(Micros, ShowsDollarsFromTheDoubleQuotient) {
  struct Case {
    int64_t micros;
    const char* text;
  } cases[] = {
      {5000, "$0.01"},    // half a cent as a double lies just above 0.005
      {15000, "$0.01"},   // 1.5 cents is 0.01499... dollars
      {25000, "$0.03"},   // 0.025 is held as 0.02500...01
      {125000, "$0.12"},  // an exact half goes to the even digit
      {375000, "$0.38"}, {-1, "-$0.00"},  {0, "$0.00"},
      {9998, "$0.01"},   {4999, "$0.00"}, {-12345678, "-$12.35"},
  };
  for (const auto& c : cases) EXPECT_EQ(micros(c.micros), c.text) << c.micros;
}

TEST(Quantity, UsesTheMeterUnit) {
  EXPECT_EQ(quantity(120, "cpu"), "120.00 vCPU-min");
  EXPECT_EQ(quantity(1.005, "memory"), "1.00 GB-min");
  EXPECT_EQ(quantity(2.5, "volume"), "2.50 GB-min");
  EXPECT_EQ(quantity(0.125, "egress"), "0.12 GB");
  EXPECT_EQ(quantity(120, "gpu"), "120.00 ");
  EXPECT_EQ(quantity(120, "CPU"), "120.00 ");  // names compare exactly
  EXPECT_EQ(quantity(-3, "cpu"), "-3.00 vCPU-min");
  EXPECT_EQ(meterUnits.size(), 4u);
}

TEST(ParseDollars, ReadsDecimalDollarsAsRoundedCents) {
  struct Case {
    const char* text;
    int64_t cents;
  } cases[] = {
      {"25", 2500},
      {"9.50", 950},
      {"$9.50", 950},
      {"0.004", 0},
      {"1.999", 200},
      {"1e2", 10000},
      {"1E2", 10000},
      {"2.5e-1", 25},
      {"-0", 0},
      {"+7", 700},
      {"5.", 500},
      {".5", 50},
      {"0", 0},
      {"007.10", 710},
      // Decimal halves of a cent fall where the double lands.
      {"0.005", 1},
      {"1.005", 100},
      {"0.285", 28},
      // Too small for a double: the nearest double is zero.
      {"1e-400", 0},
      {"-1e-400", 0},
      {"0.000000000000000000000000000000000000000000000000000000000000000000001", 0},
      // Large amounts whose cents still fit in 64 bits.
      {"92233720368547750", 9223372036854774784},
      {"1e16", 1000000000000000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDollars(c.text), c.cents);
  }
}

TEST(ParseDollars, RefusesEverythingElseWithTheTypedText) {
  const char* bad[] = {
      "",
      "$",
      "$$5",
      "5$",
      " 5",
      "5 ",
      "five",
      ".",
      "-.",
      "-1",
      "-0.01",
      "-0.001",
      "1e",
      "1e+",
      "e5",
      "1.2.3",
      "1,000",
      "1_000",
      "0x10",
      "0x1p3",
      "inf",
      "Inf",
      "-inf",
      "infinity",
      "nan",
      "NaN",
      "1e400",
      "1e308",              // finite dollars whose cents do not fit
      "92233720368547758",  // 2^63 cents after rounding to a double
      "99999999999999999999999999",
      "1e99999999999999999999999999999",
      "++1",
      "+-1",
      "\xff",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    try {
      parseDollars(text);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("invalid amount \"", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("(use dollars, e.g. 25 or 9.50)"), std::string::npos);
    }
  }
}

TEST(ParseDollars, QuotesTheTextAsTyped) {
  auto message = [](const char* text) {
    try {
      parseDollars(text);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(message("$$5"), "invalid amount \"$$5\" (use dollars, e.g. 25 or 9.50)");
  EXPECT_EQ(message(""), "invalid amount \"\" (use dollars, e.g. 25 or 9.50)");
  EXPECT_EQ(message("a\"b"), "invalid amount \"a\\\"b\" (use dollars, e.g. 25 or 9.50)");
}

TEST(ParseDollars, SurvivesAVeryLongNumber) {
  std::string digits(100000, '9');
  EXPECT_THROW(parseDollars(digits), Error);
  std::string tiny = "0." + std::string(100000, '0') + "1";
  EXPECT_EQ(parseDollars(tiny), 0);
}

}  // namespace
}  // namespace skorra::money
