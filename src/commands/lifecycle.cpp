// Acting on the running service instance as a whole: "restart" and "down".

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "commands/commands.hpp"
#include "commands/scope.hpp"
#include "core/api_path.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "sys/terminal.hpp"
#include "text/error.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

void runRestart(Command&, const Args&) {
  auto [config, client, link] = linked();
  requireService(link);
  client.do_("POST", instancePath(link.serviceId, link.environmentId) + "/restart");
  writeStdout("Restarting " + link.service + "\n");
}

// One line of standard input, read byte by byte so that nothing after it is consumed; end of
// input or a failed read ends the line.
std::string readAnswerLine() {
  std::string line;
  while (true) {
    char c;
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return line;
    line += c;
  }
}

// The first blank-separated word of a line.
std::string firstWord(std::string_view line) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  size_t start = 0;
  while (start < line.size() && blank(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !blank(line[end])) ++end;
  return std::string(line.substr(start, end - start));
}

void runDown(Command& cmd, const Args&) {
  auto [config, client, link] = linked();
  const std::string& named = cmd.getString("service");
  // Resolved before the question: a wrong name fails without asking.
  std::string serviceId = targetService(client, link, cmd);
  if (!cmd.getBool("yes") && sys::isTerminal(0)) {
    const std::string& shown = named.empty() ? link.service : named;
    writeStdout(strf("Stop %s in %s? [y/N] ", shown, link.environment));
    std::string answer = firstWord(readAnswerLine());
    if (answer != "y" && answer != "Y") throw Error("aborted");
  }
  client.do_("POST", instancePath(serviceId, link.environmentId) + "/stop");
  writeStdout("Service stopped.\n");
}

}  // namespace

CommandPtr restartCmd() {
  return cli::leaf("restart", "Restart the linked service's running instances", runRestart);
}

CommandPtr downCmd() {
  auto cmd = cli::leaf(
      "down", "Stop the service (removes the live deployment; `skorra redeploy` brings it back)",
      runDown);
  addServiceFlag(*cmd);
  cmd->boolFlag("yes", 'y', false, "don't ask for confirmation");
  return cmd;
}

}  // namespace skorra::commands
