#pragma once
// Value types with the null/empty distinctions that the JSON forms need.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace skorra::json {

// A list that remembers whether it was absent or null (prints null) or present (prints [] when
// empty). A list filled in code is present once it holds an element or after markPresent().
template <class T>
class List : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  List(std::vector<T> v) : std::vector<T>(std::move(v)), present_(true) {}
  bool isNull() const { return !present_ && this->empty(); }
  void markPresent() { present_ = true; }
  void markNull() {
    this->clear();
    present_ = false;
  }

 private:
  bool present_ = false;
};

// A map from text, with the same null/present distinction as List. Keys print sorted by bytes.
template <class V>
class Map : public std::map<std::string, V> {
 public:
  using std::map<std::string, V>::map;
  bool isNull() const { return !present_ && this->empty(); }
  void markPresent() { present_ = true; }
  void markNull() {
    this->clear();
    present_ = false;
  }

 private:
  bool present_ = false;
};

// A point in time as the platform sent it: the instant plus the offset it was written with.
// The default value is the zero time (January 1 of year 1, UTC).
struct Time {
  int64_t unixSeconds = kZeroUnix;
  int32_t nanos = 0;
  int32_t offsetSeconds = 0;  // east of UTC

  static constexpr int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z

  bool isZero() const { return unixSeconds == kZeroUnix && nanos == 0; }
  // Parses RFC 3339 ("2026-01-02T15:04:05.123+02:00"); throws skorra::Error when malformed.
  static Time parse(std::string_view text);
  // RFC 3339 with only the fractional digits needed and the original offset ("Z" for zero).
  std::string rfc3339() const;
  // strftime-style formatting in the process's local time zone (e.g. "%b %d %H:%M").
  std::string local(const char* format) const;
  // strftime-style formatting in the offset the time was written with.
  std::string inOwnOffset(const char* format) const;
  bool operator==(const Time&) const = default;
};

// A JSON value passed on unread: its text is kept and sent compacted (white space between tokens
// removed; member order, number literals and string escapes kept).
struct Raw {
  std::string text;  // empty: absent (prints null)
};

// A free-form value: objects print with keys sorted by bytes, numbers decoded from answers are
// held as doubles.
using Any = nlohmann::json;

// A free-form value that must be an object (or null, which prints null): an answer of another
// kind does not decode.
struct Object {
  Any value;
};

}  // namespace skorra::json
