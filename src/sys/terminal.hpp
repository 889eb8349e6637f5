#pragma once
// Thin layers over termios and ioctl. Every mode change is undone when its guard ends, and also
// when a terminating signal arrives while it is active.

#include <optional>

namespace skorra::sys {

bool isTerminal(int fd);

struct WindowSize {
  int cols = 0;
  int rows = 0;
};
std::optional<WindowSize> windowSize(int fd);

// Holds a changed terminal mode and restores the saved one on destruction. While a guard is
// active, an interrupt, terminate, hang-up or quit signal with the default disposition restores
// the terminal before the process ends by that signal.
class TerminalMode {
 public:
  // Echo off, lines still edited by the terminal (for secrets).
  static TerminalMode noEcho(int fd);
  // Raw mode: bytes pass unchanged, no echo, no signals from keys.
  static TerminalMode raw(int fd);

  TerminalMode(TerminalMode&& other) noexcept;
  TerminalMode& operator=(TerminalMode&&) = delete;
  TerminalMode(const TerminalMode&) = delete;
  ~TerminalMode();

  // Restores now (idempotent); the destructor then does nothing.
  void restore();

 private:
  explicit TerminalMode(int fd) : fd_(fd) {}
  int fd_ = -1;
  bool active_ = false;
};

}  // namespace skorra::sys
