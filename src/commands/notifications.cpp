/*
 * Shows or changes the user's e-mail notification switches for a workspace. runNotifications GETs
 * the settings and applies KEY=on|off arguments with apply. Only when arguments were given does it
 * PUT the whole map and merge the answer back. It then prints JSON or the text lines. Because
 * apply works on the fetched map, it accepts only the names the platform sent.
 */
#include "commands/notifications.hpp"

#include <memory>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "json/record.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::notifications {

// Sets the order of text's lines.
const std::vector<std::string> kShown = {"deploy_failed", "crashed", "backup_failed"};

void apply(Settings& settings, const std::vector<std::string>& args) {
  // Checked in full first: a refused argument anywhere leaves the settings untouched.
  Settings changed = settings;
  for (const auto& arg : args) {
    // Splits at the first '='. "crashed=on=x" therefore has the value "on=x" and is refused.
    size_t eq = arg.find('=');
    std::string name = eq == std::string::npos ? std::string() : arg.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
    if (eq == std::string::npos || !settings.contains(name) || (value != "on" && value != "off"))
      throw Error("use KEY=on|off with KEY one of deploy_failed, crashed, backup_failed");
    // A repeated name takes its last value: "crashed=on crashed=off" leaves crashed off.
    changed[name] = value == "on";
  }
  settings = std::move(changed);
}

void merge(Settings& settings, const std::string& answer) {
  // An empty answer keeps the settings that were sent.
  if (answer.empty()) return;
  json::Any j = json::parse(answer);
  if (j.is_null()) return;
  json::read(j, settings, "");
}

std::string text(const Settings& settings) {
  std::string out;
  for (const auto& name : kShown) {
    auto it = settings.find(name);
    // A shown switch that the platform did not send prints as off.
    bool on = it != settings.end() && it->second;
    out += strf("%-14s %s\n", name, on ? "on" : "off");
  }
  return out;
}

}  // namespace skorra::notifications

namespace skorra::commands {
namespace {

void runNotifications(Command& cmd, const Args& args) {
  auto [config, client] = setup();
  Workspace ws = resolveWorkspace(client, cmd.getString("workspace"));
  std::string path = "/v1/workspaces/" + seg(ws.id) + "/notifications";
  notifications::Settings settings;
  client.do_("GET", path, Body::none(), settings);
  // Runs before any PUT, so a refused argument stops the command before a request is made. With no
  // arguments it changes nothing.
  notifications::apply(settings, args);
  if (!args.empty())
    notifications::merge(settings, client.exchange("PUT", path, Body::json(settings)));
  if (jsonOut) {
    printJSON(settings);
    return;
  }
  writeStdout(notifications::text(settings));
}

}  // namespace

CommandPtr notificationsCmd() {
  auto cmd = cli::leaf("notifications [deploy_failed|crashed|backup_failed=on|off ...]",
                       "Show or change your email notifications for a workspace", runNotifications);
  cmd->stringFlag("workspace", 'w', "", "workspace name or id");
  return cmd;
}

}  // namespace skorra::commands
