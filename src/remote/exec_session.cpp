#include "remote/exec_session.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "core/files.hpp"
#include "remote/exec_protocol.hpp"
#include "remote/message_connection.hpp"
#include "sys/child_process.hpp"
#include "sys/signal_queue.hpp"
#include "sys/terminal.hpp"
#include "sys/winch.hpp"
#include "text/error.hpp"

namespace skorra::remote {
namespace {

// The size of the terminal on standard output, when it is one; a failed send is ignored.
void sendWindowSize(MessageConnection& conn) {
  auto size = sys::windowSize(STDOUT_FILENO);
  if (!size) return;
  conn.send(exec::windowSizeMessage(size->cols, size->rows));
}

// Standard input, read by read, one message per read. It blocks in reads of a terminal or pipe
// and is never stopped: it ends with the process.
void startStdinPump(std::shared_ptr<MessageConnection> conn) {
  std::thread([conn = std::move(conn)] {
    sys::blockAllSignals();
    std::string buffer(exec::kStdinChunk, '\0');
    while (true) {
      ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Input handed over in non-blocking mode has no data yet; that is not its end.
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      if (n > 0) {
        if (!conn->send(
                exec::stdinMessage(std::string_view(buffer.data(), static_cast<size_t>(n)))))
          return;
        continue;
      }
      conn->send(exec::stdinEndMessage());
      return;
    }
  }).detach();
}

// One size message per signal taken: changes that arrive while one waits merge into it, and
// the size is read when the message is sent.
void startResizeNotifier(const sys::SignalQueue& subscription,
                         std::shared_ptr<MessageConnection> conn) {
  std::thread([receiver = subscription.receiver(), conn = std::move(conn)] {
    sys::blockAllSignals();
    while (receiver.take()) sendWindowSize(*conn);
  }).detach();
}

// What is undone on every way out of the session, in this order: the window-change
// subscription, the terminal mode, the connection (dropped without a closing handshake).
struct Session {
  std::shared_ptr<MessageConnection> conn;
  std::optional<sys::TerminalMode> raw;
  std::unique_ptr<sys::SignalQueue> resize;

  ~Session() {
    resize.reset();
    raw.reset();
    if (conn) conn->drop();
  }
};

}  // namespace

void runExecSession(const Client& client, const std::string& path, bool terminal) {
  Session session;
  session.conn = MessageConnection::dial(client, path);
  MessageConnection& conn = *session.conn;

  if (terminal) {
    try {
      session.raw.emplace(sys::TerminalMode::raw(STDIN_FILENO));
    } catch (const Error&) {
      // The session runs without raw mode then; the keys keep their local meaning.
    }
    sendWindowSize(conn);
    session.resize = sys::notifyResize();
    startResizeNotifier(*session.resize, session.conn);
  }
  startStdinPump(session.conn);

  // Output is written unbuffered as each message arrives; a failed write ends nothing.
  int64_t exitCode = 0;
  std::string message;
  while (conn.read(message)) {
    if (message.empty()) continue;
    std::string_view payload = std::string_view(message).substr(1);
    switch (message.front()) {
      case exec::kStdoutData:
        writeAll(STDOUT_FILENO, payload);
        break;
      case exec::kStderrData:
        writeAll(STDERR_FILENO, payload);
        break;
      case exec::kExitReport: {
        exec::ExitReport report = exec::decodeExitReport(payload);
        if (!report.error.empty()) {
          // Raw mode does not return the carriage: start the line at the left margin.
          if (terminal) writeAll(STDERR_FILENO, "\r\n");
          writeAll(STDERR_FILENO, "error: " + report.error + "\n");
        }
        exitCode = exec::exitCodeOf(report);
        break;
      }
      default:
        break;
    }
  }

  const ReadEnd& end = conn.end();
  if (end.closeReceived && end.closeCode == 1000) {
    if (exitCode == 0) return;
    conn.close(1000);
    session.raw.reset();
    sys::exitWithStatus(exec::processStatus(exitCode));
  }
  throw Error(end.text);
}

}  // namespace skorra::remote
