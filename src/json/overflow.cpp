#include "json/overflow.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/error.hpp"

namespace skorra::json {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isTokenByte(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
         c == '-';
}

// Whether token is one whole number literal of the JSON grammar.
bool isNumberLiteral(std::string_view token) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < token.size() && isDigit(token[i])) ++i;
    return i > start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

// The parser reads a literal that no 64-bit integer holds with strtod and refuses an infinite
// result; the same call decides here.
bool outOfRange(std::string_view literal) {
  const std::string copy(literal);
  return !std::isfinite(std::strtod(copy.c_str(), nullptr));
}

struct Found {
  size_t ordinal;  // among the number literals of the text, in text order
  std::string literal;
};

// Every number literal out of range in text, each overwritten with "0" and blanks.
std::vector<Found> blankOverflows(std::string& text) {
  std::vector<Found> found;
  size_t ordinal = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < n && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
      continue;
    }
    if (!isTokenByte(c)) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < n && isTokenByte(text[i])) ++i;
    const std::string_view token = std::string_view(text).substr(start, i - start);
    if (!isNumberLiteral(token)) continue;
    if (outOfRange(token)) {
      found.push_back({ordinal, std::string(token)});
      text.replace(start, token.size(), "0" + std::string(token.size() - 1, ' '));
    }
    ++ordinal;
  }
  return found;
}

// Builds the value from the parser's events as its own builder would, with the numbers found out
// of range as markers. (The parser's callback form was no choice: it walks a container's members
// again at the end of each member that is an object, and took seconds for a long list.)
class MarkingBuilder {
 public:
  MarkingBuilder(Any& root, const std::vector<Found>& found) : root_(root), found_(found) {}

  // The parser reports every number in text order; when its count disagrees with the scan's,
  // the scan read the text otherwise than the parser did.
  bool agreed() const { return agreed_ && next_ == found_.size(); }

  bool null() { return put(Any(nullptr)); }
  bool boolean(bool v) { return put(Any(v)); }
  bool number_integer(Any::number_integer_t v) { return number(Any(v)); }
  bool number_unsigned(Any::number_unsigned_t v) { return number(Any(v)); }
  bool number_float(Any::number_float_t v, const Any::string_t&) { return number(Any(v)); }
  bool string(Any::string_t& v) { return put(Any(std::move(v))); }
  bool binary(Any::binary_t& v) { return put(Any::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(Any::object()); }
  bool key(Any::string_t& name) {
    // A later member of the same name replaces an earlier one, as in the parser's own value.
    member_ = &(*open_.back())[name];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Any::array()); }
  bool end_array() { return close(); }
  [[noreturn]] bool parse_error(std::size_t, const std::string&, const Any::exception& e) {
    throw e;
  }

 private:
  Any* place(Any&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Any& container = *open_.back();
    if (container.is_array()) {
      // Stays in place while it is open: nothing is added to its list before it closes.
      container.push_back(std::move(v));
      return &container.back();
    }
    *member_ = std::move(v);
    return member_;
  }

  bool put(Any&& v) {
    place(std::move(v));
    return true;
  }

  bool open(Any&& container) {
    open_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  bool number(Any&& v) {
    if (next_ < found_.size() && found_[next_].ordinal == seen_) {
      agreed_ = agreed_ && v.is_number_unsigned() && v.get<uint64_t>() == 0;
      const std::string& literal = found_[next_].literal;
      v = Any::binary(std::vector<std::uint8_t>(literal.begin(), literal.end()));
      ++next_;
    }
    ++seen_;
    return put(std::move(v));
  }

  Any& root_;
  const std::vector<Found>& found_;
  std::vector<Any*> open_;
  Any* member_ = nullptr;
  size_t seen_ = 0, next_ = 0;
  bool agreed_ = true;
};

}  // namespace

Any parseMarkingOverflows(std::string_view original) {
  std::string text(original);
  const std::vector<Found> found = blankOverflows(text);
  Any value;
  MarkingBuilder builder(value, found);
  Any::sax_parse(text, &builder);
  // Then the parser's refusal stands.
  if (!builder.agreed()) return Any::parse(original);
  return value;
}

void overflowError(const Any& marker) {
  const auto& bytes = marker.get_binary();
  throw Error("invalid JSON: number overflow parsing '" + std::string(bytes.begin(), bytes.end()) +
              "'");
}

void refuseOverflows(const Any& v) {
  if (v.is_object() || v.is_array()) {
    for (const auto& e : v) refuseOverflows(e);
  } else if (isOverflow(v)) {
    overflowError(v);
  }
}

}  // namespace skorra::json
