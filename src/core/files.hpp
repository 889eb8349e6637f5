#pragma once
// Whole files read, whole buffers written, and the wording of the system's failures ("open PATH:
// permission denied").

#include <optional>
#include <string>
#include <string_view>

namespace skorra {

// The system's reason for errno value err, in the lower case of every other message.
std::string systemReason(int err);
// Throws Error("<op> <path>: <reason>").
[[noreturn]] void throwSystemError(std::string_view op, const std::string& path, int err);

// Writes all of `data` to fd, going on after interruptions and partial writes. Returns 0, or the
// errno of the write that failed (EIO for a descriptor that takes nothing).
int writeAll(int fd, std::string_view data);

// The whole file; throws on any failure.
std::string readFile(const std::string& path);
// The whole file, or nothing when it does not exist; throws on any other failure.
std::optional<std::string> readFileIfExists(const std::string& path);
// The same for a file that must be a regular one: anything else (a FIFO that would block, a
// device that never ends) fails at once with "read PATH: not a regular file".
std::optional<std::string> readRegularFileIfExists(const std::string& path);

}  // namespace skorra
