#pragma once
// Number literals too large for a double (1e400). The parser refuses the whole text for one, yet
// a record ignores every member it does not name, whatever valid JSON it holds: such a number is
// kept in the value as a marker instead, and fails only where something reads it.

#include <string_view>

#include "json/types.hpp"

namespace skorra::json {

// Parses text that the parser refused for a number out of range, each such number held as a
// marker. Throws the parser's exceptions for anything else wrong with the text.
Any parseMarkingOverflows(std::string_view text);

// A marker holds the literal as written; no JSON text parses into this kind of value.
inline bool isOverflow(const Any& v) {
  return v.is_binary();
}

// The parser's own failure for the literal that the marker holds.
[[noreturn]] void overflowError(const Any& marker);

// Throws overflowError for a marker anywhere in v.
void refuseOverflows(const Any& v);

}  // namespace skorra::json
