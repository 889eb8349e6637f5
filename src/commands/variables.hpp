#pragma once
// The variable records that several command families share, and the read of the environment
// that one service receives.

#include <optional>
#include <string>
#include <tuple>

#include "core/client.hpp"
#include "json/record.hpp"

namespace skorra::commands {

// One variable as the platform lists it; a sealed (write-only) variable has no value.
struct Variable {
  std::string name;
  std::optional<std::string> value;
  bool sealed = false;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &Variable::name),
                           json::field("value", &Variable::value),
                           json::field("sealed", &Variable::sealed));
  }
};

// A reference that the platform failed to resolve.
struct Warning {
  std::string variable;
  std::string reference;
  std::string message;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("variable", &Warning::variable),
                           json::field("reference", &Warning::reference),
                           json::field("message", &Warning::message));
  }
};

// The environment that one service receives: name to value, no value for a sealed variable.
struct ResolvedResp {
  json::Map<std::optional<std::string>> variables;
  json::List<Warning> warnings;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("variables", &ResolvedResp::variables),
                           json::field("warnings", &ResolvedResp::warnings));
  }
};

// The resolved variables of a service in an environment (serviceId not empty). Request failures
// pass through unchanged.
ResolvedResp fetchResolved(Client& client, const std::string& environmentId,
                           const std::string& serviceId);

// "warning: <variable>: <message> (<reference>)" on standard error, one line per warning.
void printWarnings(const json::List<Warning>& warnings);

}  // namespace skorra::commands
