/*
 * Produces JSON text. appendQuoted escapes strings, formatDouble prints doubles in their shortest
 * round-trip form, compact squeezes JSON that is already encoded, and Writer builds a document
 * step by step. Writer keeps one empty flag per open container and an afterKey flag. Every value
 * call first runs beforeValue, which writes the separating comma and, when indenting, the newline
 * and indentation. key sets afterKey so that its value follows on the same line. Callers must pair
 * each begin with its end and follow each key with exactly one value.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>

#include "text/text.hpp"

namespace skorra::json {

void appendQuoted(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  // ASCII is handled a byte at a time. Other bytes go through decodeUtf8, which moves i past the
  // sequence it read.
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '<':
        case '>':
        case '&':
          out += "\\u00";
          out += hex[b >> 4];
          out += hex[b & 0xF];
          break;
        default:
          if (b < 0x20) {
            out += "\\u00";
            out += hex[b >> 4];
            out += hex[b & 0xF];
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    size_t start = i;
    char32_t cp = decodeUtf8(s, i);
    // A replacement character that used up a single byte marks an invalid byte. A well-formed
    // U+FFFD in the input is three bytes long, so it is copied like any other character.
    if (cp == 0xFFFD && i == start + 1) {
      out += "\\ufffd";
    } else if (cp == 0x2028) {
      out += "\\u2028";
    } else if (cp == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
}

std::string formatDouble(double v) {
  // NaN and the infinities have no JSON literal.
  if (!std::isfinite(v)) return "null";
  // The shortest digits that read back to v, from the scientific form ("-1.2345e+19"); the
  // fixed form of to_chars would print every digit of the exact binary value instead.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = sci.find('e');
  const double a = std::fabs(v);
  // Values outside this range keep the scientific form, so 1e21 prints as "1e+21". Zero takes the
  // fixed path below and prints "0" or "-0".
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    // "1e-07" reads better as "1e-7".
    std::string out(sci);
    if (out.compare(e + 1, 2, "-0") == 0) out.erase(e + 2, 1);
    return out;
  }
  std::string out;
  std::string_view mantissa = sci.substr(0, e);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  int exponent = 0;
  // from_chars does not accept a leading '+', so it is stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
  // The value is digits[0].digits[1..] times ten to the exponent.
  if (exponent < 0) {
    // Example: 1.5e-03 has digits "15" and exponent -3, so it prints "0." then two zeros then
    // "15", giving 0.0015.
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    // Example: 1.2345e+02 puts three digits before the point, giving 123.45. 1.2e+03 has only two
    // digits for four places, so it pads to 1200.
    const auto whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
    } else {
      out.append(digits, 0, whole);
      out += '.';
      out.append(digits, whole, std::string::npos);
    }
  }
  return out;
}

std::string compact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // The same HTML-safe escapes as every other string the encoder writes; existing escapes
      // are kept as written.
      if (c == '<' || c == '>' || c == '&') {
        out += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026";
      } else if (c == '\xe2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                 (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
        out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
        i += 2;
      } else {
        out += c;
        // The escaped character is copied with its backslash, so \" does not end the string and
        // escapes stay as written.
        if (c == '\\' && i + 1 < text.size()) {
          out += text[++i];
        } else if (c == '"') {
          inString = false;
        }
      }
      continue;
    }
    // White space counts only between tokens, because bytes inside strings were handled above.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') inString = true;
    out += c;
  }
  return out;
}

// Two blanks for each container that is still open.
void Writer::newline() {
  out_ += '\n';
  out_.append(empty_.size() * 2, ' ');
}

void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // A top-level value needs no separator. In a container, every member after the first gets a
  // comma.
  if (empty_.empty()) return;
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  if (indent_) newline();
}

void Writer::beginObject() {
  beforeValue();
  out_ += '{';
  empty_.push_back(true);
}

void Writer::endObject() {
  bool wasEmpty = empty_.back();
  empty_.pop_back();
  // An empty container closes right after it opens ({} or []). Otherwise the bracket goes on its
  // own line at the outer depth, since the entry has just been popped.
  if (!wasEmpty && indent_) newline();
  out_ += '}';
}

void Writer::beginArray() {
  beforeValue();
  out_ += '[';
  empty_.push_back(true);
}

void Writer::endArray() {
  bool wasEmpty = empty_.back();
  empty_.pop_back();
  if (!wasEmpty && indent_) newline();
  out_ += ']';
}

// A key takes the comma slot of a member, and its value then skips beforeValue through afterKey.
void Writer::key(std::string_view name) {
  beforeValue();
  appendQuoted(out_, name);
  out_ += indent_ ? ": " : ":";
  afterKey_ = true;
}

void Writer::string(std::string_view s) {
  beforeValue();
  appendQuoted(out_, s);
}

void Writer::integer(int64_t v) {
  beforeValue();
  out_ += std::to_string(v);
}

void Writer::unsignedInteger(uint64_t v) {
  beforeValue();
  out_ += std::to_string(v);
}

void Writer::number(double v) {
  beforeValue();
  out_ += formatDouble(v);
}

void Writer::boolean(bool v) {
  beforeValue();
  out_ += v ? "true" : "false";
}

void Writer::null() {
  beforeValue();
  out_ += "null";
}

void Writer::raw(std::string_view compactJson) {
  beforeValue();
  out_ += compactJson;
}

void Writer::any(const Any& v) {
  switch (v.type()) {
    case Any::value_t::object:
      beginObject();
      // nlohmann's default object is a std::map: keys already sorted by bytes.
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        any(it.value());
      }
      endObject();
      break;
    case Any::value_t::array:
      beginArray();
      for (const auto& e : v) any(e);
      endArray();
      break;
    case Any::value_t::string:
      string(v.get_ref<const std::string&>());
      break;
    case Any::value_t::boolean:
      boolean(v.get<bool>());
      break;
    case Any::value_t::number_integer:
      integer(v.get<int64_t>());
      break;
    case Any::value_t::number_unsigned:
      unsignedInteger(v.get<uint64_t>());
      break;
    case Any::value_t::number_float:
      number(v.get<double>());
      break;
    // Null and any other kind of value print as null.
    default:
      null();
  }
}

}  // namespace skorra::json
