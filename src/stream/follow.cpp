#include "stream/follow.hpp"

#include <cstdio>

#include "core/api_path.hpp"
#include "stream/flat_decode.hpp"
#include "stream/output_batch.hpp"
#include "stream/sse.hpp"
#include "text/error.hpp"

namespace skorra {

void followDeployment(Client& client, const std::string& deploymentId) {
  EndEvent end;
  LogEvent ev;  // reused: its text keeps its capacity from line to line
  stream::OutputBatch out;
  auto onEvent = [&](std::string_view kind, std::string_view data) {
    if (kind == "log") {
      try {
        stream::decodeFlat(data, ev);
      } catch (const Error&) {
        return true;  // a line that does not decode is skipped
      }
      out.line(ev.line);
      return true;
    }
    if (kind == "end") {
      // Members that decoded before a failure keep their values.
      try {
        stream::decodeFlat(data, end);
      } catch (const Error&) {
      }
      return false;
    }
    return true;  // "error" and any other kind are not the follower's business
  };
  streamSSE(client, "/v1/deployments/" + seg(deploymentId) + "/logs?follow=true", onEvent,
            [&] { out.flush(); });

  if (end.status.empty()) throw Error("log stream ended unexpectedly");
  if (end.status == "success") {
    std::fputs("\u2714 Deployment is live\n", stderr);
    std::fflush(stderr);
    return;
  }
  std::string text = "deployment " + end.status;
  if (!end.error.empty()) text += ": " + end.error;
  throw Error(text);
}

}  // namespace skorra
