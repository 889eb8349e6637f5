#include "json/surrogates.hpp"

#include "text/text.hpp"

namespace skorra::json {
namespace {

// The code unit of the \u escape whose backslash is at text[i], or -1 when there is none.
long unitAt(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  long unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int digit = hexDigitValue(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHigh(long unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLow(long unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

bool maySurrogateEscape(std::string_view text) {
  // Every backslash counts, escaped or not: a false alarm only costs the exact pass.
  for (size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i + 1)) {
    if (i + 3 >= text.size()) return false;
    const char third = text[i + 3];
    if (text[i + 1] == 'u' && (text[i + 2] | 0x20) == 'd' &&
        ((third >= '8' && third <= '9') || ((third | 0x20) >= 'a' && (third | 0x20) <= 'f')))
      return true;
  }
  return false;
}

void replaceLoneSurrogates(std::string& text) {
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      inString = !inString;
      continue;
    }
    // A backslash outside a string is a syntax error the parser reports in any case.
    if (!inString || c != '\\') continue;
    const long unit = unitAt(text, i);
    if (unit < 0) {
      ++i;  // a one-character escape: what it escapes is no quote and no escape of its own
      continue;
    }
    if (isHigh(unit) && isLow(unitAt(text, i + 6))) {
      i += 11;
      continue;
    }
    if (isHigh(unit) || isLow(unit)) text.replace(i + 2, 4, "fffd");
    i += 5;
  }
}

}  // namespace skorra::json
