// Decoding answers into records and free-form values; among them nesting beyond the limit
// refused before any walk, every walk safe at the limit, and free-form numbers kept as the
// doubles the answer wrote.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/record.hpp"
#include "json_test_sample.hpp"
#include "text/error.hpp"

namespace skorra::json {
namespace {

using testing::Sample;

TEST(JsonParse, DecodedAnswerKeepsNullVersusEmptyAndSortsFreeFormKeys) {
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

TEST(JsonParse, NullMembersKeepDefaults) {
  Sample s;
  s.id = "keep";
  decode(R"({"id":null,"items":null,"count":null})", s);
  EXPECT_EQ(s.id, "keep");
  EXPECT_TRUE(s.items.isNull());
}

TEST(JsonParse, WrongTypeIsAnError) {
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

TEST(JsonParse, InvalidUtf8InAnswerBecomesReplacementCharacter) {
  Sample s;
  decode(std::string("{\"id\":\"a\xff\"}"), s);
  EXPECT_EQ(s.id, "a\xef\xbf\xbd");
}

struct Holder {
  Any extra;
  int64_t count = 0;
  double ratio = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("extra", &Holder::extra), field("count", &Holder::count),
                           field("ratio", &Holder::ratio));
  }
};

std::string nested(size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

std::string errorOf(const std::string& text) {
  try {
    Holder h;
    decode(text, h);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(JsonParse, NestingBeyondTheLimitDoesNotDecode) {
  const std::string refused = "invalid JSON: nested deeper than 1000 levels";
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  } cases[] = {
      {"a million levels", R"({"extra":)" + nested(1000000) + "}", refused},
      {"one past the limit", R"({"extra":)" + nested(kMaxDepth) + "}", refused},
      {"objects count too", std::string(kMaxDepth + 1, '{'), refused},
      {"unclosed and deep", "[" + std::string(2000000, '['), refused},
      {"at the limit", R"({"extra":)" + nested(kMaxDepth - 1) + "}", ""},
      {"brackets inside strings", R"({"extra":[")" + std::string(5000, '[') + R"(\"[{"]})", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.text), c.error) << c.name;
}

TEST(JsonParse, EveryWalkOfAValueAtTheLimitStaysOnTheStack) {
  // Decoding copies the free-form value and turns its numbers into doubles; printing walks it
  // once more, as does the compact form and the text of a raw member.
  const std::string deepest = nested(kMaxDepth - 2, R"({"n":1})");
  Holder h;
  decode(R"({"extra":)" + deepest + "}", h);
  const std::string compactText = encodeCompact(h);
  EXPECT_EQ(compactText, R"({"extra":)" + deepest + R"(,"count":0,"ratio":0})");
  Holder again;
  decode(encodeIndented(h), again);
  EXPECT_EQ(encodeCompact(again), compactText);
  Raw raw;
  read(parse(nested(kMaxDepth)), raw, "");
  EXPECT_EQ(raw.text, nested(kMaxDepth));
  Holder copy;
  copy.extra = h.extra;
  EXPECT_TRUE(copy.extra == h.extra);
}

TEST(JsonParse, FreeFormNumbersAreDoublesWithTheirSign) {
  struct Case {
    const char* answer;
    const char* printed;
  } cases[] = {
      {"12345678901234567890", "12345678901234567000"},
      {"18446744073709551615", "18446744073709552000"},
      {"-9223372036854775808", "-9223372036854776000"},
      {"9007199254740993", "9007199254740992"},
      {"-0", "-0"},
      {"-0.0", "-0"},
      {"-0E-3", "-0"},
      {"0", "0"},
      {"[-0,0,-0]", "[-0,0,-0]"},
      {R"({"b":-0,"a":"-0"})", R"({"a":"-0","b":-0})"},
      {"[-0 ]", "[-0]"},
      {"100000000000000000000000", "1e+23"},
  };
  for (const Case& c : cases) {
    Holder h;
    decode(std::string(R"({"extra":)") + c.answer + "}", h);
    EXPECT_EQ(encodeCompact(h.extra), c.printed) << c.answer;
  }
}

TEST(JsonParse, NegativeZeroStaysAZeroForOtherMembers) {
  Holder h;
  decode(R"({"count":-0,"ratio":-0})", h);
  EXPECT_EQ(h.count, 0);
  EXPECT_TRUE(std::signbit(h.ratio));
  // Only a whole number literal is touched: anything else stays as invalid as it was.
  for (const char* bad : {"-01", "[-0-]", "-", "[-0x]"}) EXPECT_THROW(parse(bad), Error) << bad;
}

TEST(JsonParse, FirstValueEndsWhereItsBracketsClose) {
  struct Case {
    std::string body;
    std::string first;
  } cases[] = {
      {R"({"error":{"message":"a}"}} trailing)", R"({"error":{"message":"a}"}})"},
      {" \n[1,[2]] [3]", " \n[1,[2]]"},
      {R"("text" {"error":1})", R"("text" {"error":1})"},
      {R"({"open":[)", R"({"open":[)"},
      {"", ""},
      {nested(kMaxDepth + 1) + "{}", nested(kMaxDepth + 1) + "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(firstValue(c.body), c.first) << c.body.substr(0, 40);
}

}  // namespace
}  // namespace skorra::json
