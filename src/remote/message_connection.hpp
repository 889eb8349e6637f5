#pragma once
// A WebSocket connection for one remote-command session, used with blocking calls: the
// command's thread dials, reads and ends it, and other threads queue messages on it. Its event
// loop runs on the command's thread while that thread waits inside dial(), read() and close().

#include <atomic>
#include <memory>
#include <string>

#include "remote/websocket.hpp"

namespace skorra::remote {

class MessageConnection : public std::enable_shared_from_this<MessageConnection> {
 public:
  // Client.dialWS: blocks until the handshake has ended and throws its failure (an ApiError for
  // a refusal with the platform's error envelope, else the WebSocket client's error).
  static std::shared_ptr<MessageConnection> dial(const Client& client, const std::string& path);

  ~MessageConnection();

  // Blocks until the next whole message arrives and puts it into `message`. False once reading
  // has failed; end() then tells how.
  bool read(std::string& message);
  const ReadEnd& end() const { return end_; }

  // Queues one whole binary message; safe from any thread. Messages of different threads never
  // interleave. False once the connection is known to be gone (a write failed, or it was
  // dropped); the message is then not sent.
  bool send(std::string message);

  // The closing handshake with `code` and an empty reason; waits for it to end.
  void close(int code);

  // Drops the connection at once, without a closing handshake.
  void drop();

  struct Loop;  // the event loop, defined where Asio is included

 private:
  MessageConnection();
  void runUntil(const bool& done);

  std::unique_ptr<Loop> loop_;
  std::shared_ptr<WebSocket> ws_;
  std::atomic<bool> gone_{false};
  ReadEnd end_;
};

}  // namespace skorra::remote
