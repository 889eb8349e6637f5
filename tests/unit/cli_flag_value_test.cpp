/*
 * Tests the value readers behind typed flags and the writer used to show list defaults. readInt
 * and readBool return no value on success and an error text otherwise, writing the result through
 * their out parameter. readCsvRecord parses one comma-separated record into fields, and
 * writeCsvRecord joins fields back into one.
 */
#include <gtest/gtest.h>

#include "cli/flag_value.hpp"

namespace skorra::cli {
namespace {

// A leading 0 alone selects octal, which is why "017" is 15 and "08" fails. Underscores are
// allowed only between digits or right after a base prefix, so "0x_1F" and "0_7" pass but "_1",
// "1_", "1__0" and "0x_" do not.
TEST(CliFlagValue, ReadsIntegersWithBasePrefixesAndUnderscores) {
  struct Case {
    std::string in;
    int64_t value;
  };
  const Case ok[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+7", 7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0o17", 15},
      {"017", 15},
      {"0b101", 5},
      {"-0b101", -5},
      {"1_000", 1000},
      {"0x_1F", 31},
      {"0_7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : ok) {
    // v starts at -1 so that each case, including "0", proves the reader wrote the value.
    int64_t v = -1;
    EXPECT_EQ(readInt(c.in, v), std::nullopt) << c.in;
    EXPECT_EQ(v, c.value) << c.in;
  }
  const std::string syntax[] = {"",   "abc", "1.5", "08", "0x",  "1__0", "_1",
                                "1_", "0x_", "- 1", " 1", "1e3", "++1",  "0b2"};
  for (const auto& s : syntax) {
    int64_t v;
    EXPECT_EQ(readInt(s, v), "strconv.ParseInt: parsing \"" + s + "\": invalid syntax") << s;
  }
  // The first exceeds INT64_MAX by one and the second is one below INT64_MIN. The third is far
  // past the limit, and 18 hex digits need 72 bits.
  const std::string range[] = {"9223372036854775808", "-9223372036854775809",
                               "99999999999999999999", "0xFFFFFFFFFFFFFFFFFF"};
  for (const auto& s : range) {
    int64_t v;
    EXPECT_EQ(readInt(s, v), "strconv.ParseInt: parsing \"" + s + "\": value out of range") << s;
  }
}

TEST(CliFlagValue, ReadsTheBooleanWords) {
  // Exactly these six spellings per value are accepted. "tRUE" shows that mixed case is not
  // folded, and " true" shows that whitespace is not trimmed.
  for (const char* s : {"1", "t", "T", "TRUE", "true", "True"}) {
    bool v = false;
    EXPECT_EQ(readBool(s, v), std::nullopt) << s;
    EXPECT_TRUE(v) << s;
  }
  for (const char* s : {"0", "f", "F", "FALSE", "false", "False"}) {
    bool v = true;
    EXPECT_EQ(readBool(s, v), std::nullopt) << s;
    EXPECT_FALSE(v) << s;
  }
  for (const char* s : {"", "yes", "tRUE", "maybe", " true"}) {
    bool v;
    EXPECT_EQ(readBool(s, v),
              "strconv.ParseBool: parsing \"" + std::string(s) + "\": invalid syntax")
        << s;
  }
}

TEST(CliFlagValue, ReadsOneCsvRecord) {
  struct Case {
    std::string in;
    std::vector<std::string> fields;
  };
  // Only the first record is read. Blank lines before it are skipped and a trailing \r\n or \r is
  // dropped. An empty input yields zero fields, while a trailing comma yields a trailing empty
  // field.
  const Case ok[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"a,,b,", {"a", "", "b", ""}},
      {" a , b", {" a ", " b"}},
      {"\"x,y\",z", {"x,y", "z"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"two\nlines\",x", {"two\nlines", "x"}},
      {"first\nsecond", {"first"}},
      {"\n\na,b", {"a", "b"}},
      {"a\r\n", {"a"}},
      {"a\r", {"a"}},
  };
  for (const auto& c : ok) {
    // out starts non-empty so each case checks that the fields replace its contents rather than
    // append to them.
    std::vector<std::string> out{"stale"};
    EXPECT_EQ(readCsvRecord(c.in, out), std::nullopt) << c.in;
    EXPECT_EQ(out, c.fields) << c.in;
  }
  struct Bad {
    std::string in;
    std::string reason;
  };
  // The column is the 1-based position of the offending quote, except for an unclosed field, where
  // it is one past the end: "\"abc" gives 5. A field spanning lines names both its starting line
  // and the error line, and input of only blank lines yields "EOF".
  const Bad bad[] = {
      {"a\"b", "parse error on line 1, column 2: bare \" in non-quoted-field"},
      {"x,a\"b", "parse error on line 1, column 4: bare \" in non-quoted-field"},
      {"\"a\"b", "parse error on line 1, column 3: extraneous or missing \" in quoted-field"},
      {"\"abc", "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
      {"\"a\nb\"c",
       "record on line 1; parse error on line 2, column 2: extraneous or missing \" in "
       "quoted-field"},
      {"\n", "EOF"},
  };
  for (const auto& c : bad) {
    std::vector<std::string> out;
    EXPECT_EQ(readCsvRecord(c.in, out), c.reason) << c.in;
  }
}

TEST(CliFlagValue, WritesCsvRecordsForDefaults) {
  EXPECT_EQ(writeCsvRecord({}), "");
  EXPECT_EQ(writeCsvRecord({"a", "b"}), "a,b");
  // A field is quoted when it holds a comma, a quote or a leading space, with inner quotes
  // doubled. An empty field stays unquoted, so only the trailing comma marks it.
  EXPECT_EQ(writeCsvRecord({"a,b", "say \"x\"", " lead", ""}),
            "\"a,b\",\"say \"\"x\"\"\",\" lead\",");
}

}  // namespace
}  // namespace skorra::cli
