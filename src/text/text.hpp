#pragma once
// Text helpers shared by every layer: double-quoted quoting with
// backslash escapes, Unicode-aware trimming and case-insensitive comparison.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skorra {

// The value in double quotes with backslash escapes: a backslash before '"' and '\\', the usual
// escapes for control characters, \x for bytes that are not valid UTF-8, \u or \U for other
// unprintable characters; printable characters, non-ASCII ones included, stand as they are.
std::string quote(std::string_view s);

// Whether c is white space (the ASCII blanks and the other Unicode white-space characters).
bool isSpace(char32_t c);

// Removes leading and trailing white space (ASCII and Unicode white space).
std::string trimSpace(std::string_view s);

// Whether a and b are equal under Unicode simple case folding.
bool equalFold(std::string_view a, std::string_view b);

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i. An invalid byte
// yields U+FFFD and advances by one.
char32_t decodeUtf8(std::string_view s, size_t& i);
void appendUtf8(std::string& out, char32_t cp);
bool validUtf8(std::string_view s);
// The value of a hexadecimal digit (either case), or -1 for any other character.
int hexDigitValue(char c);
// Number of code points, counting each invalid byte as one.
size_t runeCount(std::string_view s);

std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::string toLower(std::string_view ascii);
// Every letter in upper case by the Unicode simple case mapping, code point by code point; a byte
// that is not valid UTF-8 becomes U+FFFD.
std::string toUpper(std::string_view s);

}  // namespace skorra
