/*
 * Checks rawMember, which looks up a member of a top-level JSON object by name and returns its
 * value's text exactly as written, std::nullopt when there is no such member, and throws an Error
 * otherwise. The tests cover every kind of value, duplicate and escaped names, top-level values
 * that are no object, malformed text with its zero-based offsets, and nesting. 200000 levels are
 * refused, and nesting up to the scanner's limit runs on a thread with a 128 KiB stack to show
 * that the scan needs no deep stack.
 */
#include "json/raw_member.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "json/writer.hpp"
#include "text/error.hpp"

using skorra::Error;
using skorra::json::rawMember;

namespace {

// Returns the error's text, or "(no error)" when the lookup succeeds, whatever it found.
std::string errorOf(std::string_view text) {
  try {
    rawMember(text, "services");
  } catch (const Error& e) {
    return e.text();
  }
  return "(no error)";
}

// Blanks around the value are dropped but nothing inside it: 1.50, -0, the out-of-range 1E+400 and
// the escapes all come back untouched.
TEST(RawMember, KeepsTheValueExactlyAsWritten) {
  const std::string value =
      "[ { \"z\" : 1.50, \"a\": -0, \"big\": 1E+400,\n  \"s\": \"\\u00e9\\/\\\"}]\" } ]";
  EXPECT_EQ(
      rawMember("{\"name\": \"x\", \"services\" :  " + value + "  ,\"tail\":true}", "services"),
      value);
  // Compacting keeps member order, literals and escapes; only blanks between tokens go.
  EXPECT_EQ(skorra::json::compact(*rawMember("{\"services\":" + value + "}", "services")),
            "[{\"z\":1.50,\"a\":-0,\"big\":1E+400,\"s\":\"\\u00e9\\/\\\"}]\"}]");
}

// The last case starts with a UTF-8 byte order mark, which is passed over before the object.
TEST(RawMember, FindsEveryKindOfValue) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"services":"a string with } and ]"})", R"("a string with } and ]")"},
      {R"({"services":-12.5e-3})", "-12.5e-3"},
      {R"({"services":true})", "true"},
      {R"({"services":null})", "null"},
      {R"({"services":{}})", "{}"},
      {R"({"services":[[[]]]})", "[[[]]]"},
      {"\xEF\xBB\xBF{\"services\":1}", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(rawMember(c.text, "services"), c.want) << c.text;
}

TEST(RawMember, OnlyTopLevelMembersCountAndTheLastDuplicateWins) {
  EXPECT_EQ(rawMember(R"({"other":{"services":1}})", "services"), std::nullopt);
  EXPECT_EQ(rawMember(R"({"services":[1],"services":[2]})", "services"), "[2]");
  // Names compare after their escapes are decoded.
  EXPECT_EQ(rawMember(R"({"servic\u0065s":3})", "services"), "3");
  EXPECT_EQ(rawMember(R"({"Services":3})", "services"), std::nullopt);
}

TEST(RawMember, AbsentForNullAndEmptyObjects) {
  EXPECT_EQ(rawMember("null", "services"), std::nullopt);
  EXPECT_EQ(rawMember(" { } ", "services"), std::nullopt);
}

TEST(RawMember, RefusesOtherTopLevelValues) {
  EXPECT_EQ(errorOf("[1,2]"), "json: cannot unmarshal array of type object");
  EXPECT_EQ(errorOf("\"x\""), "json: cannot unmarshal string of type object");
  EXPECT_EQ(errorOf("12"), "json: cannot unmarshal number of type object");
  EXPECT_EQ(errorOf("false"), "json: cannot unmarshal bool of type object");
}

TEST(RawMember, RefusesMalformedText) {
  const char* bad[] = {
      "",
      "{",
      "{\"services\":}",
      "{\"services\":[1,]}",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{a:1}",
      "{\"a\":01}",
      "{\"a\":1.}",
      "{\"a\":-}",
      "{\"a\":tru}",
      "{\"a\":\"\\x\"}",
      "{\"a\":\"\\u12g4\"}",
      "{\"a\":\"tab\there\"}",
      "{\"a\":1} x",
      "{\"a\":[1}",
      "{\"a\":\"open}",
  };
  for (const char* text : bad)
    EXPECT_TRUE(errorOf(text).starts_with("invalid JSON: ")) << text << " -> " << errorOf(text);
  // Offsets count bytes from zero. In {"a" 1} the 1 is byte 5, and {"a":1 ends at offset 6, its
  // own length.
  EXPECT_EQ(errorOf("{\"a\" 1}"), "invalid JSON: unexpected '1' after object key at offset 5");
  EXPECT_EQ(errorOf("{\"a\":1"), "invalid JSON: unexpected end of input at offset 6");
}

TEST(RawMember, RefusesNestingBeyondTheLimitWithoutCrashing) {
  std::string deep = "{\"services\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  // rfind at position 0 is a prefix test. 200000 levels must give the depth error rather than a
  // crash, while 100 levels come back whole as 200 brackets.
  EXPECT_EQ(errorOf(deep).rfind("invalid JSON: nesting too deep", 0), 0u);
  std::string fine = "{\"services\":" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_EQ(rawMember(fine, "services")->size(), 200u);
}

// Runs `work` on a thread of its own with a stack of `bytes`.
void onStackOf(size_t bytes, std::function<void()> work) {
  // work is passed to the thread by address, and the join keeps it alive until the thread is done.
  // A failed ASSERT here returns from this function only, not from the test.
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(RawMember, NestingUpToTheLimitNeedsNoDeepStack) {
  const size_t depth = 9999;  // with the member's object, the most the scanner takes
  const std::string value = std::string(depth, '[') + std::string(depth, ']');
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"arrays", "{\"services\":" + value + "}"},
      {"objects", "{\"services\":" +
                      [&] {
                        std::string v;
                        for (size_t i = 0; i < depth; ++i) v += "{\"a\":";
                        return v + "1" + std::string(depth, '}');
                      }() +
                      "}"},
  };
  for (const Case& c : cases) {
    std::string got;
    // 128 << 10 is 131072 bytes for roughly 10000 levels of nesting.
    onStackOf(128 << 10, [&] {
      try {
        got = rawMember(c.text, "services").value_or("(absent)");
      } catch (const Error& e) {
        got = e.text();
      }
    });
    // The member's text starts after the 12 bytes of {"services": and stops before the closing
    // brace, so a match means the whole value came back.
    EXPECT_EQ(got, c.text.substr(12, c.text.size() - 13)) << c.name;
  }
}

}  // namespace
