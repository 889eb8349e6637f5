#pragma once
// The one piece of local state: API address, sign-in token and directory links, kept in a small
// JSON file per user.

#include <functional>
#include <string>
#include <tuple>

#include "json/record.hpp"

namespace skorra {

// Built-in API address: the platform emulator or a local platform on this machine.
inline constexpr const char* kDefaultApiUrl = "http://localhost:8080";

struct Link {
  std::string projectId;
  std::string projectName;
  std::string environmentId;
  std::string environment;
  std::string serviceId;
  std::string service;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("project_id", &Link::projectId),
                           json::field("project_name", &Link::projectName),
                           json::field("environment_id", &Link::environmentId),
                           json::field("environment", &Link::environment),
                           json::omitEmpty("service_id", &Link::serviceId),
                           json::omitEmpty("service", &Link::service));
  }
};

// A link together with the directory it is stored under.
struct FoundLink {
  Link link;
  std::string dir;
};

struct Config {
  std::string apiUrl = kDefaultApiUrl;
  std::string token;
  json::Map<Link> links;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("api_url", &Config::apiUrl),
                           json::field("token", &Config::token),
                           json::field("links", &Config::links));
  }

  // Writes the whole record through a temporary file renamed over the file, under the lock. A
  // command that changes part of the file uses updateConfig instead, so that what other
  // commands saved meanwhile is kept.
  void save() const;
  // The link of the working directory or of its nearest linked ancestor (a copy).
  FoundLink link() const;
};

// "SKORRA_CONFIG", or config.json in the "skorra" folder of the user's configuration directory:
// "$XDG_CONFIG_HOME", else "$HOME/.config", where a relative value counts as unset.
std::string configPath();
// The file that saves write: configPath() with symbolic links in its last component followed to
// the file they name (which need not exist yet), so that a link stays a link.
std::string configTarget();
// The configuration in effect: defaults, then the file, then "SKORRA_API_URL". Never creates
// the file. A path that names anything but a regular file fails at once.
Config loadConfig();
// Reads the file afresh, applies `change` and saves the result, all under the lock file beside
// the file ("<target>.lock"), which concurrent saving commands wait for (at most 10 seconds).
// Returns the record saved.
Config updateConfig(const std::function<void(Config&)>& change);
// The working directory as a key for a new link. Fails when the path is not valid UTF-8: the
// file could only hold it altered, under a key that no lookup from the directory finds again.
std::string directoryToLink();
// The file's exact text for a record (two-space indent, links sorted, no final newline).
std::string encodeConfig(const Config& config);
// The working directory as the operating system reports it.
std::string workingDirectory();

}  // namespace skorra
