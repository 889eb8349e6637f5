/*
 * Splits a database URL into raw, still-escaped parts and decodes the user, password and path only
 * when they are asked for. parseDbUrl peels the text from the outside in: scheme, fragment, query,
 * path, userinfo, then host and port. It rejects broken escapes in the fragment, path, userinfo
 * and unbracketed host. str() joins the raw parts back together, so escapes survive a round trip
 * unchanged.
 */
#include "remote/db_url.hpp"

#include "text/text.hpp"

namespace skorra::remote {
namespace {

// Percent-decodes; nothing when an escape is broken.
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A '%' too close to the end gets -1; for example, "%4" at the end fails, while "%41" yields
    // 65 and skips the two digits.
    int hi = i + 1 < s.size() ? hexDigitValue(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? hexDigitValue(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

bool schemeChar(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool digitsOnly(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string DbUrl::user() const {
  // Falls back to the raw text when an escape is broken, so these accessors never fail.
  return unescape(rawUser).value_or(rawUser);
}
std::string DbUrl::password() const {
  return unescape(rawPassword).value_or(rawPassword);
}
std::string DbUrl::path() const {
  return unescape(rawPath).value_or(rawPath);
}

std::string DbUrl::str() const {
  std::string out = scheme + "://";
  if (hasUser) {
    out += rawUser;
    if (hasPassword) out += ":" + rawPassword;
    out += "@";
  }
  out += host;
  if (!port.empty()) out += ":" + port;
  out += rawPath;
  if (hasQuery) out += "?" + rawQuery;
  // An empty fragment ("#" alone) is dropped, while an empty query ("?" alone) is kept because
  // hasQuery alone decides.
  if (hasFragment && !rawFragment.empty()) out += "#" + rawFragment;
  return out;
}

std::optional<DbUrl> parseDbUrl(std::string_view text) {
  // Only raw control bytes are refused here; an escaped "%00" passes and appears once the part is
  // decoded.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;

  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; ++i)
    if (!schemeChar(text[i], i == 0)) return std::nullopt;
  DbUrl u;
  u.scheme = toLower(text.substr(0, colon));

  std::string_view rest = text.substr(colon + 1);
  if (!startsWith(rest, "//")) return std::nullopt;
  rest.remove_prefix(2);

  // The fragment is cut first and the query next, so a '?' or '/' after '#' stays in the fragment
  // and a '/' after '?' stays in the query.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.hasFragment = true;
    u.rawFragment = std::string(rest.substr(hash + 1));
    if (!unescape(u.rawFragment)) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.hasQuery = true;
    u.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  u.rawPath = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
  if (!unescape(u.rawPath)) return std::nullopt;

  // The last '@' ends the userinfo and the first ':' inside it ends the user, so "u:p@ss:x@h"
  // gives user "u", password "p@ss:x" and host "h".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    authority = authority.substr(at + 1);
    u.hasUser = true;
    if (size_t c = info.find(':'); c != std::string_view::npos) {
      u.rawUser = std::string(info.substr(0, c));
      u.hasPassword = true;
      u.rawPassword = std::string(info.substr(c + 1));
    } else {
      u.rawUser = std::string(info);
    }
    if (!unescape(u.rawUser) || !unescape(u.rawPassword)) return std::nullopt;
  }

  std::string_view portPart;
  bool portGiven = false;
  // A bracketed host is kept with its brackets and is not unescaped; only ":port" may follow the
  // ']'.
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    u.host = std::string(authority.substr(0, close + 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portGiven = true;
      portPart = after.substr(1);
    }
  } else {
    // For "h:" the port is given but empty; digitsOnly("") is true, so it parses as if no port
    // were written.
    size_t c = authority.rfind(':');
    if (c != std::string_view::npos) {
      portGiven = true;
      portPart = authority.substr(c + 1);
      authority = authority.substr(0, c);
    }
    u.host = std::string(authority);
    if (!unescape(u.host)) return std::nullopt;
  }
  if (portGiven && !digitsOnly(portPart)) return std::nullopt;
  u.port = std::string(portPart);
  return u;
}

}  // namespace skorra::remote
