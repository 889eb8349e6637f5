#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/record.hpp"

namespace skorra::json {
namespace {

struct Inner {
  std::string name;
  static constexpr auto jsonFields() { return std::make_tuple(field("name", &Inner::name)); }
};

struct Sample {
  std::string id;
  int64_t count = 0;
  bool on = false;
  double ratio = 0;
  std::optional<std::string> value;
  List<Inner> items;
  Map<std::string> labels;
  Time at;
  Any extra;
  std::string hidden;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("id", &Sample::id), field("count", &Sample::count),
                           field("on", &Sample::on), field("ratio", &Sample::ratio),
                           field("value", &Sample::value), field("items", &Sample::items),
                           field("labels", &Sample::labels), field("at", &Sample::at),
                           field("extra", &Sample::extra), omitEmpty("hidden", &Sample::hidden));
  }
};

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

TEST(JsonWriter, DecodedAnswerKeepsNullVersusEmptyAndSortsFreeFormKeys) {
  Sample s;
  decode(R"({"id":"a<b>&c","items":[],"labels":{},"value":"v","unknown":1,
            "extra":{"z":1,"a":[1.5,2e21,1e-7,100]},"at":"2026-01-02T03:04:05.120+02:00",
            "hidden":"h"})",
         s);
  EXPECT_EQ(encodeCompact(s),
            R"({"id":"a\u003cb\u003e\u0026c","count":0,"on":false,"ratio":0,"value":"v",)"
            R"("items":[],"labels":{},"at":"2026-01-02T03:04:05.12+02:00",)"
            R"("extra":{"a":[1.5,2e+21,1e-7,100],"z":1},"hidden":"h"})");
}

TEST(JsonWriter, NullMembersKeepDefaults) {
  Sample s;
  s.id = "keep";
  decode(R"({"id":null,"items":null,"count":null})", s);
  EXPECT_EQ(s.id, "keep");
  EXPECT_TRUE(s.items.isNull());
}

TEST(JsonWriter, WrongTypeIsAnError) {
  struct Case {
    const char* text;
  } cases[] = {
      {R"({"id":1})"}, {R"({"count":"1"})"},      {R"({"count":1.5})"}, {R"({"items":{}})"},
      {R"({"on":0})"}, {R"({"at":"yesterday"})"}, {R"([1])"},           {"{"}};
  for (const auto& c : cases) {
    Sample s;
    EXPECT_THROW(decode(c.text, s), Error) << c.text;
  }
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  appendQuoted(out, std::string("a\"\\\n\r\t\b\f\x01\x7f\xe2\x80\xa8\xe2\x80\xa9\xff\xc3\xa9", 19));
  EXPECT_EQ(out, R"("a\"\\\n\r\t\b\f\u0001)"
                 "\x7f"
                 R"(\u2028\u2029\ufffd)"
                 "\xc3\xa9\"");
}

TEST(JsonWriter, InvalidUtf8InAnswerBecomesReplacementCharacter) {
  Sample s;
  decode(std::string("{\"id\":\"a\xff\"}"), s);
  EXPECT_EQ(s.id, "a\xef\xbf\xbd");
}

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
               {0.30000000000000004, "0.30000000000000004"}};
  for (const auto& c : cases) EXPECT_EQ(formatDouble(c.v), c.text) << c.v;
}

TEST(JsonWriter, CompactKeepsLiteralsAndOrder) {
  EXPECT_EQ(compact("{ \"b\" : 1.50 ,\n \"a\": [ \"x \\\" y\" , 1e3 ] }"),
            R"({"b":1.50,"a":["x \" y",1e3]})");
  EXPECT_EQ(compact("[\"<a href='x'>&\", \"\\u003c\", \"\xe2\x80\xa8\"]"),
            R"(["\u003ca href='x'\u003e\u0026","\u003c","\u2028"])");
}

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
  for (const auto& c : cases) EXPECT_EQ(Time::parse(c.in).rfc3339(), c.out);
  for (const char* bad : {"2026-13-01T00:00:00Z", "2023-02-29T00:00:00Z", "2026-01-01 00:00:00Z",
                          "2026-01-01T00:00:00", "2026-01-01T00:00:00.Z", "x"})
    EXPECT_THROW(Time::parse(bad), Error) << bad;
  EXPECT_TRUE(Time{}.isZero());
  EXPECT_EQ(Time::parse("2026-01-01T10:00:00+02:00").unixSeconds,
            Time::parse("2026-01-01T08:00:00Z").unixSeconds);
}

}  // namespace
}  // namespace skorra::json
