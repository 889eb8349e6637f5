#pragma once
// The one piece of local state: API address, sign-in token and directory links, kept in a small
// JSON file per user.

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

  // Writes the whole record through a temporary file renamed over the file.
  void save() const;
  // The link of the working directory or of its nearest linked ancestor (a copy).
  FoundLink link() const;
};

// "SKORRA_CONFIG", or config.json in the "skorra" folder of the user's configuration directory:
// "$XDG_CONFIG_HOME", else "$HOME/.config", where a relative value counts as unset.
std::string configPath();
// The configuration in effect: defaults, then the file, then "SKORRA_API_URL". Never creates
// the file.
Config loadConfig();
// The file's exact text for a record (two-space indent, links sorted, no final newline).
std::string encodeConfig(const Config& config);
// The working directory as the operating system reports it.
std::string workingDirectory();

}  // namespace skorra
