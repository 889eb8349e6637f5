#pragma once
// Port tunnels: a listener on the loopback address whose every accepted connection travels over
// a WebSocket connection of its own to a port of a service, as raw bytes in binary messages.
//
// Everything of a tunnel runs on one event loop: the listener, each connection's handshake, its
// two copying directions and its grace timer, and the signals that end the tunnel's scope.

#include <cstdint>
#include <memory>
#include <string>

namespace skorra {
class Client;
}

namespace skorra::remote {

// How long the platform may still send after the local side of a connection has finished.
inline constexpr int kGraceSeconds = 30;

// "/v1/services/<service>/instances/<environment>/tunnel?port=<port>"
std::string tunnelPath(const std::string& serviceId, const std::string& environmentId,
                       int64_t remotePort);

class Tunnel {
 public:
  // Listens on 127.0.0.1 and `port` (0: the system picks a free one). Throws skorra::Error with
  // the listening failure.
  static std::unique_ptr<Tunnel> listen(int64_t port);

  // Ends the scope and waits for a background loop to stop.
  ~Tunnel();

  // The port the listener is bound to.
  int port() const;

  // From now until the Tunnel is destroyed, an interrupt or terminate signal ends the tunnel's
  // scope instead of the process.
  void endOnSignals();

  // serveTunnel: accepts and forwards connections on the calling thread until the scope ends or
  // accepting fails. Connections still open are left as they are.
  void serve(const Client& client, const std::string& serviceId, const std::string& environmentId,
             int64_t remotePort);

  // The same on a background thread, returning at once.
  void serveInBackground(const Client& client, const std::string& serviceId,
                         const std::string& environmentId, int64_t remotePort);

  // Ends the scope, from any thread: the listener closes and every connection is dropped.
  void end();

  struct Engine;

 private:
  explicit Tunnel(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

}  // namespace skorra::remote
