// One compiled pattern on its own: lines far longer than any real ignore file holds must match
// exactly the paths that their short equivalents match, without exhausting the stack.

#include "glob/pattern.hpp"

#include <re2/re2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/glob_regex_oracle.hpp"

namespace {

using skorra::glob::Pattern;
using skorra::glob::Subject;

std::string repeat(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Every path of up to four pieces, newlines and slashes included.
std::vector<std::string> paths() {
  const std::vector<std::string> pieces = {"a", "b", "x", "/", "\n"};
  std::vector<std::string> out{""}, level{""};
  for (int n = 1; n <= 4; ++n) {
    std::vector<std::string> next;
    for (const auto& w : level)
      for (const auto& p : pieces) next.push_back(w + p);
    out.insert(out.end(), next.begin(), next.end());
    level = std::move(next);
  }
  return out;
}

TEST(GlobPattern, HugeRunsOfStarsMatchLikeTheirShortForm) {
  struct Case {
    std::string line;
    std::string shortForm;
  } cases[] = {
      {repeat("*", 200000), "**"},
      {repeat("*", 199999), "***"},
      {repeat("*", 90000), "**"},
      {"a" + repeat("*", 90001) + "/b", "a***/b"},
      {repeat("*", 100000) + "/", "**/"},
      {"/" + repeat("**/", 50000) + "x", "**/x"},
      {repeat("****/", 40000) + "x", "**x"},
      {"a/" + repeat("**/**", 30000) + "/b", "a/**b"},
  };
  const std::vector<std::string> all = paths();
  for (const Case& c : cases) {
    SCOPED_TRACE("line of " + std::to_string(c.line.size()) + " bytes like " +
                 glob_oracle::show(c.shortForm.substr(0, 12)));
    const Pattern pattern(c.line);
    // The short form's expression, run by a regular-expression engine, decides.
    RE2::Options options;
    options.set_max_mem(256 << 20);
    const RE2 expected(glob_oracle::expression(c.shortForm), options);
    ASSERT_TRUE(expected.ok()) << expected.error();
    int mismatches = 0;
    for (const std::string& path : all) {
      const bool want = RE2::PartialMatch(path, expected);
      if (pattern.matches(Subject(path)) != want && ++mismatches <= 10)
        ADD_FAILURE() << "path " << glob_oracle::show(path) << ": expected " << want;
    }
  }
}

TEST(GlobPattern, LongWildcardLinesOverLongPaths) {
  // Each line is a chain of "**" and one-character pieces; a path of the same characters can
  // be matched in very many ways, and only the count of pieces decides.
  const std::string path = repeat("ab/", 300);
  struct Case {
    std::string line;
    bool matches;
  } cases[] = {
      {repeat("**b", 300), true},
      {repeat("**b", 301), false},
      {repeat("**/?", 600), true},
      {repeat("**/?", 601), false},
      {repeat("**/?", 600) + repeat("*", 200000), true},
      {repeat("**/?", 601) + repeat("*", 200000), false},
      {repeat("a**", 300) + "/", true},
      {repeat("?**", 1000) + "/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(glob_oracle::show(c.line.substr(0, 8)) + " x " + std::to_string(c.line.size()));
    EXPECT_EQ(Pattern(c.line).matches(Subject(path)), c.matches);
  }
}

}  // namespace
