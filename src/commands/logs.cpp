// "logs": the linked service's runtime logs, or the build and deploy logs of a deployment, once
// or followed as a live stream.

#include <cstdio>
#include <memory>
#include <string>

#include "commands/commands.hpp"
#include "commands/deploy.hpp"
#include "core/api_path.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "stream/flat_decode.hpp"
#include "stream/follow.hpp"
#include "stream/output_batch.hpp"
#include "stream/sse.hpp"
#include "text/error.hpp"

namespace skorra::commands {
namespace {

// One runtime log line.
struct LogLine {
  json::Time ts;
  std::string instance;
  std::string line;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("ts", &LogLine::ts),
                           json::field("instance", &LogLine::instance),
                           json::field("line", &LogLine::line));
  }
};

// One line of a deployment's log listing.
struct DeployLine {
  std::string line;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("line", &DeployLine::line));
  }
};

// The local clock time, a blank and the text: no date and no instance.
class LinePrinter {
 public:
  explicit LinePrinter(stream::OutputBatch& out) : out_(out) {}

  void printLine(const LogLine& l) {
    // Lines come many to the second: the clock text is made once per second.
    if (l.ts.unixSeconds != clockSecond_ || clock_.empty()) {
      clockSecond_ = l.ts.unixSeconds;
      clock_ = l.ts.local("%H:%M:%S");
    }
    out_.append(clock_);
    out_.append(" ");
    out_.line(l.line);
  }

 private:
  stream::OutputBatch& out_;
  int64_t clockSecond_ = 0;
  std::string clock_;
};

void deploymentLogs(Command& cmd, Client& client, const Link& link) {
  std::string id = latestDeployment(client, link, cmd.getString("deployment"));
  if (cmd.getBool("follow")) {
    // The whole log, build and deploy alike, until the deployment ends.
    followDeployment(client, id);
    return;
  }
  bool build = cmd.getBool("build"), deploy = cmd.getBool("deploy");
  std::string which = build && !deploy ? "build" : deploy && !build ? "deploy" : "";
  ListResp<DeployLine> list;
  client.do_("GET", "/v1/deployments/" + seg(id) + "/logs" + Query().add("stream", which).str(),
             Body::none(), list);
  stream::OutputBatch out;
  for (const auto& l : list.data) out.line(l.line);
  out.flush();
}

void runtimeLogs(Command& cmd, Client& client, const Link& link) {
  requireService(link);
  bool follow = cmd.getBool("follow");
  const std::string& since = cmd.getString("since");
  // Keys in alphabetical order.
  Query query;
  if (follow) query.add("follow", "true");
  if (!since.empty()) query.add("since", since);
  query.add("tail", std::to_string(cmd.getInt("tail")));
  std::string path = instancePath(link.serviceId, link.environmentId) + "/logs" + query.str();

  stream::OutputBatch out;
  LinePrinter printer(out);
  if (!follow) {
    ListResp<LogLine> list;
    client.do_("GET", path, Body::none(), list);
    for (const auto& l : list.data) printer.printLine(l);
    out.flush();
    return;
  }
  LogLine l;  // reused: its texts keep their capacity from line to line
  auto onEvent = [&](std::string_view kind, std::string_view data) {
    if (kind == "log") {
      try {
        stream::decodeFlat(data, l);
      } catch (const Error&) {
        return true;  // skipped; the stream goes on
      }
      printer.printLine(l);
      return true;
    }
    if (kind == "error") {
      // Lines already read go out first, so the two streams keep their order on a terminal.
      out.flush();
      std::string text = "error: " + std::string(data) + "\n";
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
      return true;
    }
    return kind != "end";
  };
  streamSSE(client, path, onEvent, [&] { out.flush(); });
}

void runLogs(Command& cmd, const Args&) {
  auto [config, client, link] = linked();
  if (cmd.getBool("build") || cmd.getBool("deploy") || !cmd.getString("deployment").empty())
    deploymentLogs(cmd, client, link);
  else
    runtimeLogs(cmd, client, link);
}

}  // namespace

CommandPtr logsCmd() {
  auto cmd = cli::leaf(
      "logs", "Show runtime logs (default), or --build/--deploy logs of a deployment", runLogs);
  cmd->boolFlag("build", 'b', false, "build logs of the latest (or --deployment) deployment");
  cmd->boolFlag("deploy", 0, false, "deploy logs of the latest (or --deployment) deployment");
  cmd->stringFlag("deployment", 0, "", "deployment id");
  cmd->boolFlag("follow", 'f', false, "stream new lines");
  cmd->intFlag("tail", 'n', 200, "number of lines (runtime logs)");
  cmd->stringFlag("since", 0, "", "only logs newer than a duration, e.g. 30m");
  return cmd;
}

}  // namespace skorra::commands
