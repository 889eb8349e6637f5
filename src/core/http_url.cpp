/*
 * Decides whether a text is an http or https URL with a host, without other parsing. httpUrlFault
 * scans the scheme, requires "//", cuts the authority at the first "/", "?" or "#", drops user
 * information and any port, and reports the first fault; checkRequestUrl turns a fault into an
 * Error.
 */
#include "core/http_url.hpp"

#include "text/error.hpp"
#include "text/text.hpp"

namespace skorra {
namespace {

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSchemeChar(char c) {
  return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<std::string> httpUrlFault(std::string_view url) {
  // A scheme is a letter followed by letters, digits, "+", "-" or ".", then ":".
  size_t colon = 0;
  while (colon < url.size() && isSchemeChar(url[colon])) ++colon;
  // "localhost:8080" passes this test with scheme "localhost" and is then refused as unsupported.
  if (colon == 0 || colon == url.size() || url[colon] != ':' || !isAlpha(url[0]))
    return std::string("missing scheme");
  std::string_view scheme = url.substr(0, colon);
  std::string lower = toLower(scheme);
  if (lower != "http" && lower != "https") return "unsupported scheme " + quote(scheme);

  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return std::string("missing host");
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (authority.starts_with("[")) {
    size_t close = authority.find(']');
    // "[::1]:8080" gives host "::1"; an unclosed bracket leaves the host empty.
    host = close == std::string_view::npos ? std::string_view() : authority.substr(1, close - 1);
  } else if (size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
    host = authority.substr(0, portColon);
  }
  if (host.empty()) return std::string("missing host");
  return std::nullopt;
}

void checkRequestUrl(std::string_view url) {
  if (auto why = httpUrlFault(url)) throw Error("parse " + quote(url) + ": " + *why);
}

}  // namespace skorra
