#include <gtest/gtest.h>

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

}  // namespace
}  // namespace skorra::json
