#pragma once
// Mapping between records and JSON. A record lists its members once, in definition order:
//
//   struct Service {
//     std::string id, name, slug;
//     static constexpr auto jsonFields() {
//       return std::make_tuple(json::field("id", &Service::id), json::field("name",
//       &Service::name),
//                              json::field("slug", &Service::slug));
//     }
//   };
//
// Decoding follows the platform's answers: absent or null members keep their empty values,
// unknown members are ignored whatever valid JSON they hold, and a member of the wrong type is an
// error, as is a number too large for a double anywhere in a member that is read. Encoding prints
// every member in definition order (members declared with omitEmpty are left out when empty).

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/overflow.hpp"
#include "json/types.hpp"
#include "json/writer.hpp"
#include "text/error.hpp"

namespace skorra::json {

template <class T, class M>
struct FieldDef {
  std::string_view name;
  M T::*member;
  bool omitEmpty;
};

template <class T, class M>
constexpr FieldDef<T, M> field(std::string_view name, M T::*member) {
  return {name, member, false};
}

template <class T, class M>
constexpr FieldDef<T, M> omitEmpty(std::string_view name, M T::*member) {
  return {name, member, true};
}

template <class T>
concept Record = requires {
  T::jsonFields();
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<List<T>> : std::true_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<Map<T>> : std::true_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

// ---- encoding ----

template <class T>
void write(Writer& w, const T& v);

template <class T>
bool isEmptyValue(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (IsList<T>::value || IsMap<T>::value) {
    return v.empty();
  } else {
    return false;
  }
}

template <class T>
void writeRecord(Writer& w, const T& v) {
  w.beginObject();
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& def) {
          const auto& member = v.*(def.member);
          if (def.omitEmpty && isEmptyValue(member)) return;
          w.key(def.name);
          write(w, member);
        };
        (one(f), ...);
      },
      T::jsonFields());
  w.endObject();
}

template <class T>
void write(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, const char*>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.integer(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.unsignedInteger(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.number(v);
  } else if constexpr (std::is_same_v<T, Time>) {
    w.string(v.rfc3339());
  } else if constexpr (std::is_same_v<T, Raw>) {
    if (v.text.empty())
      w.null();
    else
      w.raw(compact(v.text));
  } else if constexpr (std::is_same_v<T, Any>) {
    w.any(v);
  } else if constexpr (std::is_same_v<T, Object>) {
    w.any(v.value);
  } else if constexpr (IsOptional<T>::value) {
    if (v)
      write(w, *v);
    else
      w.null();
  } else if constexpr (IsList<T>::value) {
    if constexpr (requires { v.isNull(); }) {
      if (v.isNull()) {
        w.null();
        return;
      }
    }
    w.beginArray();
    for (const auto& e : v) write(w, e);
    w.endArray();
  } else if constexpr (IsMap<T>::value) {
    if constexpr (requires { v.isNull(); }) {
      if (v.isNull()) {
        w.null();
        return;
      }
    }
    w.beginObject();
    for (const auto& [k, e] : v) {
      w.key(k);
      write(w, e);
    }
    w.endObject();
  } else if constexpr (Record<T>) {
    writeRecord(w, v);
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this type");
  }
}

// Indented text (two blanks per level), without a final newline.
template <class T>
std::string encodeIndented(const T& v) {
  Writer w(true);
  write(w, v);
  return w.take();
}

// Compact text, as request bodies are sent.
template <class T>
std::string encodeCompact(const T& v) {
  Writer w(false);
  write(w, v);
  return w.take();
}

// ---- decoding ----

// Arrays and objects nested deeper than this do not decode.
inline constexpr size_t kMaxDepth = 1000;

// Parses text (invalid UTF-8 inside strings becomes U+FFFD, as does a \u escape of a surrogate
// that is not part of a high-low pair); throws Error with the parser's text, or for nesting deeper
// than kMaxDepth. The integer literal -0 decodes as a negative zero double, which integer members
// read as 0. A number literal too large for a double decodes as a marker (see overflow.hpp) that
// read() refuses with the parser's text, so that only what is read of the value fails for it.
Any parse(std::string_view text);
// The text up to the end of the first array or object in text, for a body that may carry more
// after it; the whole text when it does not begin with one that closes (within kMaxDepth).
std::string_view firstValue(std::string_view text);
// Numbers of a free-form value are held as doubles; a marker anywhere in it fails.
void numbersToDoubles(Any& v);
[[noreturn]] void typeError(const Any& got, std::string_view where, std::string_view want);

template <class T>
void read(const Any& j, T& out, std::string_view where);

template <class T>
void readRecord(const Any& j, T& out, std::string_view where) {
  if (!j.is_object()) typeError(j, where, "object");
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& def) {
          auto it = j.find(std::string(def.name));
          if (it != j.end()) read(*it, out.*(def.member), def.name);
        };
        (one(f), ...);
      },
      T::jsonFields());
}

template <class T>
void read(const Any& j, T& out, std::string_view where) {
  if (isOverflow(j)) overflowError(j);
  if constexpr (std::is_same_v<T, Any>) {
    out = j;
    numbersToDoubles(out);
    return;
  } else if constexpr (std::is_same_v<T, Object>) {
    if (!j.is_null() && !j.is_object()) typeError(j, where, "object");
    read(j, out.value, where);
    return;
  } else if constexpr (std::is_same_v<T, Raw>) {
    refuseOverflows(j);
    out.text = j.is_null() ? std::string() : j.dump();
    return;
  } else if constexpr (IsOptional<T>::value) {
    if (j.is_null()) {
      out.reset();
      return;
    }
    typename T::value_type v{};
    read(j, v, where);
    out = std::move(v);
    return;
  } else if constexpr (IsList<T>::value) {
    if (j.is_null()) {
      if constexpr (requires { out.markNull(); })
        out.markNull();
      else
        out.clear();
      return;
    }
    if (!j.is_array()) typeError(j, where, "array");
    out.clear();
    if constexpr (requires { out.markPresent(); }) out.markPresent();
    out.reserve(j.size());
    for (const auto& e : j) {
      typename T::value_type v{};
      read(e, v, where);
      out.push_back(std::move(v));
    }
    return;
  } else if constexpr (IsMap<T>::value) {
    if (j.is_null()) {
      if constexpr (requires { out.markNull(); })
        out.markNull();
      else
        out.clear();
      return;
    }
    if (!j.is_object()) typeError(j, where, "object");
    if constexpr (requires { out.markPresent(); }) out.markPresent();
    for (auto it = j.begin(); it != j.end(); ++it) {
      typename T::mapped_type v{};
      read(it.value(), v, it.key());
      out[it.key()] = std::move(v);
    }
    return;
  } else {
    if (j.is_null()) return;  // null leaves the value as it was
    if constexpr (std::is_same_v<T, std::string>) {
      if (!j.is_string()) typeError(j, where, "string");
      out = j.get_ref<const std::string&>();
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!j.is_boolean()) typeError(j, where, "bool");
      out = j.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
      if (j.is_number_integer() && !j.is_number_unsigned()) {
        auto v = j.get<int64_t>();
        if (std::is_unsigned_v<T> && v < 0) typeError(j, where, "unsigned integer");
        if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 &&
             static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
          typeError(j, where, "integer in range");
        out = static_cast<T>(v);
      } else if (j.is_number_unsigned()) {
        auto v = j.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
          typeError(j, where, "integer in range");
        out = static_cast<T>(v);
      } else if (j.is_number_float() && j.get<double>() == 0 && std::signbit(j.get<double>())) {
        out = 0;  // the literal -0 (see parse)
      } else {
        typeError(j, where, "integer");
      }
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!j.is_number()) typeError(j, where, "number");
      out = j.get<double>();
    } else if constexpr (std::is_same_v<T, Time>) {
      if (!j.is_string()) typeError(j, where, "time");
      out = Time::parse(j.get_ref<const std::string&>());
    } else if constexpr (Record<T>) {
      readRecord(j, out, where);
    } else {
      static_assert(sizeof(T) == 0, "no JSON form for this type");
    }
  }
}

// Decodes JSON text into out. An answer of "null" leaves out unchanged.
template <class T>
void decode(std::string_view text, T& out) {
  Any j = parse(text);
  read(j, out, "");
}

}  // namespace skorra::json
