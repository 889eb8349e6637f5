// The matcher against the expressions it stands for, run by a regular-expression engine: every
// pattern list and path of a generated table must get the same answer from both.
//
// The engine reads UTF-8 and matches no stray byte at all, while the matcher counts a stray byte
// as one character that only the same stray byte matches. Both sides of the engine's input
// therefore get every stray byte replaced by a private-use character of its own (U+F700 + byte),
// which no generated pattern or path contains otherwise.

#include <re2/re2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "glob/glob.hpp"

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when s[i] begins none.
size_t wellFormedLength(const std::string& s, size_t i) {
  const auto at = [&](size_t k) -> int {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : -1;
  };
  const auto in = [](int b, int lo, int hi) { return b >= lo && b <= hi; };
  const int b0 = at(0);
  if (b0 < 0x80) return 1;
  if (in(b0, 0xC2, 0xDF)) return in(at(1), 0x80, 0xBF) ? 2 : 0;
  if (b0 == 0xE0) return in(at(1), 0xA0, 0xBF) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF))
    return in(at(1), 0x80, 0xBF) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  if (b0 == 0xED) return in(at(1), 0x80, 0x9F) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  if (b0 == 0xF0)
    return in(at(1), 0x90, 0xBF) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
  if (in(b0, 0xF1, 0xF3))
    return in(at(1), 0x80, 0xBF) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
  if (b0 == 0xF4)
    return in(at(1), 0x80, 0x8F) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
  return 0;
}

std::string privateUse(unsigned char b) {
  const uint32_t cp = 0xF700 + b;
  std::string out;
  out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
  out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  return out;
}

std::string forEngine(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const size_t n = wellFormedLength(s, i);
    if (n == 0) {
      out += privateUse(static_cast<unsigned char>(s[i]));
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

// Code points of the characters of s, stray bytes as their private-use stand-ins.
struct Char {
  uint32_t cp;
  size_t start, len;
};
std::vector<Char> chars(const std::string& s) {
  std::vector<Char> out;
  for (size_t i = 0; i < s.size();) {
    size_t n = wellFormedLength(s, i);
    uint32_t cp;
    if (n == 0) {
      cp = 0xF700 + static_cast<unsigned char>(s[i]);
      n = 1;
    } else {
      static const unsigned char masks[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
      cp = static_cast<unsigned char>(s[i]) & masks[n];
      for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    out.push_back({cp, i, n});
    i += n;
  }
  return out;
}

bool unicodeSpace(uint32_t c) {
  static const uint32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                    0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                    0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                    0x2029, 0x202F, 0x205F, 0x3000};
  for (uint32_t s : spaces)
    if (s == c) return true;
  return false;
}

std::string trim(const std::string& s) {
  const std::vector<Char> cs = chars(s);
  size_t first = 0, last = cs.size();
  while (first < last && unicodeSpace(cs[first].cp)) ++first;
  while (last > first && unicodeSpace(cs[last - 1].cp)) --last;
  if (first == last) return "";
  return s.substr(cs[first].start, cs[last - 1].start + cs[last - 1].len - cs[first].start);
}

// The expression of one pattern text (trimmed, without "!"), as the translation table gives it.
std::string expression(const std::string& text) {
  std::string inner = text;
  if (!inner.empty() && inner.front() == '/') inner.erase(0, 1);
  if (!inner.empty() && inner.back() == '/') inner.pop_back();
  const bool anchored =
      (!text.empty() && text.front() == '/') || inner.find('/') != std::string::npos;
  std::string body = text;
  if (!body.empty() && body.front() == '/') body.erase(0, 1);
  bool dirOnly = false;
  if (!body.empty() && body.back() == '/') {
    dirOnly = true;
    body.pop_back();
  }
  std::string re = anchored ? "^" : "^(?:.*/)?";
  for (size_t i = 0; i < body.size();) {
    if (body.compare(i, 3, "**/") == 0) {
      re += "(?:.*/)?";
      i += 3;
    } else if (body.compare(i, 2, "**") == 0) {
      re += ".*";
      i += 2;
    } else if (body[i] == '*') {
      re += "[^/]*";
      ++i;
    } else if (body[i] == '?') {
      re += "[^/]";
      ++i;
    } else {
      if (std::string_view("\\.+*?()|[]{}^$").find(body[i]) != std::string_view::npos) re += '\\';
      re += body[i];
      ++i;
    }
  }
  re += dirOnly ? "/.*$" : "(?:/.*)?$";
  return re;
}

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

std::string show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return '"' + out + '"';
}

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
