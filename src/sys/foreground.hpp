#pragma once
// A local program in the foreground: started on the client's own standard streams, waited for
// while the client's signals are taken care of, its end handed on as the client's own.

#include <initializer_list>
#include <string>
#include <vector>

namespace skorra::sys {

// What becomes of the signals that the client takes while its foreground child runs.
enum class WhileChildRuns {
  // Each one a process sent to the client is passed on to the child, which decides how to end.
  // One the terminal raised is not: the child is in the client's process group and has received
  // it already, and a second interrupt tells many programs to skip their clean shutdown.
  kForward,
  kDrop,  // each is dropped: the child shares the terminal, the keys that raise them are its own
};

// Starts argv (argv[0] a path; no search) with envp and waits for it. While it runs, `signals`
// no longer take their usual effect on the client; they are forwarded to the child or dropped.
// Returns when the child exited with status 0; otherwise ends the process with the child's exit
// status, or 255 when a signal ended it. Throws skorra::Error when the program cannot be started.
void runInForeground(const std::vector<std::string>& argv, const std::vector<std::string>& envp,
                     std::initializer_list<int> signals, WhileChildRuns what);

}  // namespace skorra::sys
