/*
 * Builds the rules a command checks its positional arguments against: each factory returns a
 * closure over its bound that throws UsageError naming the expected and received counts. noArgs
 * instead reports the first argument as an unknown command under the command's path, and
 * arbitraryArgs accepts any list.
 */
#include "cli/command.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::cli {

namespace {
// Gives the size as an int so it fits the %d of every message.
int count(const Args& args) {
  return static_cast<int>(args.size());
}
}  // namespace

ArgRule exactArgs(int n) {
  return [n](const Command&, const Args& args) {
    if (count(args) != n) throw UsageError(strf("accepts %d arg(s), received %d", n, count(args)));
  };
}

ArgRule maximumNArgs(int n) {
  return [n](const Command&, const Args& args) {
    if (count(args) > n)
      throw UsageError(strf("accepts at most %d arg(s), received %d", n, count(args)));
  };
}

ArgRule minimumNArgs(int n) {
  return [n](const Command&, const Args& args) {
    if (count(args) < n)
      throw UsageError(strf("requires at least %d arg(s), only received %d", n, count(args)));
  };
}

ArgRule arbitraryArgs() {
  return [](const Command&, const Args&) {};
}

ArgRule noArgs() {
  return [](const Command& cmd, const Args& args) {
    if (!args.empty())
      throw UsageError("unknown command " + quote(args[0]) + " for " + quote(cmd.commandPath()));
  };
}

}  // namespace skorra::cli
