/*
 * Checks the writer's pieces. A default Sample prints indented with every member, null for the
 * unset optional, list and map, and year 1 for the time, while the empty hidden member is left
 * out. Further tests cover appendQuoted's escapes, formatDouble's shortest round-trip digits, and
 * compact, which drops blanks between tokens but keeps literals and member order.
 */
#include <gtest/gtest.h>

#include "json/writer.hpp"
#include "json_test_sample.hpp"

namespace skorra::json {
namespace {

using testing::Sample;

TEST(JsonWriter, EmptyRecordPrintsEveryMemberWithEmptyValues) {
  Sample s;
  EXPECT_EQ(encodeIndented(s),
            "{\n"
            "  \"id\": \"\",\n"
            "  \"count\": 0,\n"
            "  \"on\": false,\n"
            "  \"ratio\": 0,\n"
            "  \"value\": null,\n"
            "  \"items\": null,\n"
            "  \"labels\": null,\n"
            "  \"at\": \"0001-01-01T00:00:00Z\",\n"
            "  \"extra\": null\n"
            "}");
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  appendQuoted(out, std::string("a\"\\\n\r\t\b\f\x01\x7f\xe2\x80\xa8\xe2\x80\xa9\xff\xc3\xa9", 19));
  EXPECT_EQ(out, R"("a\"\\\n\r\t\b\f\u0001)"
                 "\x7f"
                 R"(\u2028\u2029\ufffd)"
                 "\xc3\xa9\"");
}

// Plain digits are used up to 1e20 and down to 0.000001; 1e21 and 1e-7 switch to exponent form.
// Otherwise the digits are the fewest that read back to the same double, as with
// 0.30000000000000004.
TEST(JsonWriter, DoubleFormatting) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0, "0"},
               {1, "1"},
               {-2.5, "-2.5"},
               {0.1, "0.1"},
               {1e20, "100000000000000000000"},
               {1e21, "1e+21"},
               {1e-6, "0.000001"},
               {1e-7, "1e-7"},
               {123456789.125, "123456789.125"},
               {1.5e300, "1.5e+300"},
               {5e-324, "5e-324"},
               {0.30000000000000004, "0.30000000000000004"},
               {12345678901234567890.0, "12345678901234567000"},
               {1.8446744073709552e19, "18446744073709552000"},
               {9.999999999999999e20, "999999999999999900000"},
               {-123e18, "-123000000000000000000"},
               {0.000001234, "0.000001234"},
               {-0.0, "-0"}};
  for (const auto& c : cases) EXPECT_EQ(formatDouble(c.v), c.text) << c.v;
}

TEST(JsonWriter, CompactKeepsLiteralsAndOrder) {
  EXPECT_EQ(compact("{ \"b\" : 1.50 ,\n \"a\": [ \"x \\\" y\" , 1e3 ] }"),
            R"({"b":1.50,"a":["x \" y",1e3]})");
  EXPECT_EQ(compact("[\"<a href='x'>&\", \"\\u003c\", \"\xe2\x80\xa8\"]"),
            R"(["\u003ca href='x'\u003e\u0026","\u003c","\u2028"])");
}

}  // namespace
}  // namespace skorra::json
