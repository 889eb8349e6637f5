// The matcher against the expressions it stands for, run by a regular-expression engine: every
// pattern list and path of a generated table must get the same answer from both. No generated
// pattern or path holds a private-use character of the engine's stray-byte stand-ins.

#include <re2/re2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../support/glob_regex_oracle.hpp"
#include "glob/glob.hpp"

namespace {

using namespace glob_oracle;

class Oracle {
 public:
  bool match(const std::vector<std::string>& lines, std::string path) {
    path = forEngine(path);
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    bool result = false;
    for (const std::string& raw : lines) {
      std::string line = trim(forEngine(raw));
      if (line.empty() || line.front() == '#') continue;
      const bool negated = line.front() == '!';
      if (negated) line.erase(0, 1);
      if (RE2::PartialMatch(path, compiled(line))) result = !negated;
    }
    return result;
  }

  const RE2& compiled(const std::string& text) {
    auto& slot = cache_[text];
    if (!slot) {
      slot = std::make_unique<RE2>(expression(text));
      EXPECT_TRUE(slot->ok()) << expression(text) << ": " << slot->error();
    }
    return *slot;
  }

 private:
  std::map<std::string, std::unique_ptr<RE2>> cache_;
};

void expectSame(Oracle& oracle, const std::vector<std::string>& lines, const std::string& path,
                int& mismatches) {
  const bool want = oracle.match(lines, path);
  const bool got = skorra::glob::match(lines, path);
  if (want != got && ++mismatches <= 20) {
    std::string shown;
    for (const auto& l : lines) shown += show(l) + " ";
    ADD_FAILURE() << "lines " << shown << "path " << show(path) << ": expected " << want << ", got "
                  << got;
  }
}

// Every word of up to `maxLen` pieces from `alphabet`.
std::vector<std::string> words(const std::vector<std::string>& alphabet, size_t maxLen) {
  std::vector<std::string> out{""}, level{""};
  for (size_t n = 1; n <= maxLen; ++n) {
    std::vector<std::string> next;
    for (const auto& w : level)
      for (const auto& a : alphabet) next.push_back(w + a);
    out.insert(out.end(), next.begin(), next.end());
    level = std::move(next);
  }
  return out;
}

TEST(GlobOracle, EveryShortPatternOnEveryShortPath) {
  Oracle oracle;
  int mismatches = 0;
  const auto patterns = words({"a", "/", "*", "?", "\n"}, 4);
  const auto paths = words({"a", "b", "/", "\n"}, 4);
  for (const auto& p : patterns)
    for (const auto& path : paths) expectSame(oracle, {p}, path, mismatches);
  EXPECT_EQ(mismatches, 0);
}

TEST(GlobOracle, StarsSlashesAndNewlinesInLongerWords) {
  Oracle oracle;
  int mismatches = 0;
  const auto patterns = words({"a", "/", "**", "*", "**/", "/**"}, 3);
  const auto paths = words({"a", "ab", "/", "\n", "a/"}, 5);
  for (const auto& p : patterns)
    for (const auto& path : paths) expectSame(oracle, {p}, path, mismatches);
  EXPECT_EQ(mismatches, 0);
}

const std::vector<std::string> kPatternPieces = {"a",        "b",
                                                 "ab",       ".",
                                                 "/",        "*",
                                                 "**",       "***",
                                                 "?",        "[",
                                                 "]",        "[ab]",
                                                 "\\",       "#",
                                                 "!",        " ",
                                                 "\t",       "\r",
                                                 "é",        "ü/",
                                                 "€",        "\xff",
                                                 "\xe2\x82", "\xc3",
                                                 "\n",       "+",
                                                 "(",        ")",
                                                 "{1}",      "^",
                                                 "$",        "|",
                                                 "\xc2\xa0", "\xe2\x80\x83",
                                                 ".log",     "x",
                                                 "**/",      "/**/",
                                                 "a/",       "\xed\xa0\x80",
                                                 "\xc0\xaf", "\xf4\x90\x80\x80",
                                                 "\x85"};
const std::vector<std::string> kPathPieces = {"a",
                                              "b",
                                              "ab",
                                              ".",
                                              "/",
                                              "é",
                                              "ü",
                                              "€",
                                              "\xff",
                                              "\xe2\x82",
                                              "\xc3",
                                              "\n",
                                              "[ab]",
                                              "\\",
                                              "#",
                                              "!",
                                              " ",
                                              "*",
                                              "?",
                                              "x.log",
                                              ".log",
                                              "(",
                                              "{1}",
                                              "^$|+",
                                              "\xed\xa0\x80",
                                              "\xc0\xaf",
                                              "\xe2\x82\xac",
                                              "a/b",
                                              "\r"};

std::string randomWord(std::mt19937& rng, const std::vector<std::string>& pieces, size_t maxLen) {
  std::uniform_int_distribution<size_t> len(0, maxLen), pick(0, pieces.size() - 1);
  std::string out;
  for (size_t n = len(rng); n > 0; --n) out += pieces[pick(rng)];
  return out;
}

TEST(GlobOracle, RandomPatternsOverMixedText) {
  Oracle oracle;
  int mismatches = 0;
  std::mt19937 rng(20240611);
  std::vector<std::string> patterns, paths;
  for (int i = 0; i < 2500; ++i) patterns.push_back(randomWord(rng, kPatternPieces, 6));
  for (int i = 0; i < 400; ++i) paths.push_back(randomWord(rng, kPathPieces, 7));
  for (const auto& p : patterns)
    for (const auto& path : paths) expectSame(oracle, {p}, path, mismatches);
  EXPECT_EQ(mismatches, 0);
}

TEST(GlobOracle, RandomListsWithNegationCommentsAndSpace) {
  Oracle oracle;
  int mismatches = 0;
  std::mt19937 rng(7);
  const std::vector<std::string> decorations = {"",   "",         "",   "!",  "#",  " ",  "\t",
                                                "! ", "\xc2\xa0", "\r", " #", "!!", "\\#"};
  const std::vector<std::string> names = {"a", "b",  "a/b", "*.log", "**/b", "a/**", "/a",    "b/",
                                          "?", "a*", "*",   "**",    "",     "é/",   "a/**/b"};
  std::uniform_int_distribution<size_t> count(1, 6), deco(0, decorations.size() - 1),
      name(0, names.size() - 1);
  std::vector<std::string> paths;
  for (int i = 0; i < 200; ++i)
    paths.push_back(randomWord(rng, {"a", "b", "/", "x.log", "é", "\n"}, 6));
  for (int i = 0; i < 1500; ++i) {
    std::vector<std::string> lines;
    for (size_t n = count(rng); n > 0; --n)
      lines.push_back(decorations[deco(rng)] + names[name(rng)] + decorations[deco(rng) % 8 + 5]);
    for (const auto& path : paths) expectSame(oracle, lines, path, mismatches);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(GlobOracle, RealisticIgnoreFileOverRealisticTree) {
  Oracle oracle;
  int mismatches = 0;
  const std::vector<std::string> lines = {
      ".git/",       "# dependencies", "node_modules/", "/vendor",        "*.log",
      "!keep.log",   "build/",         "/dist/**",      "docs/*.md",      "**/tmp/*.bin",
      "src/**/gen/", ".env*",          "!.env.example", "  *.swp  \r",    "__pycache__/",
      "/coverage",   "a/**/b",         "**/.DS_Store",  "cache/**/*.tmp", "Thumbs.db"};
  const std::vector<std::string> dirs = {
      "",     "src/",   "src/app/", "node_modules/", "a/x/y/", "docs/",   "docs/api/", "build/",
      "tmp/", "x/tmp/", "src/gen/", "src/a/gen/",    "dist/",  "vendor/", "cache/q/"};
  const std::vector<std::string> leaves = {
      "main.go",      "x.log",      "keep.log", "README.md", "b",         "f.bin", ".env",
      ".env.example", ".env.local", "a.swp",    ".DS_Store", "Thumbs.db", "gen",   "z.tmp",
      "node_modules", "build",      "vendor",   "coverage",  ""};
  for (const auto& d : dirs)
    for (const auto& l : leaves) {
      expectSame(oracle, lines, d + l, mismatches);
      expectSame(oracle, lines, d + l + "/", mismatches);
      expectSame(oracle, lines, "/" + d + l, mismatches);
    }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
