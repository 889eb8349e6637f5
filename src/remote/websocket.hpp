#pragma once
// WebSocket connections to the platform, driven by an Asio event loop that the caller owns.
//
// The WebSocket library itself lives in websocket.cpp alone: it is slow to compile, so nothing
// else includes it. Every operation here must be started on the loop's thread, and every
// completion runs there.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}

namespace skorra {
class Client;
}

namespace skorra::remote {

// The API address and token of a Client, copied so that an event loop on another thread never
// touches the Client itself.
struct Endpoint {
  std::string base;   // without trailing "/"
  std::string token;  // may be empty

  static Endpoint of(const Client& client);
};

// The WebSocket URL of an API path under the API address: "https://" becomes "wss://" and
// "http://" becomes "ws://" (exact, case-sensitive); anything else is left as it is.
std::string wsURL(std::string_view base, std::string_view path);
std::string wsURL(const Client& client, std::string_view path);

// The read limit of a freshly dialled connection, per incoming message.
inline constexpr uint64_t kDefaultReadLimit = 4u << 20;

// Outgoing payloads are masked into a buffer of this size: a message up to this long leaves,
// frame header included, in one system call.
inline constexpr std::size_t kWriteBuffer = 64 * 1024;

// How reading ended.
struct ReadEnd {
  bool closeReceived = false;  // the platform's close frame arrived
  int closeCode = 0;           // its status (0 when it carried none)
  std::string text;            // the error's text, as reported to the user
};

class WebSocket {
 public:
  using DialDone = std::function<void(std::shared_ptr<WebSocket>, std::exception_ptr)>;
  // What a read delivered: the bytes and whether the message is a text message, or the end.
  using ReadDone = std::function<void(std::size_t bytes, bool text, const ReadEnd* end)>;
  using WriteDone = std::function<void(bool ok)>;

  // Opens a connection to wsURL(endpoint.base, path) with the one header "Authorization" =
  // "Bearer " + token, no subprotocol and no compression, and the default read limit. A refused
  // upgrade whose body is the platform's error envelope with a message fails with an ApiError;
  // every other failure with an Error carrying the WebSocket client's own text. No time limit:
  // the dial ends when the platform answers, the transport fails or the loop is torn down.
  static void dial(boost::asio::io_context& loop, const Endpoint& endpoint, const std::string& path,
                   DialDone done);

  virtual ~WebSocket() = default;

  // 0 lifts the limit.
  virtual void setReadLimit(uint64_t bytes) = 0;

  // Reads one whole message into `into` (replacing its contents). One read at a time.
  virtual void readMessage(std::string& into, ReadDone done) = 0;
  // Reads the next bytes of the current or next message, at most `size`. One read at a time.
  virtual void readSome(void* buffer, std::size_t size, ReadDone done) = 0;

  // Queues one whole binary message. Messages go out one after another, each in one frame;
  // `done` (optional) reports whether it was written.
  virtual void write(std::string message, WriteDone done = {}) = 0;
  // The same without a copy: the caller keeps the `size` bytes at `data` unchanged until `done`
  // has run.
  virtual void write(const void* data, std::size_t size, WriteDone done) = 0;

  // Starts the closing handshake with `code` and an empty reason; `done` runs when it has ended,
  // whichever way.
  virtual void close(int code, std::function<void()> done) = 0;

  // Drops the connection at once, without a closing handshake. Pending operations fail.
  virtual void drop() = 0;

  // Whether a write failed or the connection was dropped.
  virtual bool broken() const = 0;
};

}  // namespace skorra::remote
