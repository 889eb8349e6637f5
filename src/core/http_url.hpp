#pragma once
// Whether a text is a web address the client may use: an http or https URL with a host. HTTP
// libraries and desktop openers repair or reinterpret anything else ("localhost:8080" read as a
// scheme, "http:/host" given the missing slash, "file:" handed to a local program), so the
// client decides before either sees the text.

#include <optional>
#include <string>
#include <string_view>

namespace skorra {

// Nothing for "http://host..." or "https://host..." (scheme in any letter case, a non-empty host
// after any user information and before any port); otherwise why not: "missing scheme",
// "unsupported scheme \"ftp\"" or "missing host". The rest of the URL is not checked.
std::optional<std::string> httpUrlFault(std::string_view url);

// Throws Error("parse \"URL\": <why>") unless the request URL passes httpUrlFault: such a
// request cannot be created, and nothing is sent.
void checkRequestUrl(std::string_view url);

}  // namespace skorra
