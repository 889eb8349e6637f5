#pragma once
// printf-style formatting into a std::string in which "%s" takes a whole text: a platform's name
// holding a NUL character prints in full, where C's printf would stop at it.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace skorra {

namespace format_detail {

// One argument as the formatter sees it.
struct Arg {
  enum class Kind { Text, Signed, Unsigned, Floating };
  Kind kind;
  std::string_view text;
  long long i = 0;
  unsigned long long u = 0;
  double d = 0;
};

template <typename T>
Arg toArg(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return {Arg::Kind::Text, std::string_view(value)};
  } else if constexpr (std::is_floating_point_v<T>) {
    return {Arg::Kind::Floating, {}, 0, 0, static_cast<double>(value)};
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return {Arg::Kind::Signed, {}, static_cast<long long>(value)};
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return {Arg::Kind::Unsigned, {}, 0, static_cast<unsigned long long>(value)};
  } else {
    static_assert(sizeof(T) == 0, "strf: unsupported argument type");
  }
}

std::string format(std::string_view spec, const Arg* args, size_t count);

}  // namespace format_detail

// Conversions: %s (a text, or any argument in its default form), %d %i %u %x %X %o (integers),
// %f %e %g (numbers), %c (a character code), %%; with printf's flags, width and precision. Length
// modifiers (l, ll, z, h) are accepted and ignored: the argument's own type decides. Widths count
// code points for texts. A conversion that does not fit its argument, or a missing argument, is a
// programming error and throws std::logic_error.
template <typename... Args>
std::string strf(std::string_view format, const Args&... args) {
  const format_detail::Arg list[] = {format_detail::toArg(args)..., format_detail::Arg{}};
  return format_detail::format(format, list, sizeof...(Args));
}

}  // namespace skorra
