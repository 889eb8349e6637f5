#pragma once
// Database connection URLs ("postgres://user:secret@host:5432/db?sslmode=require"): parsed into
// their parts and written back in the standard form of RFC 3986.

#include <optional>
#include <string>
#include <string_view>

namespace skorra::remote {

struct DbUrl {
  std::string scheme;  // lower case
  // User information as written (escaped); present even when empty ("postgres://@host").
  bool hasUser = false;
  std::string rawUser;
  bool hasPassword = false;
  std::string rawPassword;
  std::string host;  // as written, with brackets for an address literal
  std::string port;  // digits; empty when none was given
  std::string rawPath;
  bool hasQuery = false;
  std::string rawQuery;
  bool hasFragment = false;
  std::string rawFragment;

  // Decoded values.
  std::string user() const;
  std::string password() const;
  std::string path() const;

  // scheme "://" [userinfo "@"] host [":" port] path ["?" query] ["#" fragment]
  std::string str() const;
};

// Nothing when the text is not a URL with an authority: no scheme, no "//", a control character,
// a broken percent escape, or a port that is not digits.
std::optional<DbUrl> parseDbUrl(std::string_view text);

}  // namespace skorra::remote
