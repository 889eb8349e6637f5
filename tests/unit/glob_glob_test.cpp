#include "glob/glob.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using skorra::glob::match;
using skorra::glob::Matcher;

struct Case {
  std::string path;
  bool excluded;
};

void expectCases(const std::vector<std::string>& lines, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(match(lines, c.path), c.excluded) << "path \"" << c.path << "\"";
    EXPECT_EQ(Matcher(lines).match(c.path), c.excluded) << "path \"" << c.path << "\"";
  }
}

TEST(GlobMatch, NameWithTrailingSlashExcludesDirectoriesAtAnyDepthOnly) {
  expectCases({"logs/"}, {{"logs/", true},
                          {"a/b/logs/", true},
                          {"logs/x.txt", true},
                          {"a/logs/x/y", true},
                          {"logs", false},
                          {"a/logs", false},
                          {"mylogs/", false}});
}

TEST(GlobMatch, LeadingSlashAnchorsAtTheTop) {
  expectCases({"/build"}, {{"build", true},
                           {"build/", true},
                           {"build/out/x.o", true},
                           {"src/build", false},
                           {"src/build/", false},
                           {"builder", false}});
}

TEST(GlobMatch, DirectoryStarExtensionIsAnchored) {
  expectCases({"docs/*.md"}, {{"docs/a.md", true},
                              {"docs/.md", true},
                              {"src/docs/a.md", false},
                              {"docs/api/a.md", false},
                              {"docs/a.mdx", false}});
}

TEST(GlobMatch, DoubleStarDirectories) {
  // "**/name" is the name alone.
  for (const std::string p : {"x/foo", "foo", "a/b/foo", "foo/", "a/foo/c", "foox", "a/xfoo"})
    EXPECT_EQ(match({"**/foo"}, p), match({"foo"}, p)) << p;
  expectCases({"a/**/b"}, {{"a/b", true},
                           {"a/x/b", true},
                           {"a/x/y/b", true},
                           {"a/x/b/c", true},
                           {"b", false},
                           {"x/a/b", false},
                           {"a/xb", false}});
}

TEST(GlobMatch, TopDirectoryDoubleStarExcludesItsDirectoryFormAndBelow) {
  expectCases({"dist/**"}, {{"dist/", true},
                            {"dist/a", true},
                            {"dist/a/b/", true},
                            {"dist", false},
                            {"x/dist/a", false}});
}

TEST(GlobMatch, NegationOrderDecides) {
  expectCases({"*.log", "!keep.log"}, {{"a.log", true},
                                       {"keep.log", false},
                                       {"x/y/keep.log", false},
                                       {"x/y/other.log", true},
                                       {"keep.txt", false}});
  expectCases({"!keep.log", "*.log"}, {{"keep.log", true}, {"x/keep.log", true}, {"a.log", true}});
}

TEST(GlobMatch, CommentsAndHashes) {
  expectCases({"  # comment", "#x"}, {{"# comment", false}, {"#x", false}, {"x", false}});
  expectCases({"a#b"}, {{"a#b", true}, {"ab", false}});
  expectCases({"\\#x"}, {{"\\#x", true}, {"#x", false}, {"d/\\#x", true}});
}

TEST(GlobMatch, CaseSensitive) {
  expectCases({"README"}, {{"README", true}, {"readme", false}, {"Readme", false}});
  expectCases({"ÄB"}, {{"ÄB", true}, {"äb", false}});
}

TEST(GlobMatch, TrailingCarriageReturnAndBlanksAreIgnored) {
  expectCases({"build\r", "cache   ", "\tdeps \xc2\xa0", "\xe3\x80\x80wide\xe2\x80\xa9"},
              {{"build", true},
               {"cache", true},
               {"deps", true},
               {"wide", true},
               {"build\r", false},
               {"cache ", false}});
}

TEST(GlobMatch, BareNegationReincludesDirectoryForms) {
  for (const std::string line : {"!", "! ", "!\r"}) {
    expectCases({"*", line},
                {{"", false}, {"a/", false}, {"a/b/", false}, {"a", true}, {"a/b", true}});
  }
}

TEST(GlobMatch, WhiteSpaceAfterNegationStaysInThePattern) {
  expectCases({"*", "! a"}, {{" a", false}, {"a", true}});
}

TEST(GlobMatch, NonAsciiDirectoryName) {
  expectCases({"données/"},
              {{"données/", true}, {"x/données/f", true}, {"données", false}, {"donnees/", false}});
  expectCases({"?"}, {{"é", true}, {"€", true}, {"ab", false}});
  expectCases({"a?c"}, {{"a€c", true},
                        {"a\xff"
                         "c",
                         true},
                        {"a\xe2\x82"
                         "c",
                         false}});
}

TEST(GlobMatch, LeadingSlashOfThePathIsIgnoredOnce) {
  expectCases({"/a"}, {{"/a", true}, {"/a/b", true}, {"//a", false}});
  expectCases({"b"}, {{"/x/b", true}});
}

TEST(GlobMatch, NothingButTheDocumentedWildcards) {
  expectCases({"[ab].txt"}, {{"[ab].txt", true}, {"a.txt", false}});
  expectCases({"a\\*b"}, {{"a\\xyzb", true}, {"a*b", false}});
  expectCases({"f(o)+{1}|^$.c"}, {{"f(o)+{1}|^$.c", true}, {"foo1.c", false}});
}

TEST(GlobMatch, NewlineStopsTheDoubleStarButNotTheStar) {
  expectCases({"a/**"}, {{"a/x\ny", false}, {"a/xy", true}});
  expectCases({"a/*"}, {{"a/x\ny", true}});
  expectCases({"b"}, {{"x\ny/b", false}, {"x/b", true}, {"b/x\ny", false}, {"x\nb", false}});
}

TEST(GlobMatch, StrayBytesAreCharactersOfTheirOwn) {
  expectCases({"\xff"}, {{"\xff", true}, {"x/\xff", true}, {"\xc3\xbf", false}});
  // A truncated sequence in the pattern does not match the start of a whole character.
  expectCases({"\xe2\x82*"}, {{"\xe2\x82\xac", false}, {"\xe2\x82x", true}});
  expectCases({"a/\xe2\x82**"}, {{"a/\xe2\x82\xac", false},
                                 {"a/\xe2\x82"
                                  "b/c",
                                  true}});
}

TEST(GlobMatch, EmptyListAndBlankLinesExcludeNothing) {
  expectCases({}, {{"a", false}, {"", false}});
  expectCases({"", "  ", "\r", "#"}, {{"a", false}, {"", false}});
}

TEST(GlobMatch, SharedPatternsFromManyThreads) {
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) lines.push_back("dir" + std::to_string(i) + "/**/*.tmp");
  lines.push_back("!dir7/keep.tmp");
  std::vector<std::thread> threads;
  std::vector<int> hits(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        hits[t] += match(lines, "dir" + std::to_string(i) + "/x/y.tmp");
        hits[t] += match(lines, "dir7/keep.tmp");
      }
    });
  for (auto& th : threads) th.join();
  for (int h : hits) EXPECT_EQ(h, 200);
}

}  // namespace
