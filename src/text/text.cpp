/*
 * Works on UTF-8 text in std::string_view, with decodeUtf8 as the one place that turns bytes into
 * code points: every other walker steps through it, so an invalid byte is always one U+FFFD that
 * advances one byte. Character classes and case mappings come from a locale made once by
 * utf8Locale, not from the process's locale. quote, trimSpace, equalFold and toUpper build on
 * these; split, join and toLower work on plain bytes.
 */
#include "text/text.hpp"

#include <locale.h>
#include <wctype.h>

namespace skorra {

bool isSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Character classes come from the C.UTF-8 locale whatever the process's own locale is.
locale_t utf8Locale() {
  // Made once, on first use; falls back to the C locale where C.UTF-8 cannot be created.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return loc;
}

bool isPrintable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  if (c == 0xFFFD) return true;
  if (isSpace(c)) return false;
  // Format characters (zero-width and direction marks, the byte-order mark, number signs,
  // tag characters and the like) and private-use characters are not printable, whatever the C
  // library's own tables say.
  static constexpr char32_t kFormat[][2] = {
      {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},       {0x6DD, 0x6DD},
      {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},       {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},     {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},   {0x13430, 0x1343F},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},   {0xE0020, 0xE007F},
      {0xE000, 0xF8FF},   {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},
  };
  for (const auto& range : kFormat)
    if (c >= range[0] && c <= range[1]) return false;
  // Everything outside the excluded ranges is left to the locale's print class.
  return iswprint_l(static_cast<wint_t>(c), utf8Locale());
}

const char* kHex = "0123456789abcdef";

}  // namespace

char32_t decodeUtf8(std::string_view s, size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte gives the length, its payload bits and the smallest code point that length may
  // encode; any other lead, such as 0xC0, 0xC1 or a continuation byte, yields U+FFFD. For 0xC3
  // 0xA9, cp starts at 3 and becomes (3 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of s yields U+FFFD and advances only past the lead byte, so the
  // following bytes are decoded again on their own.
  if (i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (0xE0 0x80 0x80 gives 0, below 0x800), values past 0x10FFFF and
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(len);
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // 0xE9 becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t start = i;
    char32_t cp = decodeUtf8(s, i);
    // U+FFFD itself is three bytes long; a one-byte advance means the byte was invalid.
    if (cp == 0xFFFD && i == start + 1) return false;
  }
  return true;
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  // Each decodeUtf8 step counts one, so "é" counts 1 and a stray 0xFF also counts 1.
  for (size_t i = 0; i < s.size(); ++n) decodeUtf8(s, i);
  return n;
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t c = decodeUtf8(s, i);
    // Only a one-byte U+FFFD marks an invalid byte, shown as \x and two hex digits, such as \xff;
    // a real U+FFFD in the input is three bytes long and goes on to be copied.
    if (c == 0xFFFD && i == start + 1) {
      auto b = static_cast<unsigned char>(s[start]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      continue;
    }
    switch (c) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\a':
        out += "\\a";
        continue;
      case U'\b':
        out += "\\b";
        continue;
      case U'\f':
        out += "\\f";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (isPrintable(c)) {
      // Printable characters are copied as their original bytes rather than re-encoded.
      out.append(s.substr(start, i - start));
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else if (c < 0x10000) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    } else {
      out += "\\U";
      for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    }
  }
  out += '"';
  return out;
}

std::string trimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    if (!isSpace(decodeUtf8(s, next))) break;
    begin = next;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    // Walks back over at most three continuation bytes, never before begin. For "a \xC2\xA0",
    // start steps from 3 back to 2, decoding gives U+00A0 ending exactly at 4, so end becomes 2,
    // and the space then takes it to 1.
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 &&
           end - start < 4)
      --start;
    size_t probe = start;
    char32_t c = decodeUtf8(s, probe);
    if (probe != end) {
      // Not one well-formed code point: treat the last byte alone.
      start = end - 1;
      probe = start;
      c = decodeUtf8(s, probe);
    }
    // A malformed tail decodes to U+FFFD, which is not space, so the trim stops there.
    if (!isSpace(c)) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ca = decodeUtf8(a, i);
    char32_t cb = decodeUtf8(b, j);
    if (ca == cb) continue;
    // The Turkish dotted capital I and dotless small i have no simple case folding: lower- or
    // upper-casing would pair them with the ASCII i and I.
    if (ca == 0x130 || ca == 0x131 || cb == 0x130 || cb == 0x131) return false;
    locale_t loc = utf8Locale();
    // Two code points match if their lower-case or their upper-case mappings agree, so 'A' and 'a'
    // match on the first test.
    auto la = towlower_l(static_cast<wint_t>(ca), loc);
    auto lb = towlower_l(static_cast<wint_t>(cb), loc);
    if (la == lb) continue;
    if (towupper_l(static_cast<wint_t>(ca), loc) == towupper_l(static_cast<wint_t>(cb), loc))
      continue;
    return false;
  }
  // Both texts must be used up: "ab" and "a" differ.
  return i == a.size() && j == b.size();
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (true) {
    size_t next = s.find(sep, pos);
    // An empty separator returns s whole; otherwise "a,,b" split on "," gives "a", "", "b", and an
    // empty s gives one empty part.
    if (next == std::string_view::npos || sep.empty()) {
      parts.emplace_back(s.substr(pos));
      return parts;
    }
    parts.emplace_back(s.substr(pos, next - pos));
    pos = next + sep.size();
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.starts_with(prefix);
}
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.ends_with(suffix);
}

std::string toLower(std::string_view ascii) {
  // Only A to Z change; every byte from 0x80 up is copied as is.
  std::string out(ascii);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string toUpper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = decodeUtf8(s, i);
    // An invalid byte decodes to U+FFFD and is written back as three bytes, so the result can be
    // longer than s.
    appendUtf8(out, static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8Locale())));
  }
  return out;
}

}  // namespace skorra
