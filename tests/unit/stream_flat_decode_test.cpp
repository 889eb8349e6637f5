#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "stream/flat_decode.hpp"
#include "text/error.hpp"

namespace skorra::stream {
namespace {

struct Line {
  json::Time ts;
  std::string instance;
  std::string line;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("ts", &Line::ts), json::field("instance", &Line::instance),
                           json::field("line", &Line::line));
  }
  bool operator==(const Line&) const = default;
};

// A record with a member the fast path leaves to the full decoder.
struct Counted {
  std::string name;
  int64_t count = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &Counted::name),
                           json::field("count", &Counted::count));
  }
  bool operator==(const Counted&) const = default;
};

// What json::decode makes of the text: the record it leaves, and whether it failed.
template <class T>
std::pair<T, bool> full(std::string_view text) {
  T out{};
  try {
    json::decode(text, out);
    return {out, true};
  } catch (const Error&) {
    return {out, false};
  }
}

template <class T>
std::pair<T, bool> fast(std::string_view text, T start) {
  try {
    decodeFlat(text, start);
    return {start, true};
  } catch (const Error&) {
    return {start, false};
  }
}

TEST(FlatDecode, AgreesWithTheFullDecoder) {
  const char* texts[] = {
      R"({"ts":"2026-05-01T10:00:00.5Z","instance":"i-1","line":"GET / 200"})",
      R"(  { "line" : "spaced" , "ts" : "2026-05-01T10:00:00+02:00" }  )",
      R"({})",
      R"({"line":"tab\tquote\"slash\/back\\nl\nbs\bff\fcr\r"})",
      R"({"line":"unicode \u00e9 escape"})",
      R"({"line":"bad escape \x"})",
      R"({"line":"caf\u00e9","instance":"x"})",
      "{\"line\":\"caf\xc3\xa9 raw\"}",
      "{\"line\":\"bad \xff byte\"}",
      "{\"line\":\"raw\ttab\"}",
      R"({"ts":null,"instance":null,"line":"nulls"})",
      R"({"line":"first","line":"second"})",
      R"({"line":"first","line":null})",
      R"({"extra":"ignored","line":"x"})",
      R"({"extra":5,"line":"x"})",
      R"({"extra":{"nested":[1,2]},"line":"x"})",
      R"({"line":5})",
      R"({"ts":"yesterday","line":"x"})",
      R"({"line":"x","ts":"2026-02-30T00:00:00Z"})",
      R"({"line":"x"} trailing)",
      R"({"line":"x",})",
      R"({"line" "x"})",
      R"({"line":"unterminated)",
      R"(null)",
      R"([])",
      R"("text")",
      R"()",
      R"({"line":"x"}{"line":"y"})",
      R"({"ts":"2026-05-01T10:00:00Z","ts":null})",
      R"({"l\u0069ne":"escaped name"})",
      R"({"line":"cut \ud83d","instance":"\udc00"})",
      R"({"line":"pair \ud83d\ude00"})",
      R"({"line":"x","n":1e400})",
      R"({"line":1e400})",
      R"({"ts":-1e400,"line":"x"})",
  };
  for (const char* text : texts) {
    auto [want, wantOk] = full<Line>(text);
    // The fast path starts from a record left over from an earlier event.
    Line leftover{json::Time::parse("2020-01-01T00:00:00Z"), "old-instance", "old line"};
    auto [got, gotOk] = fast<Line>(text, leftover);
    EXPECT_EQ(gotOk, wantOk) << text;
    if (wantOk) {
      EXPECT_EQ(got, want) << text;
    }
  }
}

TEST(FlatDecode, OtherMemberTypesUseTheFullDecoder) {
  for (const char* text : {R"({"name":"a","count":3})", R"({"name":"a"})", R"({"count":"3"})"}) {
    auto [want, wantOk] = full<Counted>(text);
    auto [got, gotOk] = fast<Counted>(text, Counted{"left", 9});
    EXPECT_EQ(gotOk, wantOk) << text;
    if (wantOk) {
      EXPECT_EQ(got, want) << text;
    }
  }
}

// The payload of a deployment's end event.
struct End {
  std::string status;
  std::string error;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("status", &End::status), json::field("error", &End::error));
  }
  bool operator==(const End&) const = default;
};

TEST(FlatDecode, LoneSurrogatesAndUnnamedNumbersDecode) {
  const std::string r = "\xef\xbf\xbd";
  struct Case {
    const char* text;
    End want;
  } cases[] = {
      {R"({"status":"failed","error":"bad \ud83d"})", {"failed", "bad " + r}},
      {R"({"status":"failed","error":"\udc00 tab\t"})", {"failed", r + " tab\t"}},
      {R"({"status":"failed","error":"\ud83d\ude00"})", {"failed", "\xf0\x9f\x98\x80"}},
      {R"({"status":"success","n":1e400})", {"success", ""}},
      {R"({"n":[-1e400,{"m":1e999}],"status":"failed","error":"e"})", {"failed", "e"}},
  };
  for (const Case& c : cases) {
    End end{"left", "over"};
    decodeFlat(c.text, end);
    EXPECT_EQ(end, c.want) << c.text;
  }
}

TEST(FlatDecode, NullTextLeavesTheRecordEmpty) {
  // A "null" answer leaves json::decode's record as it was: here, emptied first.
  Line l{json::Time::parse("2020-01-01T00:00:00Z"), "i", "line"};
  decodeFlat("null", l);
  EXPECT_EQ(l, Line{});
}

}  // namespace
}  // namespace skorra::stream
