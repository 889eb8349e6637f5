#pragma once
// How flag values are read from command-line words and shown in help: integers with an optional
// base prefix and booleans in their usual spellings (with failure texts in the "strconv.ParseInt:
// parsing ..." form users see in reports), and string lists as one comma-separated record with
// double-quoted fields.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace skorra::cli {

// Each reader returns the failure reason, or nothing when `out` was set.
std::optional<std::string> readInt(const std::string& s, int64_t& out);
std::optional<std::string> readBool(const std::string& s, bool& out);
std::optional<std::string> readCsvRecord(const std::string& s, std::vector<std::string>& out);
std::string writeCsvRecord(const std::vector<std::string>& fields);

// Sets the flag from one command-line value; a value that does not fit its type is a UsageError
// naming the value, the flag and the reason.
void setFlagValue(Flag& flag, const std::string& value);

// The flag as users write it in messages: "-s, --service" or "--name".
std::string flagDisplayName(const Flag& flag);

// The type word shown after the flag in help ("" for booleans).
std::string flagTypeName(FlagType type);

// Whether the default is the type's zero value (help then leaves it out).
bool defaultIsZero(const Flag& flag);

}  // namespace skorra::cli
