#pragma once
// The records of a service's public domains.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "json/record.hpp"

namespace skorra::commands {

// A DNS record that a custom domain needs at the user's DNS provider.
struct DNSRecord {
  std::string type;
  std::string name;
  std::string value;
  std::string purpose;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("type", &DNSRecord::type), json::field("name", &DNSRecord::name),
        json::field("value", &DNSRecord::value), json::field("purpose", &DNSRecord::purpose));
  }
};

// One public domain of a service instance.
struct Domain {
  std::string id;
  std::string domain;
  std::string kind;
  std::string status;
  std::optional<int64_t> targetPort;  // none: the service's PORT
  std::string lastError;
  json::List<DNSRecord> dnsRecords;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &Domain::id), json::field("domain", &Domain::domain),
                           json::field("kind", &Domain::kind),
                           json::field("status", &Domain::status),
                           json::field("target_port", &Domain::targetPort),
                           json::field("last_error", &Domain::lastError),
                           json::field("dns_records", &Domain::dnsRecords));
  }
};

// The DNS records a domain still needs, with a hint on checking them at once; nothing when it
// needs none.
void printDNS(const Domain& domain);

}  // namespace skorra::commands
