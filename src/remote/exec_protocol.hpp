#pragma once
// The remote-command message protocol: every WebSocket message is one kind byte and a payload.
// The same byte means different things in the two directions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skorra::remote::exec {

// Client to platform.
inline constexpr char kStdinData = 0x00;
inline constexpr char kWindowSize = 0x01;
inline constexpr char kStdinEnd = 0x02;

// Platform to client.
inline constexpr char kStdoutData = 0x01;
inline constexpr char kStderrData = 0x02;
inline constexpr char kExitReport = 0x03;

// The most standard input that one message carries.
inline constexpr std::size_t kStdinChunk = 32 * 1024;

// A login shell: bash when the service has it, sh otherwise.
std::vector<std::string> defaultCommand();

// The endpoint of a session: the service instance's "/exec" with the query "cmd" (once per
// word), "replica" (when not empty) and "tty" ("1", in terminal mode), in that order.
std::string execPath(const std::string& serviceId, const std::string& environmentId,
                     const std::vector<std::string>& command, const std::string& replica, bool tty);

std::string stdinMessage(std::string_view bytes);
std::string stdinEndMessage();
// 0x01 and {"cols":W,"rows":H}.
std::string windowSizeMessage(int cols, int rows);

struct ExitReport {
  int64_t code = 0;
  std::string error;
};

// Decodes what it can: a member that is missing or of another type counts as 0 or empty, and a
// payload that is not JSON as both.
ExitReport decodeExitReport(std::string_view payload);

// The exit code an exit report sets: its code, or 1 when it carries an error text with code 0.
int64_t exitCodeOf(const ExitReport& report);

// The process status for a remote exit code: its low eight bits, as the system keeps them, but
// never 0 for a code that is not 0, so that a failure cannot read as success.
int processStatus(int64_t code);

}  // namespace skorra::remote::exec
