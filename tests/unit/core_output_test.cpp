#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "text/error.hpp"
#include "text/text.hpp"

namespace skorra {
namespace {

TEST(HumanBytes, Boundaries) {
  struct Case {
    int64_t n;
    const char* text;
  } cases[] = {{0, "0 B"},          {-5, "-5 B"},           {1024, "1024 B"},
               {1025, "1.0 KB"},    {1048576, "1024.0 KB"}, {1048577, "1.0 MB"},
               {1572864, "1.5 MB"}, {1126, "1.1 KB"}};
  for (const auto& c : cases) EXPECT_EQ(humanBytes(c.n), c.text) << c.n;
}

TEST(AlignColumns, PadsEachColumnToItsWidestCellPlusTwo) {
  EXPECT_EQ(alignColumns("ID\tNAME\tSTATUS\nabc\tlonger-name\tok\nx\ty\tz\n"),
            "ID   NAME         STATUS\n"
            "abc  longer-name  ok\n"
            "x    y            z\n");
}

TEST(AlignColumns, CountsCodePointsNotBytes) {
  EXPECT_EQ(alignColumns("A\tB\nfix\xe2\x80\xa6\tx\n"), "A     B\nfix\xe2\x80\xa6  x\n");
}

TEST(AlignColumns, HeaderAloneAndTextAfterLastTabUnaligned) {
  EXPECT_EQ(alignColumns("NAME\tVALUE\n"), "NAME  VALUE\n");
  EXPECT_EQ(alignColumns("a\tb\nno tabs here\nlonger\tc\n"), "a  b\nno tabs here\nlonger  c\n");
}

TEST(AlignColumns, BlocksFollowConsecutiveLinesWithTheColumn) {
  // The third column only exists on the first two lines: its block ends there.
  EXPECT_EQ(alignColumns("a\tbb\tc\td\naaa\tb\tcccc\td\nx\ty\n"),
            "a    bb  c     d\n"
            "aaa  b   cccc  d\n"
            "x    y\n");
  EXPECT_EQ(alignColumns("a\t\tc\n\tb\tc\n"), "a     c\n   b  c\n");
}

// The column rule spelled out cell by cell: a tab-ended cell is padded to the widest cell of
// its column among the consecutive lines around it that also have a tab-ended cell there.
std::string alignedByDefinition(const std::vector<std::vector<std::string>>& lines) {
  auto tabEnded = [&](size_t i, size_t c) { return c + 1 < lines[i].size(); };
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t c = 0; c < lines[i].size(); ++c) {
      out += lines[i][c];
      if (!tabEnded(i, c)) continue;
      size_t first = i, last = i;
      while (first > 0 && tabEnded(first - 1, c)) --first;
      while (last + 1 < lines.size() && tabEnded(last + 1, c)) ++last;
      size_t width = 0;
      for (size_t k = first; k <= last; ++k) width = std::max(width, lines[k][c].size() + 2);
      out.append(width - lines[i][c].size(), ' ');
    }
    out += '\n';
  }
  return out;
}

TEST(AlignColumns, RandomTablesFollowTheColumnRule) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<size_t> lineCount(0, 8), cellCount(1, 5), cellLen(0, 4);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::vector<std::string>> lines(lineCount(rng));
    std::string text;
    for (auto& line : lines) {
      line.resize(cellCount(rng));
      for (auto& cell : line) cell.assign(cellLen(rng), static_cast<char>('a' + rng() % 3));
      text += skorra::join(line, "\t") + "\n";
    }
    ASSERT_EQ(alignColumns(text), alignedByDefinition(lines)) << "round " << round << ": " << text;
  }
}

TEST(AlignColumns, ThousandsOfColumnsOnOneLine) {
  // A platform text full of tabs makes one line with as many columns as it has tabs.
  const std::string tabs(100000, '\t');
  std::string expected = "A  B\n   ";
  for (size_t i = 1; i < tabs.size(); ++i) expected += "  ";
  expected += "end\nc  d\n";
  EXPECT_EQ(alignColumns("A\tB\n" + tabs + "end\nc\td\n"), expected);
}

// Writes `size` bytes through the stream and finishes standard output, on a device that takes
// nothing; ends the process with the failure's text on standard error.
[[noreturn]] void printOnFullDisk(size_t size) {
  if (!std::freopen("/dev/full", "w", stdout)) std::_Exit(2);
  try {
    stdoutStream() << std::string(size, 'x') << std::flush;
    finishStdout();
  } catch (const Error& e) {
    std::fputs(e.what(), stderr);
    std::_Exit(1);
  }
  std::_Exit(0);
}

TEST(StdoutStreamDeathTest, FailureIsReportedWithItsReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Less than stdio's buffer fails at the flush; more fails at a write in the middle, after which
  // stdio has dropped what it held and a flush alone would succeed.
  for (size_t size : {10, 100000})
    EXPECT_EXIT(printOnFullDisk(size), ::testing::ExitedWithCode(1),
                "^write /dev/stdout: no space left on device$")
        << size;
}

}  // namespace
}  // namespace skorra
