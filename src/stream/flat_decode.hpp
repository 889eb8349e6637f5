#pragma once
// Decoding the small payloads of a followed stream at the stream's pace. A log event is a flat
// JSON object of texts; building a DOM for each one costs more than everything else a line
// needs. decodeFlat reads such an object where it lies and falls back to json::decode for
// anything outside that shape (numbers, nested values, \u escapes, bytes that are not UTF-8,
// members of other types), so the result, and every failure, is the full decoder's.

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "json/record.hpp"

namespace skorra::stream {

namespace flat {

// One member of the object: its name and its value as written (a text's contents between the
// quotes, still escaped), or null.
struct Member {
  std::string_view name;
  std::string_view value;
  bool escaped = false;
  bool null = false;
};

// Calls onMember for each member of a flat object in order. Returns false, having called
// onMember for some members perhaps, when the text is not in the simple shape.
template <class OnMember>
bool scan(std::string_view s, OnMember&& onMember);

// The value of a text with its simple escapes (\" \\ \/ \b \f \n \r \t) resolved.
void unescape(std::string_view escaped, std::string& out);

bool isSpace(char c);
// Parses the contents of a string from s[i] (just past its opening quote) to its closing quote.
// Returns false for anything the fast path leaves to the full decoder.
bool scanString(std::string_view s, size_t& i, std::string_view& value, bool& escaped);

template <class OnMember>
bool scan(std::string_view s, OnMember&& onMember) {
  size_t i = 0;
  auto skip = [&] {
    while (i < s.size() && isSpace(s[i])) ++i;
  };
  skip();
  if (i >= s.size() || s[i] != '{') return false;
  ++i;
  skip();
  if (i < s.size() && s[i] == '}') {
    ++i;
    skip();
    return i == s.size();
  }
  while (true) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    Member m;
    bool nameEscaped = false;
    if (!scanString(s, i, m.name, nameEscaped) || nameEscaped) return false;
    skip();
    if (i >= s.size() || s[i] != ':') return false;
    ++i;
    skip();
    if (i < s.size() && s[i] == '"') {
      ++i;
      if (!scanString(s, i, m.value, m.escaped)) return false;
    } else if (s.substr(i, 4) == "null") {
      i += 4;
      m.null = true;
    } else {
      return false;
    }
    if (!onMember(m)) return false;
    skip();
    if (i >= s.size()) return false;
    if (s[i] == ',') {
      ++i;
      skip();
      continue;
    }
    if (s[i] != '}') return false;
    ++i;
    skip();
    return i == s.size();
  }
}

}  // namespace flat

// Decodes the JSON text of a record into out, emptied first, as json::decode into an empty record
// would. Throws what json::decode throws.
template <class T>
void decodeFlat(std::string_view text, T& out) {
  // Emptied member by member: texts keep their capacity from one event to the next.
  std::apply(
      [&](const auto&... f) {
        auto reset = [&](const auto& def) {
          auto& member = out.*(def.member);
          using M = std::remove_reference_t<decltype(member)>;
          if constexpr (std::is_same_v<M, std::string>)
            member.clear();
          else
            member = M{};
        };
        (reset(f), ...);
      },
      T::jsonFields());
  bool fast = flat::scan(text, [&](const flat::Member& m) {
    bool known = true;
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& def) {
            if (!known || def.name != m.name) return;
            auto& member = out.*(def.member);
            using M = std::remove_reference_t<decltype(member)>;
            if constexpr (std::is_same_v<M, std::string>) {
              // null leaves the member empty, also after an earlier member of the same name
              if (m.null)
                member.clear();
              else if (m.escaped)
                flat::unescape(m.value, member);
              else
                member.assign(m.value);
            } else if constexpr (std::is_same_v<M, json::Time>) {
              if (m.null) {
                member = json::Time{};
                return;
              }
              std::string plain;
              if (m.escaped) flat::unescape(m.value, plain);
              try {
                member = json::Time::parse(m.escaped ? std::string_view(plain) : m.value);
              } catch (const Error&) {
                known = false;  // the full decoder reports it, in its own order
              }
            } else {
              known = false;  // a member type the fast path does not handle
            }
          };
          (one(f), ...);
        },
        T::jsonFields());
    return known;
  });
  if (fast) return;
  out = T{};
  json::decode(text, out);
}

}  // namespace skorra::stream
