/*
 * Percent-encodes values for request paths and query strings. seg and formEncode leave the same
 * set of characters as they are and write every other byte as uppercase hex, and Query joins
 * encoded pairs in the order they were added.
 */
#include "core/api_path.hpp"

namespace skorra {
namespace {

const char* kHex = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void percent(std::string& out, unsigned char c) {
  // The high nibble comes first: '/' (0x2F) becomes "%2F".
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

}  // namespace

std::string seg(std::string_view value) {
  // Dots are unreserved, so without this case ".." would pass unchanged; encoded as a whole it
  // becomes "%2E%2E".
  if (value == "." || value == "..") {
    std::string out;
    for (char c : value) percent(out, static_cast<unsigned char>(c));
    return out;
  }
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (unreserved(c))
      out += ch;
    else
      percent(out, c);
  }
  return out;
}

// Differs from seg only for a space, which becomes '+': "a b" gives "a+b", while a literal '+' is
// encoded as "%2B".
std::string formEncode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (unreserved(c))
      out += ch;
    else if (c == ' ')
      out += '+';
    else
      percent(out, c);
  }
  return out;
}

Query& Query::add(std::string_view key, std::string_view value) {
  pairs_.emplace_back(std::string(key), std::string(value));
  return *this;
}

std::string Query::str() const {
  std::string out;
  for (const auto& [k, v] : pairs_) {
    // The first pair opens with '?' and each later one with '&'.
    out += out.empty() ? '?' : '&';
    out += formEncode(k);
    out += '=';
    out += formEncode(v);
  }
  return out;
}

std::string instancePath(std::string_view serviceId, std::string_view environmentId) {
  return "/v1/services/" + seg(serviceId) + "/instances/" + seg(environmentId);
}

}  // namespace skorra
