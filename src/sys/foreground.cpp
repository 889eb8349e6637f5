#include "sys/foreground.hpp"

#include <cstdio>
#include <thread>

#include "sys/child_process.hpp"
#include "sys/signal_queue.hpp"

namespace skorra::sys {

void runInForeground(const std::vector<std::string>& argv, const std::vector<std::string>& envp,
                     std::initializer_list<int> signals, WhileChildRuns what) {
  // The child writes to the same standard output: what the client printed goes out first.
  std::fflush(stdout);
  SignalQueue queue(signals, what == WhileChildRuns::kForward ? SignalSource::kSentByProcess
                                                              : SignalSource::kAny);
  ChildProcess child = ChildProcess::spawn(argv, envp);

  // The thread holds only shared handles, so it may outlive this call; it never keeps the
  // process from ending.
  std::thread([receiver = queue.receiver(), target = child.signaller(), what] {
    blockAllSignals();
    while (auto sig = receiver.take())
      if (what == WhileChildRuns::kForward) target.send(*sig);
  }).detach();

  ExitStatus status = child.wait();
  if (status.signaled) exitWithStatus(255);
  if (status.code != 0) exitWithStatus(status.code);
}

}  // namespace skorra::sys
