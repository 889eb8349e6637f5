/*
 * Switches a terminal into no-echo or raw mode and puts its earlier mode back, either through the
 * TerminalMode guard or from a signal handler. One file-wide record holds the descriptor, the mode
 * saved before the change and a flag the handler reads, so only one change can be outstanding at a
 * time. enter saves the mode, arms the handlers and applies the change; restore undoes the three
 * steps.
 */
#include "sys/terminal.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/error.hpp"

namespace skorra::sys {
namespace {

// What the signal handler needs to restore the terminal; one mode change is active at a time.
struct Saved {
  int fd = -1;
  struct termios mode {};
  volatile sig_atomic_t active = 0;
};
Saved saved;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];
bool installed[sizeof kSignals / sizeof kSignals[0]];

// Runs as the handler: puts the saved mode back, then restores the default action and raises the
// signal again, so the process still ends by that signal. The signal stays blocked while the
// handler runs, so the raised one is delivered once the handler returns.
void restoreAndReraise(int sig) {
  if (saved.active) tcsetattr(saved.fd, TCSANOW, &saved.mode);
  saved.active = 0;
  signal(sig, SIG_DFL);
  raise(sig);
}

void installHandlers() {
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    installed[i] = false;
    struct sigaction old {};
    // A signal that is ignored or already caught elsewhere is left alone; installed records which
    // ones removeHandlers must put back.
    if (sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = restoreAndReraise;
    sigemptyset(&sa.sa_mask);
    if (sigaction(kSignals[i], &sa, &previous[i]) == 0) installed[i] = true;
  }
}

void removeHandlers() {
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    if (installed[i]) sigaction(kSignals[i], &previous[i], nullptr);
}

}  // namespace

bool isTerminal(int fd) {
  return isatty(fd) == 1;
}

std::optional<WindowSize> windowSize(int fd) {
  struct winsize ws {};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return std::nullopt;
  return WindowSize{ws.ws_col, ws.ws_row};
}

namespace {

// Saves the terminal's mode, arms the restoring signal handlers and applies the change. Modes
// change at once (not after draining input), so keys typed ahead are kept.
template <class Change>
void enter(int fd, Change change) {
  struct termios mode {};
  if (tcgetattr(fd, &mode) != 0) throw Error(std::string("tcgetattr: ") + std::strerror(errno));
  saved.fd = fd;
  saved.mode = mode;
  saved.active = 1;
  installHandlers();
  change(mode);
  if (tcsetattr(fd, TCSANOW, &mode) != 0) {
    int err = errno;
    saved.active = 0;
    removeHandlers();
    throw Error(std::string("tcsetattr: ") + std::strerror(err));
  }
}

}  // namespace

TerminalMode TerminalMode::noEcho(int fd) {
  enter(fd, [](struct termios& mode) {
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    mode.c_lflag |= ICANON | ISIG;
    mode.c_iflag |= ICRNL;
  });
  TerminalMode guard(fd);
  guard.active_ = true;
  return guard;
}

TerminalMode TerminalMode::raw(int fd) {
  enter(fd, [](struct termios& mode) {
    cfmakeraw(&mode);
    // VMIN 1 and VTIME 0 make a read wait for at least one byte, with no timeout.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
  });
  TerminalMode guard(fd);
  guard.active_ = true;
  return guard;
}

TerminalMode::TerminalMode(TerminalMode&& other) noexcept : fd_(other.fd_), active_(other.active_) {
  other.active_ = false;
}

TerminalMode::~TerminalMode() {
  restore();
}

void TerminalMode::restore() {
  if (!active_) return;
  active_ = false;
  tcsetattr(fd_, TCSANOW, &saved.mode);
  saved.active = 0;
  removeHandlers();
}

}  // namespace skorra::sys
