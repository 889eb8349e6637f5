/*
 * Tests strf, a printf-style formatter whose arguments are checked against the conversions. %s
 * prints strings whole, including NULs, and accepts numbers. Widths and precisions count code
 * points rather than bytes. Mismatches between format and arguments throw std::logic_error.
 */
#include "text/format.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace skorra {
namespace {

using namespace std::string_literals;

TEST(Strf, TextsPrintWholeWithNulAndMultibyte) {
  std::string name("A\0B", 3);
  EXPECT_EQ(strf("%s <%s>\n", name, "a@x"), "A\0B <a@x>\n"s);
  EXPECT_EQ(strf("[%s]", std::string_view("x\0y", 3)), "[x\0y]"s);
  EXPECT_EQ(strf("100%% %s", "done"), "100% done");
}

// "été" is 3 code points in 5 bytes, so %-8s pads it with 5 spaces, not 3. A width never
// truncates, while a precision cuts to that many code points.
TEST(Strf, WidthsCountCodePoints) {
  struct Case {
    const char* format;
    std::string value;
    std::string want;
  } cases[] = {
      {"%-8s|", "ab", "ab      |"}, {"%-8s|", "\u00e9t\u00e9", "\u00e9t\u00e9     |"},
      {"%4s|", "ab", "  ab|"},      {"%-3s|", "abcdef", "abcdef|"},
      {"%.2s|", "abcdef", "ab|"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(strf(c.format, c.value), c.want) << c.format << " with " << c.value;
}

// Integer and floating-point conversions match printf, including zero padding and rounding. For
// example, 1.25 with %.1f gives 1.2.
TEST(Strf, NumbersFollowPrintf) {
  EXPECT_EQ(strf("%d %lld %zu %u", -3, 1234567890123LL, size_t{7}, 5u), "-3 1234567890123 7 5");
  EXPECT_EQ(strf("%04lld-%02u %09d", 7LL, 3u, 42), "0007-03 000000042");
  EXPECT_EQ(strf("%.1f KB %.0fm %.2f", 1.25, 12.6, -0.5), "1.2 KB 13m -0.50");
  EXPECT_EQ(strf("'\\x%02x' %c%02d", 7u, '-', 5), "'\\x07' -05");
  EXPECT_EQ(strf("%s/%s", 12, 3u), "12/3");
}

// Each kind of misuse throws: wrong type for a conversion, too few arguments, too many arguments,
// and a lone % at the end.
TEST(Strf, MismatchedConversionsAreProgrammingErrors) {
  EXPECT_THROW(strf("%d", "text"), std::logic_error);
  EXPECT_THROW(strf("%f", 3), std::logic_error);
  EXPECT_THROW(strf("%s %s", "one"), std::logic_error);
  EXPECT_THROW(strf("%s", "one", "two"), std::logic_error);
  EXPECT_THROW(strf("trailing %"), std::logic_error);
}

}  // namespace
}  // namespace skorra
