#pragma once
// Database shells: which database a service's variables point at, and how the matching local
// client program is started against a tunnel on the loopback address.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "remote/db_url.hpp"

namespace skorra::remote {

// The default port of each database kind ("postgres", "mysql", "redis", "mongo").
const std::map<std::string, int>& defaultPorts();

// A local program with its arguments and the environment entries ("NAME=value") it gets on top
// of the client's own.
struct ClientCommand {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;
};

struct DbClient {
  std::string kind;
  DbUrl url;
  std::string variable;  // the variable that held the URL

  // The database's port inside the service: the URL's, else the kind's default.
  int64_t remotePort() const;

  // The program for this kind pointed at 127.0.0.1 and `localPort`, the credentials of the URL
  // passed in the environment (mongosh alone takes them inside its URL). Throws skorra::Error
  // "unsupported database" for an unknown kind, and one naming the variable when a decoded part
  // holds a NUL byte, which no argument or environment entry can carry.
  ClientCommand clientCommand(int localPort) const;
};

// The first of "DATABASE_URL", "MYSQL_URL", "REDIS_URL" and "MONGO_URL" that holds a URL of a
// known scheme; the scheme, not the name, decides the kind. Missing, sealed (no value), empty and
// unparsable values and unknown schemes are skipped. Throws skorra::Error when none is usable.
DbClient detectDatabase(const std::map<std::string, std::optional<std::string>>& variables);

}  // namespace skorra::remote
