#include "sys/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <unordered_set>

#include "text/error.hpp"

extern char** environ;

namespace skorra::sys {

// The child's identity, shared by the owning handle and any signaller. `ended` turns true while
// the ended child is still a zombie, so its identifier cannot have been reused when send() reads
// it under the lock.
struct ChildProcess::Signaller::State {
  std::mutex mu;
  pid_t pid = -1;
  bool ended = false;   // no signal may be sent any more
  bool reaped = false;  // the zombie is gone
};

namespace {

// Frees what posix_spawn needs, on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool haveActions = false;
  bool haveAttr = false;

  ~SpawnSetup() {
    if (haveActions) posix_spawn_file_actions_destroy(&actions);
    if (haveAttr) posix_spawnattr_destroy(&attr);
  }
};

// The name in double quotes, with backslash escapes for quotes, backslashes and control bytes.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::vector<std::string> splitList(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t colon = s.find(':', start);
    out.emplace_back(s.substr(start, colon == std::string_view::npos ? s.npos : colon - start));
    if (colon == std::string_view::npos) return out;
    start = colon + 1;
  }
}

std::vector<char*> cStrings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

[[noreturn]] void spawnError(const std::string& what, const std::string& path, int err) {
  throw Error(what + " " + path + ": " + std::strerror(err));
}

}  // namespace

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::string lookPath(std::string_view file, std::string_view searchPath) {
  std::string name(file);
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    struct stat st {};
    int err = stat(name.c_str(), &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : EACCES);
    throw Error("exec " + quoted(name) + ": " + std::strerror(err));
  }
  if (!name.empty()) {
    for (const auto& dir : splitList(searchPath)) {
      if (dir.empty() || dir.front() != '/') continue;
      std::string candidate = dir;
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (isExecutableFile(candidate)) return candidate;
    }
  }
  throw Error("exec " + quoted(name) + ": executable file not found in $PATH");
}

std::vector<std::string> dedupEnvironment(const std::vector<std::string>& entries) {
  // Walk from the end so that the first occurrence seen of a name is its winner.
  std::unordered_set<std::string_view> seen;
  std::vector<const std::string*> kept;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    auto eq = it->find('=');
    if (eq != std::string::npos && !seen.insert(std::string_view(*it).substr(0, eq)).second)
      continue;
    kept.push_back(&*it);
  }
  std::vector<std::string> out;
  out.reserve(kept.size());
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) out.push_back(**it);
  return out;
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

void startWithDefaultSignals(posix_spawnattr_t& attr) {
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

ChildProcess ChildProcess::spawn(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& envp) {
  if (argv.empty()) throw Error("exec: no program given");
  const std::string& path = argv.front();
  // The program would see each text cut at its first NUL byte; better not to start it at all.
  auto holdsNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (std::any_of(argv.begin(), argv.end(), holdsNul))
    throw Error("exec " + quoted(path) + ": an argument holds a NUL byte");
  for (const auto& entry : envp)
    if (holdsNul(entry))
      throw Error("exec " + quoted(path) + ": environment entry " +
                  quoted(entry.substr(0, std::min(entry.find('='), entry.find('\0')))) +
                  " holds a NUL byte");

  SpawnSetup setup;
  int err = posix_spawn_file_actions_init(&setup.actions);
  if (err != 0) spawnError("fork/exec", path, err);
  setup.haveActions = true;
  // Only the standard streams reach the child: sockets and pipes the client holds stay its own.
  err = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (err != 0) spawnError("fork/exec", path, err);

  err = posix_spawnattr_init(&setup.attr);
  if (err != 0) spawnError("fork/exec", path, err);
  setup.haveAttr = true;
  startWithDefaultSignals(setup.attr);

  auto args = cStrings(argv);
  auto env = cStrings(envp);
  pid_t pid = -1;
  err = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, args.data(), env.data());
  if (err != 0) spawnError("fork/exec", path, err);

  auto state = std::make_shared<Signaller::State>();
  state->pid = pid;
  return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    ChildProcess dropped(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (!state_) return;
  bool reap = false;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->reaped) {
      if (!state_->ended) kill(state_->pid, SIGKILL);
      state_->ended = true;
      state_->reaped = true;
      reap = true;
    }
  }
  if (reap)
    while (waitpid(state_->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

pid_t ChildProcess::pid() const {
  return state_ ? state_->pid : -1;
}

ExitStatus ChildProcess::wait() {
  if (!state_) throw Error("wait: no child process");
  {
    std::lock_guard lock(state_->mu);
    if (state_->reaped) throw Error("wait: child process already reaped");
  }
  pid_t pid = state_->pid;
  // Wait without reaping first: while the ended child is a zombie its identifier stays taken, so
  // a signal racing with the end cannot reach an unrelated process.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    int err = errno;
    if (err == EINTR) continue;
    if (err == ECHILD) {
      // Someone else reaped it (SIGCHLD ignored): there is nothing left to signal or wait for.
      std::lock_guard lock(state_->mu);
      state_->ended = state_->reaped = true;
    }
    throw Error(std::string("wait: ") + std::strerror(err));
  }
  {
    std::lock_guard lock(state_->mu);
    state_->ended = true;
  }
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  int err = errno;
  {
    std::lock_guard lock(state_->mu);
    state_->reaped = true;
  }
  if (got < 0) throw Error(std::string("wait: ") + std::strerror(err));
  ExitStatus result;
  if (WIFSIGNALED(status)) {
    result.signaled = true;
    result.signal = WTERMSIG(status);
  } else {
    result.code = WEXITSTATUS(status);
  }
  return result;
}

ChildProcess::Signaller ChildProcess::signaller() const {
  return Signaller(state_);
}

bool ChildProcess::Signaller::send(int sig) const {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  if (state_->ended) return false;
  return kill(state_->pid, sig) == 0;
}

void exitWithStatus(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace skorra::sys
