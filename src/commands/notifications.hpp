#pragma once
// The user's e-mail notification switches for a workspace.

#include <string>
#include <vector>

#include "json/types.hpp"

namespace skorra::notifications {

// Switch name to on/off as the platform keeps them; every member it sent is kept.
using Settings = json::Map<bool>;

// The switches that the text form shows, in order.
extern const std::vector<std::string> kShown;

// Applies "name=on" / "name=off" arguments in order to settings. A name the settings do not hold,
// a missing "=" or a value other than exactly "on" or "off" throws
// "use KEY=on|off with KEY one of deploy_failed, crashed, backup_failed" before anything changes.
void apply(Settings& settings, const std::vector<std::string>& args);

// Merges a JSON answer into settings: members of the answer set their switches, the others keep
// their values; null or an empty answer changes nothing. A member that is not a boolean throws.
void merge(Settings& settings, const std::string& answer);

// The three shown switches as "%-14s %s" lines.
std::string text(const Settings& settings);

}  // namespace skorra::notifications
