#include "stream/flat_decode.hpp"

#include "text/text.hpp"

namespace skorra::stream::flat {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

namespace {

// Bytes that end the plain run of a string: the quote, the backslash, control characters and
// bytes beyond ASCII.
struct StopBytes {
  bool table[256] = {};
  constexpr StopBytes() {
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    for (int c = 0x80; c < 0x100; ++c) table[c] = true;
    table[static_cast<unsigned char>('"')] = true;
    table[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StopBytes kStop;

}  // namespace

bool scanString(std::string_view s, size_t& i, std::string_view& value, bool& escaped) {
  size_t start = i;
  bool ascii = true;
  escaped = false;
  const size_t n = s.size();
  while (i < n) {
    while (i < n && !kStop.table[static_cast<unsigned char>(s[i])]) ++i;
    if (i >= n) break;
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      value = s.substr(start, i - start);
      ++i;
      // Bytes beyond ASCII must be valid UTF-8 for the fast path; the full decoder decides the
      // rest.
      return ascii || validUtf8(value);
    }
    if (c < 0x20) return false;
    if (c >= 0x80) ascii = false;
    if (c == '\\') {
      if (i + 1 >= s.size()) return false;
      switch (s[i + 1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          break;
        default:
          return false;  // \u escapes (and mistakes) go to the full decoder
      }
      escaped = true;
      i += 2;
      continue;
    }
    ++i;
  }
  return false;
}

void unescape(std::string_view escaped, std::string& out) {
  out.clear();
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c != '\\' || i + 1 >= escaped.size()) {
      out.push_back(c);
      continue;
    }
    switch (escaped[++i]) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      default:
        out.push_back(escaped[i]);
        break;  // '"', '\\', '/'
    }
  }
}

}  // namespace skorra::stream::flat
