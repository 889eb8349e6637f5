#pragma once
// The parts of a WebSocket URL that dialling needs, and the error of a refused upgrade. Kept
// apart from the WebSocket library so that they compile quickly and can be tested alone.

#include <exception>
#include <string>
#include <string_view>

namespace skorra::remote {

struct WsAddress {
  bool secure = false;     // wss (or https)
  std::string host;        // without brackets, for resolving and certificate checks
  std::string port;        // decimal
  std::string hostHeader;  // as the "Host" header carries it: brackets kept, port when given
  std::string target;      // path and query, "/" at least
};

// Parses "ws://host[:port]/path?query" (also wss, and http/https in any letter case). Throws
// skorra::Error with the reason when the URL cannot be dialled.
WsAddress parseWsAddress(std::string_view url);

// The failure of a refused upgrade: an ApiError when `body` (at most its first 65,536 bytes)
// is the platform's error envelope with a non-empty message, else an Error with `fallback`.
std::exception_ptr refusalError(int status, std::string_view body, const std::string& fallback);

}  // namespace skorra::remote
