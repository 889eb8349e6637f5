#pragma once
// The ignore-pattern language written out as the regular expressions it stands for, for tests
// that run those expressions through a regular-expression engine and compare its decisions with
// the matcher's.
//
// The engine reads UTF-8 and matches no stray byte at all, while the matcher counts a stray byte
// as one character that only the same stray byte matches. Both sides of the engine's input
// therefore get every stray byte replaced by a private-use character of its own (U+F700 + byte).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace glob_oracle {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when s[i] begins none.
inline size_t wellFormedLength(std::string_view s, size_t i) {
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

struct Char {
  uint32_t cp;
  size_t start, len;
};

// The characters of s, a stray byte as its private-use stand-in. `clash` is set when s holds a
// stand-in character itself.
inline std::vector<Char> chars(std::string_view s, bool* clash = nullptr) {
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
      if (clash && cp >= 0xF700 && cp <= 0xF7FF) *clash = true;
    }
    out.push_back({cp, i, n});
    i += n;
  }
  return out;
}

inline std::string forEngine(std::string_view s) {
  std::string out;
  for (const Char& c : chars(s)) {
    if (c.len == 1 && c.cp >= 0xF700) {
      out.push_back(static_cast<char>(0xE0 | (c.cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c.cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c.cp & 0x3F)));
    } else {
      out.append(s.substr(c.start, c.len));
    }
  }
  return out;
}

inline bool unicodeSpace(uint32_t c) {
  static const uint32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                    0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                    0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                    0x2029, 0x202F, 0x205F, 0x3000};
  for (uint32_t s : spaces)
    if (s == c) return true;
  return false;
}

inline std::string trim(const std::string& s) {
  const std::vector<Char> cs = chars(s);
  size_t first = 0, last = cs.size();
  while (first < last && unicodeSpace(cs[first].cp)) ++first;
  while (last > first && unicodeSpace(cs[last - 1].cp)) --last;
  if (first == last) return "";
  return s.substr(cs[first].start, cs[last - 1].start + cs[last - 1].len - cs[first].start);
}

// The expression of one trimmed pattern text without "!", by the translation table.
inline std::string expression(const std::string& text) {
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

inline std::string show(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out + "\"";
}

}  // namespace glob_oracle
