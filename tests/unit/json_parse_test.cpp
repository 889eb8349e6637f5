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

// A null in the answer leaves the member as it was: id keeps the "keep" set beforehand, and items
// stays null rather than becoming an empty list.
TEST(JsonParse, NullMembersKeepDefaults) {
  Sample s;
  s.id = "keep";
  decode(R"({"id":null,"items":null,"count":null})", s);
  EXPECT_EQ(s.id, "keep");
  EXPECT_TRUE(s.items.isNull());
}

// Each case breaks one rule: a number for a string, a string or a fraction (1.5) for an integer,
// an object for a list, 0 for a bool, text that is no time, a top-level array for the record, and
// text cut off after its first brace.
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

// The whole string is read, NUL bytes included. Garbage after a NUL, a NUL inside a string and a
// NUL before the object are each refused rather than taken as the end of the text.
TEST(JsonParse, ANulByteIsNoEndOfTheText) {
  using namespace std::string_literals;
  for (const std::string& text : {R"({"id":"a"})"s + '\0' + "garbage",
                                  R"({"id":"a)"s + '\0' + R"("})", "\0"s + R"({"id":"a"})"}) {
    Sample s;
    EXPECT_THROW(decode(text, s), Error) << text;
  }
}

TEST(JsonParse, InvalidUtf8InAnswerBecomesReplacementCharacter) {
  Sample s;
  // The lone 0xff byte becomes U+FFFD, the three bytes EF BF BD, and decoding goes on.
  decode(std::string("{\"id\":\"a\xff\"}"), s);
  EXPECT_EQ(s.id, "a\xef\xbf\xbd");
}

TEST(JsonParse, LoneSurrogateEscapesBecomeReplacementCharacters) {
  const std::string r = "\xef\xbf\xbd";
  const std::string grin = "\xf0\x9f\x98\x80";
  struct Case {
    const char* name;
    const char* escaped;  // the text between the quotes
    std::string decoded;
  } cases[] = {
      {"high at the end", R"(cut \ud83d)", "cut " + r},
      {"high in the middle", R"(a\ud83db)", "a" + r + "b"},
      {"low alone", R"(\udc00 first)", r + " first"},
      {"upper-case digits", R"(\uD83D\uDE00 \uDBFF)", grin + " " + r},
      {"a pair", R"(pair \ud83d\ude00)", "pair " + grin},
      {"two highs", R"(\ud83d\ud83d)", r + r},
      {"a high before a pair", R"(\ud83d\ud83d\ude00)", r + grin},
      {"low before high", R"(\ude00\ud83d)", r + r},
      {"high before another escape", R"(\ud83d\u0041\n)", r + "A\n"},
      {"high before an escaped backslash", R"(\ud83d\\ude00)", r + "\\ude00"},
      {"an escaped backslash is no escape", R"(\\ud83d)", "\\ud83d"},
      {"a real escape after an escaped backslash", R"(\\\ud83d)", "\\" + r},
      {"after an escaped quote", R"(\"\ud83d)", "\"" + r},
      {"no surrogate", R"(\u00e9\u2028)", "\xc3\xa9\xe2\x80\xa8"},
  };
  for (const Case& c : cases) {
    Sample s;
    // Each escaped text is decoded three times, as the id, as a label key and as that label's
    // value, so keys and values must get the same repair.
    decode(std::string(R"({"id":")") + c.escaped + R"(","labels":{")" + c.escaped + R"(":")" +
               c.escaped + R"("}})",
           s);
    EXPECT_EQ(s.id, c.decoded) << c.name;
    EXPECT_EQ(s.labels[c.decoded], c.decoded) << c.name;
  }
}

TEST(JsonParse, LoneSurrogateInFreeFormValueAndAmongOtherRepairs) {
  Sample s;
  // The lone low surrogate in a free-form key, the lone high one in a free-form array and the -0
  // beside it all survive. The id's lone high surrogate followed by a raw 0xff byte gives two
  // replacement characters.
  decode(R"({"extra":{"k\udfff":["\ud800",-0]},"id":"\ud800)" + std::string("\xff") + R"("})", s);
  EXPECT_EQ(encodeCompact(s.extra), "{\"k\xef\xbf\xbd\":[\"\xef\xbf\xbd\",-0]}");
  EXPECT_EQ(s.id, "\xef\xbf\xbd\xef\xbf\xbd");
  // A broken escape is still refused, and where the parser found it.
  EXPECT_THROW(parse(R"(["\ud83d\u12"])"), Error);
  try {
    parse("[\"\\ud83d\", \"\\ud83d\", x]");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("column 22"), std::string::npos) << e.what();
  }
}

// A smaller record than Sample, with one free-form value and two numbers, so the depth and number
// tests see no other members.
struct Holder {
  Any extra;
  int64_t count = 0;
  double ratio = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("extra", &Holder::extra), field("count", &Holder::count),
                           field("ratio", &Holder::ratio));
  }
};

// Wraps inner in depth brackets on each side; for example, nested(2, "x") gives "[[x]]".
std::string nested(size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Returns the error text from decoding text into a Holder, or an empty string when decoding
// succeeds.
std::string errorOf(const std::string& text) {
  try {
    Holder h;
    decode(text, h);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// Depth counts the record's own object. Wrapping nested(kMaxDepth) in {"extra":...} gives
// kMaxDepth + 1 levels and is refused, while nested(kMaxDepth - 1) gives exactly kMaxDepth and
// decodes. Unclosed text deeper than the limit gets the depth error, not an end-of-input error,
// and brackets inside a string do not count.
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
  // kMaxDepth - 2 arrays, the {"n":1} inside them and the record's own object make exactly
  // kMaxDepth levels.
  Holder h;
  decode(R"({"extra":)" + deepest + "}", h);
  const std::string compactText = encodeCompact(h);
  EXPECT_EQ(compactText, R"({"extra":)" + deepest + R"(,"count":0,"ratio":0})");
  Holder again;
  // The indented output, decoded again, must give the same compact text, so the indented writer
  // reaches every level too.
  decode(encodeIndented(h), again);
  EXPECT_EQ(encodeCompact(again), compactText);
  Raw raw;
  // A raw member read without a record around it takes nested(kMaxDepth) and keeps its text
  // unchanged.
  read(parse(nested(kMaxDepth)), raw, "");
  EXPECT_EQ(raw.text, nested(kMaxDepth));
  Holder copy;
  // Copying and comparing walk the whole value once more.
  copy.extra = h.extra;
  EXPECT_TRUE(copy.extra == h.extra);
}

// Free-form numbers are held as doubles, so integers past 2^53 round: 9007199254740993 (2^53 + 1)
// becomes 9007199254740992, and 18446744073709551615 prints as its double's shortest form. Every
// spelling of negative zero prints -0, object keys come out sorted, and 1e23 prints with an
// exponent.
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

// An integer member reads -0 as plain 0, while a double member keeps the sign bit.
TEST(JsonParse, NegativeZeroStaysAZeroForOtherMembers) {
  Holder h;
  decode(R"({"count":-0,"ratio":-0})", h);
  EXPECT_EQ(h.count, 0);
  EXPECT_TRUE(std::signbit(h.ratio));
  // Only a whole number literal is touched: anything else stays as invalid as it was.
  for (const char* bad : {"-01", "[-0-]", "-", "[-0x]"}) EXPECT_THROW(parse(bad), Error) << bad;
}

// Out-of-range numbers are refused only where a member reads them. Unknown members, and the size
// inside an item, which Inner does not name, may hold 1e400 or a 401-digit integer. For a named
// double, underflow is no error: 1e-400 reads as 0.
TEST(JsonParse, MembersARecordDoesNotNameMayHoldAnyNumber) {
  const std::string huge = "1" + std::string(400, '0');
  const std::string texts[] = {
      R"({"unknown":1e400,"id":"x"})",
      R"({"id":"x","unknown":-1E+400})",
      R"({"unknown":[1e400,{"deep":-1e999}],"id":"x"})",
      R"({"unknown":)" + huge + R"(,"id":"x"})",
      R"({"items":[{"name":"x","size":1e400}],"id":"x"})",
      R"({"unknown":1e400,"unknown":1,"id":"x","other":"1e400"})",
  };
  for (const std::string& text : texts) {
    Sample s;
    EXPECT_NO_THROW(decode(text, s)) << text;
    EXPECT_EQ(s.id, "x") << text;
  }
  Sample s;
  decode(R"({"items":[{"name":"n","size":2e308}],"count":7,"ratio":1e-400})", s);
  EXPECT_EQ(s.items.at(0).name, "n");
  EXPECT_EQ(s.count, 7);
  EXPECT_EQ(s.ratio, 0);
}

// The message quotes the literal as written, sign, letter case and all 400 zeros included. In the
// twelfth case the unknown member's 2e400 is passed over, and the error names the 1e400 deep
// inside extra.
TEST(JsonParse, ANumberOutOfRangeFailsTheMemberThatReadsIt) {
  const std::string huge = "1" + std::string(400, '0');
  struct Case {
    std::string text;
    std::string literal;
  } cases[] = {
      {R"({"count":1e400})", "1e400"},
      {R"({"ratio":-1e400})", "-1e400"},
      {R"({"ratio":)" + huge + "}", huge},
      {R"({"id":1e400})", "1e400"},
      {R"({"on":1E400})", "1E400"},
      {R"({"value":1e400})", "1e400"},
      {R"({"at":1e400})", "1e400"},
      {R"({"items":[{"name":"a"},1e400]})", "1e400"},
      {R"({"items":[{"name":1e400}]})", "1e400"},
      {R"({"labels":{"a":"b","c":1e400}})", "1e400"},
      {R"({"extra":1e400})", "1e400"},
      {R"({"unknown":2e400,"extra":{"a":[1,{"b":1e400}]}})", "1e400"},
      {R"(1e400)", "1e400"},
  };
  for (const Case& c : cases) {
    Sample s;
    try {
      decode(c.text, s);
      ADD_FAILURE() << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "invalid JSON: number overflow parsing '" + c.literal + "'")
          << c.text;
    }
  }
  // Free-form values fail for a number anywhere in them, as does a value passed on unread.
  for (const char* text : {R"({"a":1e400})", R"([[{"a":-1e400}]])"}) {
    Any any;
    EXPECT_THROW(decode(text, any), Error) << text;
    Object object;
    EXPECT_THROW(decode(text, object), Error) << text;
    Raw raw;
    EXPECT_THROW(read(parse(text), raw, ""), Error) << text;
  }
  // A number past the end of the value is no excuse for broken text or the wrong kind of value.
  Sample s;
  EXPECT_THROW(decode("[1e400]", s), Error);
  EXPECT_THROW(parse(R"({"unknown":1e400,)"), Error);
  EXPECT_THROW(parse(R"({"unknown":1e400x})"), Error);
  EXPECT_THROW(parse(R"({"unknown":0x1p9999})"), Error);
}

// Parsing alone does not throw. Each out-of-range number stays as a marker that is neither number
// nor string, so status can be stepped past while message and the second element of n are still
// found.
TEST(JsonParse, ParsedValueKeepsEveryOtherMemberBesideANumberOutOfRange) {
  // Envelopes read member by member find what they look for.
  const Any j = parse(R"({"error":{"code":"c","message":"m"},"status":1e400,"n":[1e400,2]})");
  EXPECT_EQ(j.at("error").at("message"), "m");
  EXPECT_FALSE(j.at("status").is_number());
  EXPECT_FALSE(j.at("status").is_string());
  EXPECT_EQ(j.at("n").at(1), 2);
  // Each number out of range stands where it was written, and nothing else moves.
  const Any list = parse(R"([1e400,-0,{"a":-1e400,"a":7,"b":[2.5,3e400]},"1e400",[[4e400]],0])");
  struct Marked {
    const char* at;
    const char* literal;
  } marked[] = {{"/0", "1e400"}, {"/2/b/1", "3e400"}, {"/4/0/0", "4e400"}};
  // Each marker, reached through its JSON pointer, gives back its own literal when overflowError
  // throws it.
  for (const Marked& m : marked) {
    const Any& v = list.at(Any::json_pointer(m.at));
    ASSERT_TRUE(isOverflow(v)) << m.at;
    try {
      overflowError(v);
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("invalid JSON: number overflow parsing '") + m.literal + "'");
    }
  }
  EXPECT_TRUE(std::signbit(list.at(1).get<double>()));
  // Of the two "a" members the later one, 7, is kept, so the earlier overflow is gone.
  EXPECT_EQ(list.at("/2/a"_json_pointer), 7);
  EXPECT_EQ(list.at("/2/b/0"_json_pointer), 2.5);
  EXPECT_EQ(list.at(3), "1e400");
  EXPECT_EQ(list.at(5), 0);
  // Six elements: nothing was dropped or added around the markers.
  EXPECT_EQ(list.size(), 6u);
}

// firstValue cuts the body after the brackets of its first value close, keeping any blanks before
// it. A body that does not start with a bracket, one left open, an empty one and one nested past
// kMaxDepth all come back whole.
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
