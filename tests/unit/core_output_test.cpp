#include <gtest/gtest.h>

#include "core/output.hpp"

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

}  // namespace
}  // namespace skorra
