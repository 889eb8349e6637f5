#include "core/prompt.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/files.hpp"
#include "core/output.hpp"
#include "sys/terminal.hpp"
#include "text/error.hpp"
#include "text/text.hpp"

namespace skorra {
namespace {

// Reads up to and including the next line feed, byte by byte: nothing past the line is consumed,
// so the next prompt (or a child process sharing standard input) gets the rest.
std::string readLine() {
  std::string line;
  while (true) {
    char c;
    ssize_t n = read(0, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (line.empty()) throw Error("read /dev/stdin: " + systemReason(errno));
      return line;
    }
    if (n == 0) {
      if (line.empty()) throw Error("EOF");
      return line;
    }
    line += c;
    if (c == '\n') return line;
  }
}

}  // namespace

std::string prompt(std::string_view label) {
  writeStderr(label);
  return trimSpace(readLine());
}

std::string promptSecret(std::string_view label) {
  writeStderr(label);
  if (!sys::isTerminal(0)) return trimSpace(readLine());
  std::string line;
  {
    auto mode = sys::TerminalMode::noEcho(0);
    try {
      line = readLine();
    } catch (...) {
      mode.restore();
      writeStderr("\n");
      throw;
    }
  }
  writeStderr("\n");
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string promptOrEmpty(std::string_view label) {
  try {
    return prompt(label);
  } catch (const Error&) {
    return {};
  }
}

}  // namespace skorra
