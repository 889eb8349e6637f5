#include "remote/message_connection.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

namespace skorra::remote {

namespace asio = boost::asio;

struct MessageConnection::Loop {
  asio::io_context context;
};

MessageConnection::MessageConnection() : loop_(std::make_unique<Loop>()) {}

MessageConnection::~MessageConnection() {
  // The connection's pending operations refer to the loop: end them before it goes.
  if (ws_) ws_->drop();
  ws_.reset();
}

void MessageConnection::runUntil(const bool& done) {
  auto& ctx = loop_->context;
  if (ctx.stopped()) ctx.restart();
  // run_one rather than run: a finished handshake may leave the library's timers behind.
  while (!done && ctx.run_one()) {
  }
}

std::shared_ptr<MessageConnection> MessageConnection::dial(const Client& client,
                                                           const std::string& path) {
  std::shared_ptr<MessageConnection> c(new MessageConnection());
  bool done = false;
  std::exception_ptr failure;
  WebSocket::dial(c->loop_->context, Endpoint::of(client), path,
                  [&](std::shared_ptr<WebSocket> ws, std::exception_ptr err) {
                    c->ws_ = std::move(ws);
                    failure = err;
                    done = true;
                  });
  c->runUntil(done);
  if (failure) std::rethrow_exception(failure);
  return c;
}

bool MessageConnection::read(std::string& message) {
  bool done = false, ok = false;
  ws_->readMessage(message, [&](std::size_t, bool, const ReadEnd* end) {
    if (end)
      end_ = *end;
    else
      ok = true;
    done = true;
  });
  runUntil(done);
  if (!done) end_.text = "websocket: read: the event loop stopped";
  return ok;
}

bool MessageConnection::send(std::string message) {
  if (gone_) return false;
  asio::post(loop_->context, [self = shared_from_this(), message = std::move(message)]() mutable {
    self->ws_->write(std::move(message), [self](bool ok) {
      if (!ok) self->gone_ = true;
    });
  });
  return true;
}

void MessageConnection::close(int code) {
  bool done = false;
  // The platform answers a close at once; a peer that does not is dropped after a while.
  asio::steady_timer bound(loop_->context, std::chrono::seconds(5));
  bound.async_wait([this, &done](const boost::system::error_code& ec) {
    if (!ec && !done) ws_->drop();
  });
  ws_->close(code, [&done] { done = true; });
  runUntil(done);
  bound.cancel();
  // Let the cancelled wait complete while `done` still exists.
  auto& ctx = loop_->context;
  if (ctx.stopped()) ctx.restart();
  ctx.poll();
}

void MessageConnection::drop() {
  gone_ = true;
  ws_->drop();
}

}  // namespace skorra::remote
