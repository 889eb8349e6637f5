/*
 * Expands a printf-style format one conversion at a time: readSpec parses flags, width, precision
 * and the conversion letter, and appendArg renders the matching Arg. Text conversions and %c are
 * padded here by code points, while numeric ones rebuild a C pattern with an ll length or none and
 * go through snprintf. Any mismatch between the format and its arguments throws std::logic_error.
 */
#include "text/format.hpp"

#include <cstdio>
#include <stdexcept>

#include "text/text.hpp"

namespace skorra::format_detail {
namespace {

struct Spec {
  std::string flags;
  // Width and precision stay -1 when the format gives none.
  int width = -1;
  int precision = -1;
  char conversion = 0;
};

// Reads one conversion after its '%'; i is left after the conversion character.
Spec readSpec(std::string_view f, size_t& i) {
  Spec spec;
  // A leading '0' is taken as a flag, so "%05d" yields flags "0" and width 5. A '*' is not parsed
  // as a width and ends up as the conversion letter, which appendArg rejects.
  while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos)
    spec.flags += f[i++];
  auto number = [&]() {
    int n = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') n = n * 10 + (f[i++] - '0');
    return n;
  };
  if (i < f.size() && f[i] >= '0' && f[i] <= '9') spec.width = number();
  if (i < f.size() && f[i] == '.') {
    ++i;
    spec.precision = number();
  }
  while (i < f.size() && std::string_view("hlLqjzt").find(f[i]) != std::string_view::npos) ++i;
  if (i >= f.size()) throw std::logic_error("strf: incomplete conversion");
  spec.conversion = f[i++];
  return spec;
}

std::string cFormat(const Spec& spec, const char* length, auto value) {
  std::string pattern = "%" + spec.flags;
  if (spec.width >= 0) pattern += std::to_string(spec.width);
  if (spec.precision >= 0) pattern += "." + std::to_string(spec.precision);
  pattern += length;
  pattern += spec.conversion;
  // The first call only measures; the second writes, with size()+1 letting snprintf put its
  // terminating NUL into the string's own terminator slot.
  int n = std::snprintf(nullptr, 0, pattern.c_str(), value);
  if (n < 0) throw std::logic_error("strf: bad conversion");
  std::string out(static_cast<size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, pattern.c_str(), value);
  return out;
}

void appendText(std::string& out, const Spec& spec, std::string_view text) {
  // Precision cuts bytes, but width counts code points: "%-4s" of "é" (two bytes, one code point)
  // puts three spaces after it.
  if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < text.size())
    text = text.substr(0, static_cast<size_t>(spec.precision));
  size_t shown = runeCount(text);
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > shown
                   ? static_cast<size_t>(spec.width) - shown
                   : 0;
  bool left = spec.flags.find('-') != std::string::npos;
  if (!left) out.append(pad, ' ');
  out.append(text);
  if (left) out.append(pad, ' ');
}

void appendArg(std::string& out, const Spec& spec, const Arg& arg) {
  switch (spec.conversion) {
    case 's':
      if (arg.kind == Arg::Kind::Text) return appendText(out, spec, arg.text);
      if (arg.kind == Arg::Kind::Signed) return appendText(out, spec, std::to_string(arg.i));
      if (arg.kind == Arg::Kind::Unsigned) return appendText(out, spec, std::to_string(arg.u));
      break;
    case 'd':
    case 'i':
      // Signed and unsigned values both reach snprintf through an ll length, whatever length
      // modifier the format had.
      if (arg.kind == Arg::Kind::Signed) return out.append(cFormat(spec, "ll", arg.i)), void();
      if (arg.kind == Arg::Kind::Unsigned) return out.append(cFormat(spec, "ll", arg.u)), void();
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (arg.kind == Arg::Kind::Unsigned) return out.append(cFormat(spec, "ll", arg.u)), void();
      if (arg.kind == Arg::Kind::Signed) return out.append(cFormat(spec, "ll", arg.i)), void();
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      if (arg.kind == Arg::Kind::Floating) return out.append(cFormat(spec, "", arg.d)), void();
      break;
    case 'c':
      if (arg.kind == Arg::Kind::Signed || arg.kind == Arg::Kind::Unsigned) {
        Spec text = spec;
        // Dropping the precision keeps it from cutting the one-character text to nothing, so
        // "%.0c" still prints the character.
        text.precision = -1;
        std::string c(1, static_cast<char>(arg.kind == Arg::Kind::Signed ? arg.i : arg.u));
        return appendText(out, text, c);
      }
      break;
  }
  throw std::logic_error(std::string("strf: %") + spec.conversion + " does not fit its argument");
}

}  // namespace

std::string format(std::string_view f, const Arg* args, size_t count) {
  std::string out;
  // Reserves a guess of sixteen bytes per argument beyond the format's own length.
  out.reserve(f.size() + 16 * count);
  size_t next = 0;
  for (size_t i = 0; i < f.size();) {
    size_t percent = f.find('%', i);
    out.append(f.substr(i, percent == std::string_view::npos ? f.npos : percent - i));
    if (percent == std::string_view::npos) break;
    i = percent + 1;
    if (i < f.size() && f[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    Spec spec = readSpec(f, i);
    // An incomplete conversion at the end throws from readSpec before the argument count is
    // checked.
    if (next >= count) throw std::logic_error("strf: missing argument");
    appendArg(out, spec, args[next++]);
  }
  if (next != count) throw std::logic_error("strf: extra argument");
  return out;
}

}  // namespace skorra::format_detail
