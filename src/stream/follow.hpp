#pragma once
// Following one deployment's log until the deployment ends.

#include <string>
#include <tuple>

#include "core/client.hpp"
#include "json/record.hpp"

namespace skorra {

// The payload of a "log" event on a deployment's stream.
struct LogEvent {
  std::string stream;
  std::string line;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("stream", &LogEvent::stream),
                           json::field("line", &LogEvent::line));
  }
};

// The payload of the "end" event that closes a deployment's stream.
struct EndEvent {
  std::string status;
  std::string error;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("status", &EndEvent::status),
                           json::field("error", &EndEvent::error));
  }
};

// Prints the deployment's log lines on standard output as they arrive and, when it went live,
// "✔ Deployment is live" on standard error. Throws "deployment <status>[: <error>]" when it ended
// otherwise, "log stream ended unexpectedly" when the stream closed without a status, and the
// stream's own failures.
void followDeployment(Client& client, const std::string& deploymentId);

}  // namespace skorra
