/*
 * Tests UTF-8 text helpers: quote, trimSpace, equalFold, toUpper and runeCount. quote produces the
 * quoted names used in error messages. Each expected value fixes how invalid bytes and special
 * code points are treated.
 */
#include <gtest/gtest.h>

#include "text/text.hpp"

namespace skorra {
namespace {

TEST(Text, QuoteEscapesLikeTheMessagesExpect) {
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"web", R"("web")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\nnl\r", R"("tab\there\nnl\r")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xc3\xa9 \xe2\x80\xa6", "\"caf\xc3\xa9 \xe2\x80\xa6\""},
      {"\xff", R"("\xff")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      // Private-use and format characters are escaped too.
      {"\xee\x80\x80", R"("\ue000")"},
      {"\xd8\x80", R"("\u0600")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.in;
}

// Unicode white space is trimmed, including next-line U+0085, no-break space and ideographic space
// U+3000. The ellipsis is not white space, and a lone invalid byte is kept.
TEST(Text, TrimSpaceRemovesUnicodeWhiteSpace) {
  EXPECT_EQ(trimSpace("  word \t\r\n"), "word");
  EXPECT_EQ(trimSpace("\xc2\x85\xc2\xa0x y\xe3\x80\x80"), "x y");
  EXPECT_EQ(trimSpace(" \xe2\x80\xa6 "), "\xe2\x80\xa6");
  EXPECT_EQ(trimSpace("\xff "), "\xff");
  EXPECT_EQ(trimSpace(""), "");
  EXPECT_EQ(trimSpace(" \t "), "");
}

// Folding maps the Kelvin sign to k and final sigma to Sigma. Texts that differ in length or in
// any letter compare unequal.
TEST(Text, EqualFoldIgnoresCaseOnly) {
  EXPECT_TRUE(equalFold("Production", "pRODUCTION"));
  EXPECT_TRUE(equalFold("\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89"));  // Été / éTÉ
  EXPECT_TRUE(equalFold("k", "\xe2\x84\xaa"));                       // Kelvin sign
  EXPECT_TRUE(equalFold("\xcf\x82", "\xce\xa3"));                    // final sigma / Sigma
  // Dotted capital I and dotless small i fold only to themselves.
  EXPECT_FALSE(equalFold("\xc4\xb0stanbul", "istanbul"));
  EXPECT_FALSE(equalFold("\xc4\xb0", "I"));
  EXPECT_FALSE(equalFold("\xc4\xb1", "I"));
  EXPECT_FALSE(equalFold("\xc4\xb1", "i"));
  EXPECT_TRUE(equalFold("\xc4\xb0", "\xc4\xb0"));
  EXPECT_FALSE(equalFold("web", "web2"));
  EXPECT_FALSE(equalFold("web", "wed"));
}

// Each code point maps to one uppercase code point, so ß stays unchanged. An invalid byte becomes
// U+FFFD, which is EF BF BD in UTF-8.
TEST(Text, ToUpperMapsEveryCodePoint) {
  EXPECT_EQ(toUpper("running"), "RUNNING");
  EXPECT_EQ(toUpper("caf\xc3\xa9 \xc3\x9f"), "CAF\xc3\x89 \xc3\x9f");  // é → É, ß stays
  EXPECT_EQ(toUpper("a\xff"), "A\xef\xbf\xbd");
}

// Each invalid byte counts as one code point, so two such bytes give 2.
TEST(Text, RuneCountCountsInvalidBytesAsOne) {
  EXPECT_EQ(runeCount("abc"), 3u);
  EXPECT_EQ(runeCount("\xe2\x80\xa6"), 1u);
  EXPECT_EQ(runeCount("\xff\xfe"), 2u);
}

}  // namespace
}  // namespace skorra
