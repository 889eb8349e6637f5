/*
 * Finds the text of one named member of a top-level JSON object exactly as written, while still
 * checking that the whole text is valid JSON syntax, without building any values. Scanner keeps a
 * single cursor i_ over the text; member() reads the outer object, value() skips any value with
 * its own stack of closing brackets, and stringToken() checks strings. Names are compared after
 * their escapes are decoded. Every syntax error throws Error with the byte offset where it
 * happened.
 */
#include "json/raw_member.hpp"

#include <vector>

#include "json/record.hpp"
#include "text/error.hpp"

namespace skorra::json {
namespace {

// A file nested deeper than this is refused; no template comes anywhere near it.
constexpr int kMaxTemplateDepth = 10000;

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  // Each matching member reassigns found, so when a name repeats, the last one wins.
  std::optional<std::string> member(std::string_view name) {
    // A byte-order mark is tolerated, as the platform's decoder tolerates it.
    if (s_.starts_with("\xEF\xBB\xBF")) i_ = 3;
    skipSpace();
    char first = peek();
    if (first != '{') {
      // The value is read to its end before the type error is raised, so a malformed top-level
      // value reports its syntax error instead.
      value(0);
      expectEnd();
      if (first == 'n') return std::nullopt;  // null: an absent description
      throw Error(std::string("json: cannot unmarshal ") + kindOf(first) + " of type object");
    }
    std::optional<std::string> found;
    ++i_;
    skipSpace();
    if (peek() == '}') {
      ++i_;
      expectEnd();
      return found;
    }
    while (true) {
      skipSpace();
      std::string_view key = stringToken();
      skipSpace();
      expect(':', "after object key");
      skipSpace();
      // The cursor is already past white space here, so the slice runs from the value's first byte
      // to its last, e.g. {"a": [1, 2] } yields "[1, 2]".
      size_t start = i_;
      value(1);
      if (decodedKey(key) == name) found = std::string(s_.substr(start, i_ - start));
      skipSpace();
      if (atEnd()) fail("unexpected end of input");
      char c = s_[i_++];
      if (c == '}') break;
      if (c != ',') failAt(i_ - 1, "after object member");
    }
    expectEnd();
    return found;
  }

 private:
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  static const char* kindOf(char first) {
    switch (first) {
      case '[':
        return "array";
      case '"':
        return "string";
      case 't':
      case 'f':
        return "bool";
      default:
        return "number";
    }
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw Error("invalid JSON: " + what + " at offset " + std::to_string(i_));
  }

  [[noreturn]] void failAt(size_t at, const char* context) const {
    unsigned char c = static_cast<unsigned char>(s_[at]);
    std::string shown = c >= 0x20 && c < 0x7f ? std::string("'") + static_cast<char>(c) + "'"
                                              : "byte " + std::to_string(c);
    throw Error("invalid JSON: unexpected " + shown + " " + context + " at offset " +
                std::to_string(at));
  }

  bool atEnd() const { return i_ >= s_.size(); }
  // At the end this returns NUL, which matches no expected byte, so callers see the end as a
  // mismatch.
  char peek() const { return atEnd() ? '\0' : s_[i_]; }

  void expect(char c, const char* context) {
    if (atEnd()) fail("unexpected end of input");
    if (s_[i_] != c) failAt(i_, context);
    ++i_;
  }

  void expectEnd() {
    skipSpace();
    if (!atEnd()) failAt(i_, "after top-level value");
  }

  void skipSpace() {
    while (!atEnd() && isSpace(s_[i_])) ++i_;
  }

  // One value, containers included, with the closing brackets still owed kept on a stack of
  // their own rather than on the call stack: a file nested ten thousand levels deep costs ten
  // thousand bytes here.
  void value(int depth) {
    std::vector<char> open;  // the closing bracket of every container entered, innermost last
    while (true) {
      // depth counts the levels around this value, which is 1 for a member value. Such a value can
      // therefore hold 9999 nested containers; reaching 10000 fails when the next value starts.
      if (depth + static_cast<int>(open.size()) > kMaxTemplateDepth) fail("nesting too deep");
      if (atEnd()) fail("unexpected end of input");
      const char c = s_[i_];
      if (c == '{' || c == '[') {
        ++i_;
        skipSpace();
        // An empty container is closed at once and never pushed, so it counts as a complete value.
        if (peek() == (c == '{' ? '}' : ']')) {
          ++i_;
        } else {
          open.push_back(c == '{' ? '}' : ']');
          if (c == '{') memberName();
          continue;  // the first element or member value
        }
      } else if (c == '"') {
        stringToken();
      } else if (c == '-' || isDigit(c)) {
        number();
      } else if (!literal("true") && !literal("false") && !literal("null")) {
        failAt(i_, "looking for the beginning of a value");
      }
      // A value is complete: close every container that it completes, or go on to the next
      // element of the innermost one.
      while (true) {
        // Once no container is open, the whole value has been read, and the cursor sits just past
        // its last byte.
        if (open.empty()) return;
        skipSpace();
        if (atEnd()) fail("unexpected end of input");
        const char close = open.back();
        const bool object = close == '}';
        const char next = s_[i_++];
        if (next == close) {
          open.pop_back();
          continue;
        }
        // Anything other than the owed bracket or a comma is an error, e.g. "[1 2]" fails at the
        // 2.
        if (next != ',') failAt(i_ - 1, object ? "after object member" : "after array element");
        skipSpace();
        if (object) memberName();
        break;
      }
    }
  }

  // A member's name and its colon, up to the value.
  void memberName() {
    skipSpace();
    stringToken();
    skipSpace();
    expect(':', "after object key");
    skipSpace();
  }

  bool literal(std::string_view word) {
    // substr stops at the end of the text, so a truncated word such as "tru" compares unequal and
    // falls through to the value error.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  void digits() {
    // At least one digit is required. A missing digit at the end of the text reports end of input
    // instead of naming a byte.
    if (!isDigit(peek())) atEnd() ? fail("unexpected end of input") : failAt(i_, "in number");
    while (isDigit(peek())) ++i_;
  }

  void number() {
    if (peek() == '-') ++i_;
    // A leading 0 takes no more digits: in "01", the 1 is left over and fails as an unexpected
    // byte after the number.
    if (peek() == '0')
      ++i_;
    else
      digits();
    if (peek() == '.') {
      ++i_;
      digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      digits();
    }
  }

  // A string token with its quotes.
  std::string_view stringToken() {
    size_t start = i_;
    expect('"', "looking for a string");
    while (true) {
      if (atEnd()) fail("unexpected end of input in string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c < 0x20) failAt(i_, "in string");
      ++i_;
      if (c == '"') break;
      if (c != '\\') continue;
      if (atEnd()) fail("unexpected end of input in string");
      char e = s_[i_++];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k, ++i_)
          if (!isHex(peek()))
            atEnd() ? fail("unexpected end of input") : failAt(i_, "in \\u escape");
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        failAt(i_ - 1, "in string escape");
      }
    }
    // The returned token keeps both quotes, the form that decodedKey and json::parse expect.
    return s_.substr(start, i_ - start);
  }

  static std::string decodedKey(std::string_view token) {
    std::string_view inner = token.substr(1, token.size() - 2);
    // Without a backslash, the bytes between the quotes are the name. Otherwise the quoted token
    // is parsed as a JSON string to decode its escapes.
    if (inner.find('\\') == std::string_view::npos) return std::string(inner);
    return json::parse(token).get<std::string>();
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

// Returns nullopt for a top-level null, an empty object, or an object without the name.
std::optional<std::string> rawMember(std::string_view text, std::string_view name) {
  return Scanner(text).member(name);
}

}  // namespace skorra::json
