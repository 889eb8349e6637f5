#pragma once
// The JSON output encoder: two-space indentation (or compact for request bodies), HTML-safe
// escaping, invalid UTF-8 as U+FFFD, shortest round-trip doubles.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/types.hpp"

namespace skorra::json {

class Writer {
 public:
  explicit Writer(bool indent) : indent_(indent) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  void string(std::string_view s);
  void integer(int64_t v);
  void unsignedInteger(uint64_t v);
  void number(double v);
  void boolean(bool v);
  void null();
  // A value already encoded as compact JSON text.
  void raw(std::string_view compactJson);
  // A free-form value.
  void any(const Any& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void beforeValue();
  void newline();

  std::string out_;
  bool indent_;
  // One entry per open container: whether it has no member yet.
  std::vector<bool> empty_;
  bool afterKey_ = false;
};

// Appends s as a quoted JSON string with the escaping rules above.
void appendQuoted(std::string& out, std::string_view s);
// Shortest text that reads back to v; exponent form below 1e-6 and from 1e21 on.
std::string formatDouble(double v);
// Removes white space between tokens of valid JSON text and escapes "<", ">", "&", U+2028 and
// U+2029 inside strings as the encoder does; member order, number literals and existing escapes
// are kept.
std::string compact(std::string_view text);

}  // namespace skorra::json
