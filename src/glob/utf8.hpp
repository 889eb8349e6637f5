#pragma once
// Just enough UTF-8 for the matcher: a character is a code point of a well-formed sequence, or a
// single byte that begins no well-formed sequence (kept distinct from every code point, so that a
// stray byte only ever matches the same stray byte).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/text.hpp"

namespace skorra::glob::utf8 {

using Char = uint32_t;
constexpr Char kInvalidByte = 0x80000000u;  // | the byte value

struct Decoded {
  Char ch;
  size_t len;
};

// Decodes the character at s[i] (i < s.size()). Overlong forms, surrogates, code points above
// U+10FFFF and truncated sequences are not well-formed: their first byte is one character.
inline Decoded decode(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  const Decoded bad{kInvalidByte | b0, 1};
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  Char cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return bad;
  }
  if (s.size() - i <= need) return bad;
  for (size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return bad;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1};
}

inline size_t charLen(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]) < 0x80 ? 1 : decode(s, i).len;
}

// White space as ignore lines are trimmed of it, by the table the text helpers share; a stray
// byte (kInvalidByte | byte) is never white space.
inline bool isSpace(Char c) {
  return skorra::isSpace(static_cast<char32_t>(c));
}

// The text without leading and trailing white space.
inline std::string_view trimSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const Decoded d = decode(s, i);
    if (!isSpace(d.ch)) break;
    i += d.len;
  }
  s.remove_prefix(i);
  while (!s.empty()) {
    // The last character starts at the nearest byte that is not a continuation byte, if that
    // byte's sequence reaches exactly to the end; otherwise the last byte stands alone.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    Decoded d = decode(s, start);
    if (start + d.len != s.size()) d = decode(s, s.size() - 1);
    if (!isSpace(d.ch)) break;
    s.remove_suffix(d.len);
  }
  return s;
}

}  // namespace skorra::glob::utf8
