#include <cstring>
#include <string>

#include "json/overflow.hpp"
#include "json/record.hpp"
#include "json/surrogates.hpp"
#include "text/text.hpp"

namespace skorra::json {
namespace {

// Each byte that begins no valid UTF-8 sequence becomes U+FFFD, as the platform's strings are
// meant to be text; outside strings such a byte is a syntax error either way.
std::string sanitized(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out += text[i++];
      continue;
    }
    size_t start = i;
    char32_t cp = decodeUtf8(text, i);
    if (cp == 0xFFFD && i == start + 1)
      appendUtf8(out, 0xFFFD);
    else
      out.append(text.substr(start, i - start));
  }
  return out;
}

const char* kindName(const Any& j) {
  switch (j.type()) {
    case Any::value_t::object:
      return "object";
    case Any::value_t::array:
      return "array";
    case Any::value_t::string:
      return "string";
    case Any::value_t::boolean:
      return "bool";
    case Any::value_t::null:
      return "null";
    default:
      return "number";
  }
}

bool inNumber(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// What the parser would lose or choke on, found in one pass over the text outside strings.
struct Scan {
  bool tooDeep = false;
  // An integer literal "-0": the parser hands integers over as 64-bit integers, which have no
  // negative zero, while a free-form number keeps its sign as a double does.
  bool negativeZero = false;
};

// Calls onToken(i) for every bracket and minus sign at byte i outside strings, the only bytes
// the scans below look at; stops early when it returns false.
template <class F>
void outsideStrings(std::string_view text, F&& onToken) {
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c != '"') {
      const bool looked = c == '[' || c == '{' || c == ']' || c == '}' || c == '-';
      if (looked && !onToken(i)) return;
      continue;
    }
    // The closing quote is the next one not escaped by an odd run of backslashes before it.
    const size_t open = i;
    while (true) {
      const void* q = std::memchr(text.data() + i + 1, '"', n - i - 1);
      if (!q) return;
      i = static_cast<size_t>(static_cast<const char*>(q) - text.data());
      size_t backslashes = 0;
      while (i - backslashes - 1 > open && text[i - backslashes - 1] == '\\') ++backslashes;
      if (backslashes % 2 == 0) break;
    }
  }
}

bool negativeZeroAt(std::string_view text, size_t i) {
  return text[i] == '-' && i + 1 < text.size() && text[i + 1] == '0' &&
         (i + 2 == text.size() || !inNumber(text[i + 2]));
}

Scan scan(std::string_view text) {
  Scan result;
  size_t depth = 0;
  outsideStrings(text, [&](size_t i) {
    switch (text[i]) {
      case '[':
      case '{':
        if (++depth > kMaxDepth) {
          result.tooDeep = true;
          return false;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case '-':
        if (negativeZeroAt(text, i)) result.negativeZero = true;
        break;
    }
    return true;
  });
  return result;
}

// The text with every integer literal "-0" written as "-0.0", which the parser keeps as a
// negative zero.
std::string withSignedZeros(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  size_t copied = 0;
  outsideStrings(text, [&](size_t i) {
    if (negativeZeroAt(text, i)) {
      out.append(text.substr(copied, i + 2 - copied));
      out += ".0";
      copied = i + 2;
    }
    return true;
  });
  out.append(text.substr(copied));
  return out;
}

// The parser's out-of-range failure, the one a marker stands for.
constexpr int kNumberOverflow = 406;

Any parseCleaned(std::string_view text) {
  try {
    return Any::parse(text);
  } catch (const Any::out_of_range& e) {
    if (e.id != kNumberOverflow) throw;
  }
  return parseMarkingOverflows(text);
}

}  // namespace

Any parse(std::string_view text) {
  // The parser takes a NUL byte for the end of the text and would accept whatever follows it;
  // JSON has no place for one outside an escape.
  if (const void* nul = std::memchr(text.data(), '\0', text.size()))
    throw Error("invalid JSON: unexpected NUL byte at offset " +
                std::to_string(static_cast<const char*>(nul) - text.data()));
  std::string cleaned;
  if (!validUtf8(text)) {
    cleaned = sanitized(text);
    text = cleaned;
  }
  if (maySurrogateEscape(text)) {
    if (text.data() != cleaned.data()) cleaned.assign(text);
    replaceLoneSurrogates(cleaned);
    text = cleaned;
  }
  const Scan found = scan(text);
  // Every walk over a decoded value recurses once per level: a bound here keeps them all within
  // the stack, and no answer of the platform comes anywhere near it.
  if (found.tooDeep)
    throw Error("invalid JSON: nested deeper than " + std::to_string(kMaxDepth) + " levels");
  if (found.negativeZero) {
    cleaned = withSignedZeros(text);
    text = cleaned;
  }
  try {
    return parseCleaned(text);
  } catch (const Any::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string what = e.what();
    if (auto close = what.find("] ");
        what.starts_with("[json.exception") && close != std::string::npos)
      what.erase(0, close + 2);
    // The parser quotes the token it stopped in, which can be megabytes long.
    if (auto last = what.find("; last read:"); last != std::string::npos) what.erase(last);
    throw Error("invalid JSON: " + what);
  }
}

std::string_view firstValue(std::string_view text) {
  size_t start = 0;
  while (start < text.size() &&
         (text[start] == ' ' || text[start] == '\t' || text[start] == '\n' || text[start] == '\r'))
    ++start;
  if (start == text.size() || (text[start] != '{' && text[start] != '[')) return text;
  size_t depth = 0, end = 0;
  outsideStrings(text.substr(start), [&](size_t i) {
    const char c = text[start + i];
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      end = start + i + 1;
      return false;
    }
    return depth <= kMaxDepth;
  });
  return end == 0 ? text : text.substr(0, end);
}

void numbersToDoubles(Any& v) {
  if (v.is_object() || v.is_array()) {
    for (auto& e : v) numbersToDoubles(e);
  } else if (isOverflow(v)) {
    overflowError(v);
  } else if (v.is_number_integer()) {
    v = v.is_number_unsigned() ? static_cast<double>(v.get<uint64_t>())
                               : static_cast<double>(v.get<int64_t>());
  }
}

void typeError(const Any& got, std::string_view where, std::string_view want) {
  std::string text = "json: cannot unmarshal ";
  text += kindName(got);
  if (!where.empty()) {
    text += " into member ";
    text += quote(where);
  }
  text += " of type ";
  text += want;
  throw Error(text);
}

}  // namespace skorra::json
