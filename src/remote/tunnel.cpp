#include "remote/tunnel.hpp"

#include <errno.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <thread>

#include "core/api_path.hpp"
#include "remote/piece_ring.hpp"
#include "remote/websocket.hpp"
#include "text/error.hpp"

namespace skorra::remote {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Each read of the local connection becomes one message of at most the WebSocket write buffer,
// so that it is masked in one go and leaves in one system call. Larger messages save little and
// can slow a server that pauses reading after every message bigger than its queue.
constexpr std::size_t kLocalPiece = kWriteBuffer;
// What comes from the platform has no boundaries to keep: large reads take fewer calls.
constexpr std::size_t kRemotePiece = 256 * 1024;
// Completion condition of a write that offers all that is left to each system call; the
// default cuts writes into 64 KiB calls, which multiplies the calls for a large piece.
std::size_t wholeRemainder(const error_code& ec, std::size_t) {
  return ec ? 0 : std::numeric_limits<std::size_t>::max();
}

// How long a close with "unsupported data" may wait for the platform's answer.
constexpr auto kCloseBound = std::chrono::seconds(5);

// How long accepting rests when the process or the system is out of descriptors or memory.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// A full descriptor table or a lack of memory passes as connections close: accepting pauses
// instead of ending the tunnel and every live connection with it.
bool outOfResources(const error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

// The grace period; "SKORRA_TEST_TUNNEL_GRACE" (seconds) shortens it for tests.
std::chrono::milliseconds gracePeriod() {
  if (const char* v = std::getenv("SKORRA_TEST_TUNNEL_GRACE")) {
    char* end = nullptr;
    double seconds = std::strtod(v, &end);
    if (end && *end == '\0' && seconds > 0)
      return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  }
  return std::chrono::seconds(kGraceSeconds);
}

void reportHandshakeFailure(const std::string& text) {
  std::string line = "tunnel: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string describe(std::exception_ptr err) {
  try {
    std::rethrow_exception(err);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

std::string tunnelPath(const std::string& serviceId, const std::string& environmentId,
                       int64_t remotePort) {
  return instancePath(serviceId, environmentId) + "/tunnel" +
         Query().add("port", std::to_string(remotePort)).str();
}

class Forward;

struct Tunnel::Engine {
  asio::io_context loop;
  tcp::acceptor acceptor{loop};
  asio::steady_timer acceptPause{loop};
  std::optional<asio::signal_set> signals;
  Endpoint endpoint;
  std::string path;
  bool scopeEnded = false;
  bool serving = false;
  std::set<std::shared_ptr<Forward>> live;
  std::thread background;

  void accept();
  void pauseAccepting();
  void endScope();
  void serveHere();
};

// One accepted local connection and its WebSocket connection.
//
// Each direction reads its next piece while the piece before it is still being written, so
// neither side waits for the other between pieces; pieces are written in the order read.
class Forward : public std::enable_shared_from_this<Forward> {
 public:
  Forward(Tunnel::Engine& engine, tcp::socket local)
      : engine_(engine),
        local_(std::move(local)),
        timer_(engine.loop),
        up_(kLocalPiece),
        down_(kRemotePiece) {}

  void start() {
    WebSocket::dial(
        engine_.loop, engine_.endpoint, engine_.path,
        [self = shared_from_this()](std::shared_ptr<WebSocket> ws, std::exception_ptr err) {
          self->dialled(std::move(ws), err);
        });
  }

  // Closes the WebSocket connection at once, then the local connection. A copier still running
  // fails on the closed connection and ends by itself.
  void cleanup() {
    if (closed_) return;
    closed_ = true;
    if (ws_) ws_->drop();
    error_code ignored;
    local_.close(ignored);
    timer_.cancel();
    engine_.live.erase(shared_from_this());
  }

 private:
  // How the remote stream ended.
  enum class RemoteEnd { None, Ended, Text };

  void dialled(std::shared_ptr<WebSocket> ws, std::exception_ptr err) {
    if (closed_) {
      if (ws) ws->drop();
      return;
    }
    if (err) {
      reportHandshakeFailure(describe(err));
      return cleanup();
    }
    ws_ = std::move(ws);
    ws_->setReadLimit(0);
    pumpUp();
    pumpDown();
  }

  // Local to remote: every read of the local connection becomes one message, which fits the
  // WebSocket write buffer and so leaves in one system call.
  void pumpUp() {
    if (closed_ || upDone_) return;
    if (!upReading_ && !localEof_ && up_.hasRoom()) {
      upReading_ = true;
      local_.async_read_some(asio::buffer(up_.room(), up_.pieceSize()),
                             [self = shared_from_this()](const error_code& ec, std::size_t n) {
                               self->upReading_ = false;
                               if (ec)
                                 self->localEof_ = true;
                               else
                                 self->up_.filled(n);
                               self->pumpUp();
                             });
    }
    if (!upWriting_ && !up_.empty()) {
      upWriting_ = true;
      ws_->write(up_.front(), up_.frontSize(), [self = shared_from_this()](bool ok) {
        self->upWriting_ = false;
        if (!ok) {
          self->upDone_ = true;
          return self->localEnded();
        }
        self->up_.written();
        self->pumpUp();
      });
    }
    // The copier ends once the local stream has ended and what was read from it is sent.
    if (localEof_ && up_.empty() && !upWriting_) {
      upDone_ = true;
      localEnded();
    }
  }

  // Remote to local. The end of the remote stream takes effect once the bytes read before it
  // have reached the local connection.
  void pumpDown() {
    if (closed_ || downDone_) return;
    if (!downReading_ && remoteEnd_ == RemoteEnd::None && down_.hasRoom()) {
      downReading_ = true;
      ws_->readSome(down_.room(), down_.pieceSize(),
                    [self = shared_from_this()](std::size_t n, bool text, const ReadEnd* end) {
                      self->downReading_ = false;
                      if (end)
                        self->remoteEnd_ = RemoteEnd::Ended;
                      else if (text)
                        self->remoteEnd_ = RemoteEnd::Text;
                      else if (n > 0)
                        self->down_.filled(n);
                      self->pumpDown();
                    });
    }
    if (!downWriting_ && !down_.empty()) {
      downWriting_ = true;
      // Started from the loop's queue rather than at once: a read that has completed meanwhile
      // joins the write. The WebSocket layer hands over the start of a large message apart from
      // the rest, and the two then leave in one system call.
      asio::post(engine_.loop, [self = shared_from_this()] { self->writeDown(); });
    }
    if (remoteEnd_ != RemoteEnd::None && down_.empty() && !downWriting_) {
      downDone_ = true;
      if (remoteEnd_ == RemoteEnd::Text) return refuseText();
      remoteEnded();
    }
  }

  // Writes the pieces read so far, oldest first, in one go; one piece stays free, so that
  // reading goes on while a slow local reader takes them.
  void writeDown() {
    std::array<asio::const_buffer, PieceRing::kPieces - 1> pieces{};
    const std::size_t count = std::min(down_.ready(), pieces.size());
    for (std::size_t i = 0; i < count; ++i)
      pieces[i] = asio::buffer(down_.piece(i), down_.pieceBytes(i));
    asio::async_write(local_, pieces, wholeRemainder,
                      [self = shared_from_this(), count](const error_code& ec, std::size_t) {
                        self->downWriting_ = false;
                        if (ec) {
                          self->downDone_ = true;
                          return self->remoteEnded();
                        }
                        self->down_.written(count);
                        self->pumpDown();
                      });
  }

  // The stream carries bytes only: a text message closes the connection with "unsupported
  // data" and ends the remote side.
  void refuseText() {
    if (closed_) return;
    timer_.expires_after(kCloseBound);
    timer_.async_wait([self = shared_from_this()](const error_code& ec) {
      if (!ec) self->remoteEnded();
    });
    ws_->close(1003, [self = shared_from_this()] { self->remoteEnded(); });
  }

  void remoteEnded() { cleanup(); }

  // The local side finished first: the platform still has the grace period to answer.
  void localEnded() {
    if (closed_ || localDone_) return;
    localDone_ = true;
    timer_.expires_after(gracePeriod());
    timer_.async_wait([self = shared_from_this()](const error_code& ec) {
      if (!ec) self->cleanup();
    });
  }

  Tunnel::Engine& engine_;
  tcp::socket local_;
  asio::steady_timer timer_;
  std::shared_ptr<WebSocket> ws_;
  PieceRing up_;    // local to remote
  PieceRing down_;  // remote to local
  bool upReading_ = false, upWriting_ = false, localEof_ = false, upDone_ = false;
  bool downReading_ = false, downWriting_ = false, downDone_ = false;
  RemoteEnd remoteEnd_ = RemoteEnd::None;
  bool localDone_ = false;
  bool closed_ = false;
};

void Tunnel::Engine::accept() {
  acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
    if (ec) {
      if (!scopeEnded && outOfResources(ec)) return pauseAccepting();
      serving = false;
      return;
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto forward = std::make_shared<Forward>(*this, std::move(socket));
    live.insert(forward);
    forward->start();
    accept();
  });
}

// The connection waits in the listen queue meanwhile; a steady timer needs no descriptor.
void Tunnel::Engine::pauseAccepting() {
  acceptPause.expires_after(kAcceptPause);
  acceptPause.async_wait([this](const error_code& ec) {
    if (ec || scopeEnded) {
      serving = false;
      return;
    }
    accept();
  });
}

void Tunnel::Engine::endScope() {
  if (scopeEnded) return;
  scopeEnded = true;
  error_code ignored;
  acceptor.close(ignored);
  acceptPause.cancel();
  if (signals) signals->cancel(ignored);
  auto open = live;
  for (const auto& f : open) f->cleanup();
}

void Tunnel::Engine::serveHere() {
  if (loop.stopped()) loop.restart();
  serving = true;
  accept();
  while (serving && loop.run_one()) {
  }
}

Tunnel::Tunnel(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

Tunnel::~Tunnel() {
  if (engine_->background.joinable()) {
    end();
    engine_->background.join();
  }
  // Whatever is left (handshakes under way) goes with the loop.
  engine_->live.clear();
}

std::unique_ptr<Tunnel> Tunnel::listen(int64_t port) {
  auto engine = std::make_unique<Engine>();
  std::string address = "127.0.0.1:" + std::to_string(port);
  error_code ec;
  tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), 0);
  if (port < 0 || port > 65535) throw Error("listen tcp " + address + ": invalid port");
  at.port(static_cast<unsigned short>(port));
  engine->acceptor.open(at.protocol(), ec);
  if (!ec) engine->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) engine->acceptor.bind(at, ec);
  if (!ec) engine->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw Error("listen tcp " + address + ": " + ec.message());
  return std::unique_ptr<Tunnel>(new Tunnel(std::move(engine)));
}

int Tunnel::port() const {
  error_code ec;
  return engine_->acceptor.local_endpoint(ec).port();
}

void Tunnel::endOnSignals() {
  Engine& e = *engine_;
  e.signals.emplace(e.loop, SIGINT, SIGTERM);
  e.signals->async_wait([&e](const error_code& ec, int) {
    if (!ec) e.endScope();
  });
}

void Tunnel::serve(const Client& client, const std::string& serviceId,
                   const std::string& environmentId, int64_t remotePort) {
  engine_->endpoint = Endpoint::of(client);
  engine_->path = tunnelPath(serviceId, environmentId, remotePort);
  engine_->serveHere();
}

void Tunnel::serveInBackground(const Client& client, const std::string& serviceId,
                               const std::string& environmentId, int64_t remotePort) {
  engine_->endpoint = Endpoint::of(client);
  engine_->path = tunnelPath(serviceId, environmentId, remotePort);
  Engine* e = engine_.get();
  // The loop's thread takes no signals: they belong to the threads that handle them.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    e->background = std::thread([e] { e->serveHere(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void Tunnel::end() {
  Engine* e = engine_.get();
  asio::post(e->loop, [e] { e->endScope(); });
}

}  // namespace skorra::remote
