#include "remote/db_client.hpp"

#include <algorithm>
#include <cstdint>

#include "text/error.hpp"
#include "text/format.hpp"

namespace skorra::remote {
namespace {

const char* const kVariableNames[] = {"DATABASE_URL", "MYSQL_URL", "REDIS_URL", "MONGO_URL"};

std::optional<std::string> kindOfScheme(const std::string& scheme) {
  if (scheme == "postgres" || scheme == "postgresql") return "postgres";
  if (scheme == "mysql") return "mysql";
  if (scheme == "redis" || scheme == "rediss") return "redis";
  if (scheme == "mongodb") return "mongo";
  return std::nullopt;
}

}  // namespace

const std::map<std::string, int>& defaultPorts() {
  static const std::map<std::string, int> ports{
      {"postgres", 5432}, {"mysql", 3306}, {"redis", 6379}, {"mongo", 27017}};
  return ports;
}

int64_t DbClient::remotePort() const {
  if (!url.port.empty()) {
    // Digits only (the parser saw to it). The platform is asked for exactly what the URL says,
    // however absurd; only a value past the 64-bit range stops at its largest number.
    int64_t value = 0;
    for (char c : url.port) {
      int digit = c - '0';
      if (value > (INT64_MAX - digit) / 10) return INT64_MAX;
      value = value * 10 + digit;
    }
    return value;
  }
  auto it = defaultPorts().find(kind);
  return it == defaultPorts().end() ? 0 : it->second;
}

ClientCommand DbClient::clientCommand(int localPort) const {
  DbUrl local = url;
  local.host = "127.0.0.1";
  local.port = std::to_string(localPort);
  std::string user = url.hasUser ? url.user() : "";
  std::string password = url.hasPassword ? url.password() : "";
  std::string port = std::to_string(localPort);

  ClientCommand c;
  if (kind == "mongo") {
    c.program = "mongosh";
    c.args = {local.str()};
  } else if (kind == "mysql") {
    c.program = "mysql";
    c.args = {"-h", "127.0.0.1", "-P", port, "-u", user};
    std::string path = url.path();
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    // A database name that looks like an option would be read as one ("--init-command=..."):
    // such a name goes in the option's own form, which mysql never reads as anything else.
    if (!path.empty()) c.args.push_back(path.front() == '-' ? "--database=" + path : path);
    if (!password.empty()) c.env.push_back("MYSQL_PWD=" + password);
  } else if (kind == "redis") {
    c.program = "redis-cli";
    c.args = {"-h", "127.0.0.1", "-p", port};
    if (!user.empty() && !password.empty()) {
      c.args.push_back("--user");
      c.args.push_back(user);
    }
    if (!password.empty()) c.env.push_back("REDISCLI_AUTH=" + password);
  } else if (kind == "postgres") {
    c.program = "psql";
    // The password travels in the environment only, never on the command line.
    if (!user.empty()) {
      local.hasPassword = false;
      local.rawPassword.clear();
    } else if (local.hasPassword) {
      local.hasUser = local.hasPassword = false;
      local.rawUser.clear();
      local.rawPassword.clear();
    }
    c.args = {local.str()};
    if (!password.empty()) c.env.push_back("PGPASSWORD=" + password);
  } else {
    throw Error("unsupported database");
  }
  // Decoded parts ("%00" in a password) would reach the program cut at the NUL byte.
  auto holdsNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (std::any_of(c.args.begin(), c.args.end(), holdsNul) ||
      std::any_of(c.env.begin(), c.env.end(), holdsNul))
    throw Error(
        strf("%s holds a NUL byte (%%00), which cannot be passed to %s", variable, c.program));
  return c;
}

DbClient detectDatabase(const std::map<std::string, std::optional<std::string>>& variables) {
  for (const char* name : kVariableNames) {
    auto it = variables.find(name);
    if (it == variables.end() || !it->second || it->second->empty()) continue;
    auto url = parseDbUrl(*it->second);
    if (!url) continue;
    auto kind = kindOfScheme(url->scheme);
    if (!kind) continue;
    return DbClient{*kind, std::move(*url), name};
  }
  throw Error("this service has no DATABASE_URL, MYSQL_URL, REDIS_URL or MONGO_URL variable");
}

}  // namespace skorra::remote
