#include <string>

#include "json/record.hpp"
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

}  // namespace

Any parse(std::string_view text) {
  try {
    if (validUtf8(text)) return Any::parse(text);
    return Any::parse(sanitized(text));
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

void numbersToDoubles(Any& v) {
  if (v.is_object() || v.is_array()) {
    for (auto& e : v) numbersToDoubles(e);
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
