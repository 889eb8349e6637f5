#pragma once
// Local programs run in the foreground: finding them on a search path, starting them with a
// given command line and environment on the client's own standard streams, waiting for their
// end, and ending the client with their status.

#include <spawn.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skorra::sys {

// Finds `file` the way a shell does, on the directories of `searchPath` (a colon-separated
// list such as the value of "PATH"): the first regular file with execute permission for this
// process. A name holding "/" is taken as the path itself, without a search, and only checked.
// Relative entries of the list (also the empty one, which means the working directory) are
// skipped, so that a program is never picked up from wherever the user happens to stand.
// Throws skorra::Error when nothing is found.
std::string lookPath(std::string_view file, std::string_view searchPath);

// Whether `path` names a regular file (after symbolic links) that this process may execute.
bool isExecutableFile(const std::string& path);

// The entries of an environment list ("NAME=value") with later entries replacing earlier ones of
// the same name (compared exactly, case included); each surviving entry keeps its own position.
// Entries without "=" are kept as they are.
std::vector<std::string> dedupEnvironment(const std::vector<std::string>& entries);

// The environment of this process, in its order.
std::vector<std::string> currentEnvironment();

// How a child ended.
struct ExitStatus {
  bool signaled = false;
  int code = 0;    // the exit status when !signaled
  int signal = 0;  // the ending signal when signaled
};

// A started child. It shares the client's standard input, output and error (descriptors 0-2, not
// copied; every other descriptor is closed in the child), stays in the client's process group,
// and starts with an empty signal mask and every signal at its default disposition.
//
// The handle owns the child: if it is destroyed before wait() has reaped the child, the child is
// killed and reaped, so no process or zombie outlives it.
class ChildProcess {
 public:
  // Starts argv[0] (a path; no search) with argv and envp. Throws skorra::Error with the reason
  // when the program cannot be started.
  static ChildProcess spawn(const std::vector<std::string>& argv,
                            const std::vector<std::string>& envp);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const;

  // Blocks until the child ends and reaps it. Throws skorra::Error when waiting fails.
  ExitStatus wait();

  // Sends signals to the child from any thread, also after the handle itself is gone. Once the
  // child has ended, nothing is sent: its process identifier may already belong to another.
  class Signaller {
   public:
    // False when the child has ended or the signal could not be delivered.
    bool send(int sig) const;

   private:
    friend class ChildProcess;
    struct State;
    explicit Signaller(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };
  Signaller signaller() const;

 private:
  explicit ChildProcess(std::shared_ptr<Signaller::State> state) : state_(std::move(state)) {}
  std::shared_ptr<Signaller::State> state_;
};

// Makes a program started with `attr` begin as any program would: nothing blocked and every
// signal at its default disposition, also those that the client ignores or catches for itself.
// Sets the spawn flags that this needs (and no others).
void startWithDefaultSignals(posix_spawnattr_t& attr);

// Ends the process at once with `status`, after flushing standard output and error (C and C++
// streams). Destructors and exit handlers do not run, so threads that are still working cannot
// trip over objects torn down under them; restore anything that must be restored (a terminal
// mode) before calling.
[[noreturn]] void exitWithStatus(int status);

}  // namespace skorra::sys
