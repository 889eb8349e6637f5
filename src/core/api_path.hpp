#pragma once
// Request paths and queries are built from escaped values, never concatenated from raw input:
// an identifier such as "../../projects/P" must not turn one request into another.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skorra {

// One path segment: RFC 3986 unreserved characters stay, everything else is percent-encoded;
// "." and ".." as a whole segment are encoded too. Plain identifiers are unchanged.
std::string seg(std::string_view value);

// "/v1/services/<service>/instances/<environment>": a service in one environment.
std::string instancePath(std::string_view serviceId, std::string_view environmentId);

// Form encoding of one query value (blank as "+").
std::string formEncode(std::string_view value);

// A query string that keeps the order members were added in.
class Query {
 public:
  Query& add(std::string_view key, std::string_view value);
  bool empty() const { return pairs_.empty(); }
  // "" when empty, else "?k=v&k2=v2".
  std::string str() const;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace skorra
