/*
 * Plain records for workspaces, environments, services and projects. Each one lists its JSON
 * fields through jsonFields(), which pairs a key with a member pointer. Keys are snake_case where
 * the members are camelCase: workspaceId is read and written as "workspace_id". A Project carries
 * its environments and services inside it.
 */
#pragma once
// The platform's basic records, shared by every command family.

#include <string>
#include <tuple>

#include "json/record.hpp"

namespace skorra {

struct Workspace {
  std::string id;
  std::string name;
  std::string slug;
  std::string role;
  // A static constexpr tuple, so the key list is fixed at compile time and holds no state. Keeping
  // the member order when adding a field is the easiest way to keep the JSON shape easy to
  // compare.
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &Workspace::id), json::field("name", &Workspace::name),
                           json::field("slug", &Workspace::slug),
                           json::field("role", &Workspace::role));
  }
};

struct Environment {
  std::string id;
  std::string name;
  std::string kind;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &Environment::id),
                           json::field("name", &Environment::name),
                           json::field("kind", &Environment::kind));
  }
};

struct Service {
  std::string id;
  std::string name;
  std::string slug;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &Service::id), json::field("name", &Service::name),
                           json::field("slug", &Service::slug));
  }
};

struct Project {
  std::string id;
  std::string workspaceId;
  std::string name;
  std::string description;
  std::string baseEnvironmentId;
  // These lists arrive with the project itself, so one GET of a project is enough for findEnv and
  // findService to resolve any environment or service name.
  json::List<Environment> environments;
  json::List<Service> services;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("id", &Project::id), json::field("workspace_id", &Project::workspaceId),
        json::field("name", &Project::name), json::field("description", &Project::description),
        json::field("base_environment_id", &Project::baseEnvironmentId),
        json::field("environments", &Project::environments),
        json::field("services", &Project::services));
  }
};

}  // namespace skorra
