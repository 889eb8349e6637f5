/*
 * Turns command-line words into typed flag values, and flag defaults into help text. readInt
 * handles the sign and hands the digits to readUnsigned, which reads a base prefix, watches for
 * overflow and leaves underscore placement to underscoresOk. readBool accepts a fixed set of
 * spellings. readCsvRecord splits one CSV record whose quoted fields may span lines, and
 * writeCsvRecord quotes a field only when it has to. setFlagValue picks one of these readers by
 * flag type, stores the result on the flag and on any bound variable, and sets the changed mark
 * that later list values depend on.
 */
#include "cli/flag_value.hpp"

#include <limits>

#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::cli {
namespace {

// Sets the bit that separates ASCII capitals from small letters. Non-letters change too, so
// callers only compare the result against letter ranges.
char lower(char c) {
  return static_cast<char>(c | 0x20);
}

// The message quotes the whole input, sign and prefix included, not just the digits that failed.
std::string syntaxError(const char* fn, const std::string& s) {
  return std::string("strconv.") + fn + ": parsing " + quote(s) + ": invalid syntax";
}

std::string rangeError(const char* fn, const std::string& s) {
  return std::string("strconv.") + fn + ": parsing " + quote(s) + ": value out of range";
}

// Underscores may stand only between digits, or between a base prefix and a digit.
bool underscoresOk(std::string_view s) {
  // Holds what came last: '^' for the start, '0' for a digit or base prefix, '_' for an underscore
  // and '!' for anything else. For example, "1__2" fails at the second underscore, and "_1" fails
  // at the first.
  char saw = '^';
  size_t i = 0;
  // The sign is skipped, so "-1_0" is judged like "1_0".
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    // A prefix counts as a digit, which lets "0x_ff" pass.
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    // This is reached only after readUnsigned accepted the text, so in practice the only
    // characters seen are digits and underscores.
    if (saw == '_') return false;
    saw = '!';
  }
  // Rejects a trailing underscore such as "12_".
  return saw != '_';
}

enum class UintResult { Ok, Syntax, Range };

// Digits with an optional base prefix (0b, 0o, 0x, or a leading 0 for octal).
UintResult readUnsigned(std::string_view s, uint64_t& n) {
  n = 0;
  if (s.empty()) return UintResult::Syntax;
  const std::string_view whole = s;
  unsigned base = 10;
  // A leading 0 picks the base. "0x1f" is read in base 16. "017" is octal and gives 15. A lone "0"
  // leaves nothing to read and gives 0. "0x" is shorter than 3 characters, so it falls to the
  // octal branch, and then the 'x' fails the digit check.
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }
  // Any n at or above this value would overflow when multiplied by base, so the check comes before
  // the multiplication.
  const uint64_t cutoff = std::numeric_limits<uint64_t>::max() / base + 1;
  bool underscores = false;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      return UintResult::Syntax;
    }
    if (d >= base) return UintResult::Syntax;
    if (n >= cutoff) {
      // On overflow, n is set to the maximum so that readInt's sign checks report a range error
      // whatever the sign. Reading stops at this point, so the characters after it are not
      // checked.
      n = std::numeric_limits<uint64_t>::max();
      return UintResult::Range;
    }
    n *= base;
    uint64_t n1 = n + d;
    // Adding the digit wrapped around if the sum came out smaller than n.
    if (n1 < n) {
      n = std::numeric_limits<uint64_t>::max();
      return UintResult::Range;
    }
    n = n1;
  }
  // Underscores are checked on the whole text, prefix included, after the digits have been read.
  if (underscores && !underscoresOk(whole)) return UintResult::Syntax;
  return UintResult::Ok;
}

// An empty field stays bare. A field is quoted when it is the two-character text backslash-dot,
// holds a newline, carriage return, quote or comma, or starts with a space character. The last
// case keeps the leading space from being lost.
bool csvFieldNeedsQuotes(const std::string& field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (field.find_first_of("\n\r\",") != std::string::npos) return true;
  size_t i = 0;
  return isSpace(decodeUtf8(field, i));
}

const char* const kBareQuote = "bare \" in non-quoted-field";
const char* const kQuote = "extraneous or missing \" in quoted-field";

std::string csvError(int startLine, int line, size_t column, const char* what) {
  if (startLine != line)
    return strf("record on line %d; parse error on line %d, column %zu: %s", startLine, line,
                column, what);
  return strf("parse error on line %d, column %zu: %s", line, column, what);
}

}  // namespace

std::optional<std::string> readInt(const std::string& s, int64_t& out) {
  if (s.empty()) return syntaxError("ParseInt", s);
  std::string_view digits = s;
  bool negative = false;
  if (digits[0] == '+') {
    digits.remove_prefix(1);
  } else if (digits[0] == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  uint64_t n;
  UintResult r = readUnsigned(digits, n);
  // A Range result is not checked here. It arrives with n at the maximum, so one of the two cutoff
  // tests below always rejects it.
  if (r == UintResult::Syntax) return syntaxError("ParseInt", s);
  // 2^63 is one above the largest positive value, but it is exactly the size of the most negative
  // one. So "-9223372036854775808" is accepted, and ~n + 1 turns it into that value by
  // two's-complement negation.
  const uint64_t cutoff = uint64_t{1} << 63;
  if (!negative && n >= cutoff) return rangeError("ParseInt", s);
  if (negative && n > cutoff) return rangeError("ParseInt", s);
  out = negative ? static_cast<int64_t>(~n + 1) : static_cast<int64_t>(n);
  return std::nullopt;
}

std::optional<std::string> readBool(const std::string& s, bool& out) {
  // Only these exact spellings are accepted, so "yes" and "tRue" are syntax errors.
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") {
    out = true;
    return std::nullopt;
  }
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") {
    out = false;
    return std::nullopt;
  }
  return syntaxError("ParseBool", s);
}

std::optional<std::string> readCsvRecord(const std::string& s, std::vector<std::string>& out) {
  // Empty input gives no fields and no error. Input made only of line breaks gives the reason
  // "EOF".
  out.clear();
  if (s.empty()) return std::nullopt;

  // Lines as a CSV reader sees them: each keeps its "\n", "\r\n" counts as "\n", and a "\r" at
  // the very end is dropped.
  size_t pos = 0;
  int lineNumber = 0;
  // Returns false once the input is used up. lineNumber counts every line handed out, blank ones
  // included.
  auto readLine = [&](std::string& line) {
    line.clear();
    if (pos >= s.size()) return false;
    size_t nl = s.find('\n', pos);
    if (nl == std::string::npos) {
      line = s.substr(pos);
      pos = s.size();
      if (!line.empty() && line.back() == '\r') line.pop_back();
    } else {
      line = s.substr(pos, nl - pos + 1);
      pos = nl + 1;
    }
    ++lineNumber;
    size_t n = line.size();
    if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') line.erase(n - 2, 1);
    return true;
  };
  auto newlineLength = [](const std::string& line) -> size_t {
    return !line.empty() && line.back() == '\n' ? 1 : 0;
  };

  std::string line;
  for (;;) {
    if (!readLine(line)) return "EOF";
    if (line.size() != newlineLength(line)) break;  // empty lines before the record are skipped
  }

  // recordLine stays fixed for error messages. fieldLine follows a quoted field across lines.
  // column is the 1-based byte position within the current line.
  const int recordLine = lineNumber;
  int fieldLine = lineNumber;
  size_t column = 1;
  std::string field;
  for (;;) {
    // An unquoted field runs to the next comma or to the end of the line, minus its newline. Only
    // this one record is read, and any lines after it are ignored.
    if (line.empty() || line[0] != '"') {
      size_t comma = line.find(',');
      std::string text = comma != std::string::npos
                             ? line.substr(0, comma)
                             : line.substr(0, line.size() - newlineLength(line));
      size_t q = text.find('"');
      // A quote inside an unquoted field is an error at its own column. For a"b, that is column 2.
      if (q != std::string::npos) return csvError(recordLine, lineNumber, column + q, kBareQuote);
      out.push_back(text);
      if (comma == std::string::npos) return std::nullopt;
      // A trailing comma leaves an empty line, and the next pass turns it into one last empty
      // field. So "a," gives ["a", ""].
      line.erase(0, comma + 1);
      column += comma + 1;
      continue;
    }
    // A quoted field, which may run over several lines.
    line.erase(0, 1);
    column += 1;
    field.clear();
    for (;;) {
      size_t q = line.find('"');
      if (q != std::string::npos) {
        field += line.substr(0, q);
        line.erase(0, q + 1);
        column += q + 1;
        // After a quote: a second quote is a literal quote, a comma ends the field, and the end of
        // the line ends the record. Anything else is an error at the closing quote's column. For
        // example, "a"b fails there.
        if (!line.empty() && line[0] == '"') {
          field += '"';
          line.erase(0, 1);
          column += 1;
        } else if (!line.empty() && line[0] == ',') {
          line.erase(0, 1);
          column += 1;
          out.push_back(field);
          break;
        } else if (line.size() == newlineLength(line)) {
          out.push_back(field);
          return std::nullopt;
        } else {
          return csvError(recordLine, lineNumber, column - 1, kQuote);
        }
      } else if (!line.empty()) {
        // With no closing quote on this line, the rest of the line, including its newline, joins
        // the field, and the next line is read. Running out of lines makes line empty, and the
        // next pass reports the missing quote.
        field += line;
        column += line.size();
        if (readLine(line) && !line.empty()) {
          ++fieldLine;
          column = 1;
        }
      } else {
        return csvError(recordLine, fieldLine, column, kQuote);
      }
    }
  }
}

// Fields are joined by commas, and a quoted field has each inner quote doubled. {"a", "x,y"}
// becomes a,"x,y". An empty list and a list of one empty field both give "".
std::string writeCsvRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t n = 0; n < fields.size(); ++n) {
    if (n) out += ',';
    const std::string& f = fields[n];
    if (!csvFieldNeedsQuotes(f)) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

void setFlagValue(Flag& flag, const std::string& value) {
  // Throws, so a bad value leaves the flag and its bound variable untouched, and changed stays
  // false.
  auto fail = [&](const std::string& reason) {
    throw UsageError("invalid argument " + quote(value) + " for " + quote(flagDisplayName(flag)) +
                     " flag: " + reason);
  };
  switch (flag.type) {
    case FlagType::Bool: {
      bool v;
      if (auto reason = readBool(value, v)) fail(*reason);
      flag.boolValue = v;
      if (flag.boundBool) *flag.boundBool = v;
      break;
    }
    case FlagType::String:
      flag.stringValue = value;
      if (flag.boundString) *flag.boundString = value;
      break;
    case FlagType::Int: {
      int64_t v;
      if (auto reason = readInt(value, v)) fail(*reason);
      flag.intValue = v;
      if (flag.boundInt) *flag.boundInt = v;
      break;
    }
    case FlagType::StringList: {
      std::vector<std::string> items;
      if (auto reason = readCsvRecord(value, items)) fail(*reason);
      // The first use on the command line replaces the default; later ones add to it.
      if (!flag.changed) flag.listValue.clear();
      flag.listValue.insert(flag.listValue.end(), items.begin(), items.end());
      // The bound variable gets a copy of the whole accumulated list, not just the new items.
      if (flag.boundList) *flag.boundList = flag.listValue;
      break;
    }
  }
  // Set only after a successful store. The list case above relies on it on the flag's next use.
  flag.changed = true;
}

std::string flagDisplayName(const Flag& flag) {
  // A zero shorthand means none, so only the long form is shown.
  if (flag.shorthand) return std::string("-") + flag.shorthand + ", --" + flag.name;
  return "--" + flag.name;
}

std::string flagTypeName(FlagType type) {
  switch (type) {
    case FlagType::Bool:
      // Empty, so help prints no type word after a boolean flag.
      return "";
    case FlagType::String:
      return "string";
    case FlagType::Int:
      return "int";
    case FlagType::StringList:
      return "strings";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

// Compares the default's text, not a parsed value, so an Int default written as "00" counts as
// non-zero and is shown.
bool defaultIsZero(const Flag& flag) {
  switch (flag.type) {
    case FlagType::Bool:
      return flag.defaultText == "false";
    case FlagType::String:
      return flag.defaultText.empty();
    case FlagType::Int:
      return flag.defaultText == "0";
    case FlagType::StringList:
      return flag.defaultText == "[]";
  }
  return true;
}

}  // namespace skorra::cli
