// The one translation unit that holds the WebSocket library. It compiles slowly and needs much
// memory, so everything else reaches it through websocket.hpp.

#include "remote/websocket.hpp"

#include <openssl/ssl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>

#include "remote/ws_address.hpp"
#include "text/error.hpp"

namespace skorra::remote {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Without the second parameter no compression code is compiled in, and none is ever offered.
using PlainStream = websocket::stream<tcp::socket, false>;
using TlsStream = websocket::stream<ssl::stream<tcp::socket>, false>;

// One TLS client context for the process, loading the system's certificate store once. It is
// never destroyed: streams on a background loop may still hold it while the process ends.
ssl::context& tlsContext() {
  // The initializer of this static runs once even when several threads make the first call
  // together, so the system's certificate store is loaded a single time.
  static ssl::context* ctx = [] {
    auto* c = new ssl::context(ssl::context::tls_client);
    c->set_default_verify_paths();
    // With verify_peer a TLS handshake fails when the server's chain does not check against the
    // system store; the host name is checked separately for each connection in secure().
    c->set_verify_mode(ssl::verify_peer);
    return c;
  }();
  return *ctx;
}

// Every failure text has the form "websocket: <stage>: <system message>", with the stage naming
// the step and usually its host.
std::string errorText(const std::string& stage, const error_code& ec) {
  return "websocket: " + stage + ": " + ec.message();
}

// Each completion handler captures a shared_ptr to the connection, so it stays alive while any
// operation is outstanding even after its owner lets go. Writes pass through a queue because the
// stream runs only one write at a time.
template <class Ws>
class Connection final : public WebSocket, public std::enable_shared_from_this<Connection<Ws>> {
 public:
  template <class... A>
  explicit Connection(A&&... args) : ws_(std::forward<A>(args)...) {}

  Ws& stream() { return ws_; }

  void setReadLimit(uint64_t bytes) override {
    // For the library, 0 means no limit, which gives the interface's promise for 0.
    ws_.read_message_max(static_cast<std::size_t>(bytes));
  }

  void readMessage(std::string& into, ReadDone done) override {
    // Both are emptied first so a short message leaves no bytes of an earlier one; `into` is
    // captured by reference and must outlive the read.
    into.clear();
    buffer_.clear();
    ws_.async_read(buffer_, [self = this->shared_from_this(), &into, done = std::move(done)](
                                const error_code& ec, std::size_t) {
      if (ec) return self->finishRead(ec, done);
      auto data = self->buffer_.data();
      into.assign(static_cast<const char*>(data.data()), data.size());
      self->buffer_.clear();
      // got_text reports the opcode of the message just read, which tells a text message from a
      // binary one.
      done(into.size(), self->ws_.got_text(), nullptr);
    });
  }

  // The bytes go straight into the caller's buffer, which must stay valid until `done` runs; a
  // message longer than `size` arrives over several calls.
  void readSome(void* buffer, std::size_t size, ReadDone done) override {
    ws_.async_read_some(asio::buffer(buffer, size),
                        [self = this->shared_from_this(), done = std::move(done)](
                            const error_code& ec, std::size_t n) {
                          if (ec) return self->finishRead(ec, done);
                          done(n, self->ws_.got_text(), nullptr);
                        });
  }

  void write(std::string message, WriteDone done) override {
    // The string moves into the queue, so the caller may discard its own copy at once.
    enqueue({std::move(message), nullptr, 0, std::move(done)});
  }

  void write(const void* data, std::size_t size, WriteDone done) override {
    // Only the pointer and size are queued; the bytes are read when this item's turn to be written
    // comes.
    enqueue({{}, data, size, std::move(done)});
  }

  void close(int code, std::function<void()> done) override {
    // The status is cast straight to the library's close code. The error passed to the handler is
    // ignored, so `done` runs after a clean close and a failed one alike.
    websocket::close_reason reason(static_cast<websocket::close_code>(code));
    ws_.async_close(reason, [self = this->shared_from_this(),
                             done = std::move(done)](const error_code&) { done(); });
  }

  void drop() override {
    broken_ = true;
    error_code ignored;
    // Closing the TCP socket beneath all layers makes every outstanding read and write complete
    // with an error; broken_ keeps new writes out of the queue.
    beast::get_lowest_layer(ws_).close(ignored);
  }

  bool broken() const override { return broken_; }

 private:
  // Holds either owned bytes or a borrowed pointer, never both at once; `done` may be empty.
  struct Outgoing {
    std::string owned;
    const void* borrowed;  // when set, the caller's bytes instead of `owned`
    std::size_t borrowedSize;
    WriteDone done;

    asio::const_buffer bytes() const {
      return borrowed ? asio::const_buffer(borrowed, borrowedSize) : asio::buffer(owned);
    }
  };

  void enqueue(Outgoing item) {
    if (broken_) {
      // `done(false)` is posted rather than called, so a refused write never runs its callback
      // inside the caller's own write call.
      if (item.done) asio::post(ws_.get_executor(), [done = std::move(item.done)] { done(false); });
      return;
    }
    queue_.push_back(std::move(item));
    // A write starts only when none is running; a write already in flight picks up the new item
    // when it completes.
    if (!writing_) writeNext();
  }

  void finishRead(const error_code& ec, const ReadDone& done) {
    ReadEnd end;
    // The platform's close frame counts even when the transport fails afterwards: a peer may
    // drop the connection as soon as it has sent its close, before the shutdown completes.
    if (ec == websocket::error::closed || ws_.reason().code != websocket::close_code::none) {
      end.closeReceived = true;
      const auto& reason = ws_.reason();
      end.closeCode = static_cast<int>(reason.code);
      // For example, status 1000 with reason "bye" gives "websocket: closed with status 1000:
      // bye".
      end.text = "websocket: closed with status " + std::to_string(end.closeCode);
      if (!reason.reason.empty())
        end.text += ": " + std::string(reason.reason.data(), reason.reason.size());
    } else {
      end.text = errorText("read", ec);
    }
    // Zero bytes with a non-null end tells the caller reading has stopped; `end` lives only for
    // the duration of this call.
    done(0, false, &end);
  }

  void writeNext() {
    writing_ = true;
    // Set before each write, so every message, whether it came in as a string or as raw bytes,
    // leaves with the binary opcode.
    ws_.binary(true);
    // The item stays at the front until its write completes, so the bytes it points to remain
    // valid throughout the write.
    ws_.async_write(queue_.front().bytes(),
                    [self = this->shared_from_this()](const error_code& ec, std::size_t) {
                      self->onWritten(ec);
                    });
  }

  void onWritten(const error_code& ec) {
    // The front is always the item just written, since only one write runs at a time.
    Outgoing sent = std::move(queue_.front());
    queue_.pop_front();
    if (ec) {
      broken_ = true;
      writing_ = false;
      std::deque<Outgoing> failed;
      // The queue is swapped out before any callback runs, so a callback that writes again meets
      // broken_ and an empty queue instead of the items being iterated.
      failed.swap(queue_);
      if (sent.done) sent.done(false);
      for (auto& item : failed)
        if (item.done) item.done(false);
      return;
    }
    if (sent.done) sent.done(true);
    // broken_ is checked again because the done callback above may have dropped the connection.
    if (!queue_.empty() && !broken_)
      writeNext();
    else
      writing_ = false;
  }

  Ws ws_;
  beast::flat_buffer buffer_;
  std::deque<Outgoing> queue_;
  // Set from the start of a write until a completion finds the queue empty or the connection
  // broken; enqueue relies on it to keep a single write in flight.
  bool writing_ = false;
  bool broken_ = false;
};

// Settings shared by both kinds of stream: the one header, no timers of the library's own (a
// handshake has no time limit; the caller's scope ends it), whole messages in one frame.
template <class Ws>
void configure(Ws& ws, const std::string& token) {
  ws.set_option(
      websocket::stream_base::decorator([auth = "Bearer " + token](websocket::request_type& req) {
        req.set(beast::http::field::authorization, auth);
      }));
  // Handshake timeout and idle timeout are both off, and no keep-alive pings are sent.
  ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                websocket::stream_base::none(), false});
  // With automatic fragmentation off, each write leaves as one frame whatever its size.
  ws.auto_fragment(false);
  ws.write_buffer_bytes(kWriteBuffer);
  ws.read_message_max(static_cast<std::size_t>(kDefaultReadLimit));
}

// The state of one dial, alive until its last step completes.
template <class Ws>
struct Dial {
  std::shared_ptr<Connection<Ws>> conn;
  tcp::resolver resolver;
  WsAddress address;
  std::string token;
  WebSocket::DialDone done;
  tcp::resolver::results_type endpoints;
  websocket::response_type response;

  Dial(asio::io_context& loop, std::shared_ptr<Connection<Ws>> c)
      : conn(std::move(c)), resolver(loop) {}

  void fail(std::string text) { done(nullptr, std::make_exception_ptr(Error(std::move(text)))); }
};

template <class Ws>
void upgrade(std::shared_ptr<Dial<Ws>> d) {
  Ws& ws = d->conn->stream();
  // The response lives in Dial, so a refused upgrade's status and body can still be read in the
  // handler.
  ws.async_handshake(
      d->response, d->address.hostHeader, d->address.target, [d](const error_code& ec) {
        if (!ec) return d->done(d->conn, nullptr);
        // A declined upgrade means the server answered with something other than 101; its body may
        // carry the platform's error, which refusalError turns into an ApiError.
        if (ec == websocket::error::upgrade_declined) {
          int status = d->response.result_int();
          std::string fallback =
              "websocket: handshake refused with HTTP status " + std::to_string(status);
          return d->done(nullptr, refusalError(status, d->response.body(), fallback));
        }
        d->fail(errorText("handshake", ec));
      });
}

template <class Ws>
void secure(std::shared_ptr<Dial<Ws>> d) {
  // For the plain stream the TLS step is left out at compile time.
  if constexpr (std::is_same_v<Ws, TlsStream>) {
    auto& tls = d->conn->stream().next_layer();
    // Server name indication only for names: an address literal is not a host name.
    error_code ignored;
    // The error code, not an exception, tells a name from an address literal: "::1" parses and
    // gets no server name, while a host name fails to parse and is set.
    asio::ip::make_address(d->address.host, ignored);
    if (ignored && !SSL_set_tlsext_host_name(tls.native_handle(), d->address.host.c_str()))
      return d->fail("websocket: TLS: cannot set the server name");
    // The certificate is matched against the host, whether it is a name or an address literal.
    tls.set_verify_callback(ssl::host_name_verification(d->address.host));
    tls.async_handshake(ssl::stream_base::client, [d](const error_code& ec) {
      if (ec) return d->fail(errorText("TLS handshake with " + d->address.host, ec));
      upgrade(d);
    });
  } else {
    upgrade(d);
  }
}

// Tries the resolved addresses in turn, opening the socket here: the library's own range
// connect reports a socket that cannot be opened (a full descriptor table) as a cancellation.
template <class Ws>
void connect(std::shared_ptr<Dial<Ws>> d, tcp::resolver::results_type::const_iterator at,
             error_code last) {
  auto& socket = beast::get_lowest_layer(d->conn->stream());
  // `last` holds the error of the final failed attempt, so running out of addresses reports why
  // that one failed.
  if (at == d->endpoints.end()) return d->fail(errorText("connect " + d->address.hostHeader, last));
  error_code ec;
  // Closing first discards the socket of the previous attempt; opening with each endpoint's
  // protocol lets IPv4 and IPv6 addresses follow each other.
  socket.close(ec);
  socket.open(at->endpoint().protocol(), ec);
  if (ec) return d->fail(errorText("connect " + d->address.hostHeader, ec));
  socket.async_connect(at->endpoint(), [d, at](const error_code& ec) {
    // A cancelled connect stops the dial instead of moving on to the next address.
    if (ec == asio::error::operation_aborted)
      return d->fail(errorText("connect " + d->address.hostHeader, ec));
    if (ec) return connect(d, std::next(at), ec);
    error_code ignored;
    // no_delay sends small messages without waiting to batch them; failing to set it does not end
    // the dial.
    beast::get_lowest_layer(d->conn->stream()).set_option(tcp::no_delay(true), ignored);
    secure(d);
  });
}

template <class Ws>
void startDial(std::shared_ptr<Dial<Ws>> d) {
  // Options go on before any network step, so the upgrade request carries the Authorization
  // header.
  configure(d->conn->stream(), d->token);
  d->resolver.async_resolve(
      d->address.host, d->address.port,
      [d](const error_code& ec, const tcp::resolver::results_type& results) {
        if (ec) return d->fail(errorText("resolve " + d->address.host, ec));
        if (results.empty())
          return d->fail(errorText("connect " + d->address.hostHeader, asio::error::not_found));
        d->endpoints = results;
        // The results are kept in Dial because connect walks them by iterator across completions.
        connect(d, d->endpoints.begin(), {});
      });
}

}  // namespace

void WebSocket::dial(asio::io_context& loop, const Endpoint& endpoint, const std::string& path,
                     DialDone done) {
  std::string url = wsURL(endpoint.base, path);
  WsAddress address;
  try {
    address = parseWsAddress(url);
  } catch (...) {
    // A bad URL is reported through the loop, so `done` never runs inside dial itself, the same as
    // for every other failure.
    asio::post(loop,
               [done = std::move(done), err = std::current_exception()] { done(nullptr, err); });
    return;
  }
  // wss and https get a TLS stream on the shared process context, everything else a plain TCP
  // stream; both go through the same steps.
  if (address.secure) {
    auto d = std::make_shared<Dial<TlsStream>>(
        loop, std::make_shared<Connection<TlsStream>>(loop, tlsContext()));
    d->address = std::move(address);
    d->token = endpoint.token;
    d->done = std::move(done);
    startDial(std::move(d));
  } else {
    auto d =
        std::make_shared<Dial<PlainStream>>(loop, std::make_shared<Connection<PlainStream>>(loop));
    d->address = std::move(address);
    d->token = endpoint.token;
    d->done = std::move(done);
    startDial(std::move(d));
  }
}

}  // namespace skorra::remote
