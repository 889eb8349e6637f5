/*
 * Tests the program-path lookup, environment de-duplication and child spawning against real files
 * and processes. TempDir makes a unique directory for each test and gives it scripts with chosen
 * permission bits, so lookPath can be checked with real PATH-style strings. runShell spawns
 * /bin/sh and waits on it, and most ChildProcess tests read the ExitStatus it returns. The
 * expected error texts pin down the exact messages callers will see.
 */
#include "sys/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "text/error.hpp"

namespace skorra::sys {
namespace {

namespace fs = std::filesystem;

// Owns one unique directory for the length of a test. The destructor removes it recursively, with
// everything file() put there.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "skorra-child-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in tmpl's own buffer and returns that buffer, which is why a
    // writable std::string is passed.
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

  // Creates any missing parent directories, then writes a two-line script that exits 0. The mode
  // alone decides whether it counts as executable, for example 0755 against 0644.
  std::string file(const std::string& name, unsigned mode) const {
    fs::create_directories(fs::path(path_ + "/" + name).parent_path());
    std::string p = path_ + "/" + name;
    std::ofstream(p) << "#!/bin/sh\nexit 0\n";
    chmod(p.c_str(), mode);
    return p;
  }

 private:
  std::string path_;
};

// Entries are tried left to right. dir/tool is a directory and a/tool lacks execute bits, so b
// wins over c. The expected result also shows that b's trailing slash does not produce a doubled
// slash.
TEST(LookPath, SearchesAbsoluteEntriesInOrder) {
  TempDir d;
  d.file("a/tool", 0644);  // not executable: passed over
  d.file("b/tool", 0755);
  d.file("c/tool", 0755);
  fs::create_directories(d.path() + "/dir/tool");  // a directory is not a program
  std::string path = d.path() + "/dir:" + d.path() + "/a:" + d.path() + "/b/:" + d.path() + "/c";
  EXPECT_EQ(lookPath("tool", path), d.path() + "/b/tool");
}

// The working directory holds an executable tool, yet each PATH reaches it only through an empty
// or relative entry. Every case must fail with the not-found message, so lookPath never resolves
// through the current directory.
TEST(LookPath, SkipsRelativeAndEmptyEntries) {
  TempDir d;
  d.file("tool", 0755);
  std::string cwd = fs::current_path();
  fs::current_path(d.path());
  for (const char* path : {"", ".", ":", "./", "sub:."}) {
    try {
      lookPath("tool", path);
      ADD_FAILURE() << "found tool through " << path;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "exec \"tool\": executable file not found in $PATH");
    }
  }
  fs::current_path(cwd);
}

// A name containing a slash skips the PATH search. The executable is returned even with an
// unusable PATH, and the plain file is rejected even though its directory is listed. The missing
// file reports the system error text.
TEST(LookPath, NameWithSlashIsUsedAsIs) {
  TempDir d;
  std::string exe = d.file("x/run.sh", 0755);
  std::string plain = d.file("x/data.txt", 0644);
  EXPECT_EQ(lookPath(exe, "/nonexistent"), exe);
  EXPECT_THROW(lookPath(plain, d.path() + "/x"), Error);
  try {
    lookPath(d.path() + "/missing", "");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "exec \"" + d.path() + "/missing\": No such file or directory");
  }
}

// The name in the message is quoted, so the double quote becomes \" and the newline becomes \x0a.
TEST(LookPath, QuotesOddNames) {
  try {
    lookPath("a\"b\n", "/nonexistent");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "exec \"a\\\"b\\x0a\": executable file not found in $PATH");
  }
}

// Trace: A=1 loses to A=3 and PATH=/bin to PATH=/x, and each survivor keeps the place of its last
// occurrence. Keys are case-sensitive, so a=lower stays. An entry without '=' is kept. The key
// ends at the first '=', so X=a=b is replaced by X=c.
TEST(DedupEnvironment, LastEntryWinsAndOrderIsKept) {
  std::vector<std::string> in{"A=1", "PATH=/bin", "B=2", "a=lower", "A=3", "NOEQ", "PATH=/x", "C="};
  std::vector<std::string> want{"B=2", "a=lower", "A=3", "NOEQ", "PATH=/x", "C="};
  EXPECT_EQ(dedupEnvironment(in), want);
  EXPECT_EQ(dedupEnvironment({"X=a=b", "X=c"}), std::vector<std::string>{"X=c"});
  EXPECT_TRUE(dedupEnvironment({}).empty());
}

// env is the child's whole environment, not an addition to the parent's.
ExitStatus runShell(const std::string& script, const std::vector<std::string>& env = {}) {
  auto child = ChildProcess::spawn({"/bin/sh", "-c", script}, env);
  return child.wait();
}

// A normal exit sets code and leaves signaled false. A death by signal sets signaled and signal
// instead.
TEST(ChildProcess, ReportsExitCodesAndSignals) {
  auto ok = runShell("exit 0");
  EXPECT_FALSE(ok.signaled);
  EXPECT_EQ(ok.code, 0);
  auto three = runShell("exit 3");
  EXPECT_FALSE(three.signaled);
  EXPECT_EQ(three.code, 3);
  auto killed = runShell("kill -TERM $$");
  EXPECT_TRUE(killed.signaled);
  EXPECT_EQ(killed.signal, SIGTERM);
}

TEST(ChildProcess, GetsExactlyTheGivenEnvironment) {
  // HOME must be unset in the child, which shows that nothing from the parent's environment leaks
  // in.
  auto status = runShell("test \"$ONLY\" = yes && test -z \"$HOME\"", {"ONLY=yes"});
  EXPECT_EQ(status.code, 0);
}

TEST(ChildProcess, StartsWithDefaultDispositionsAndEmptyMask) {
  // Ignored and blocked here; the child must see neither.
  struct sigaction ignore {
  }, old{};
  // An ignored disposition and a blocked mask normally survive exec. If spawn did not reset them,
  // SIGTERM would be ignored and SIGUSR1 held back, and both scripts would exit 0.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, &old);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &oldMask);
  auto term = runShell("kill -TERM $$; exit 0");
  auto usr1 = runShell("kill -USR1 $$; exit 0");
  // Restored only after both children have ended, so each spawn runs under the altered state.
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGTERM, &old, nullptr);
  EXPECT_TRUE(term.signaled);
  EXPECT_TRUE(usr1.signaled);
  EXPECT_EQ(usr1.signal, SIGUSR1);
}

TEST(ChildProcess, OnlyStandardStreamsAreInherited) {
  int fds[2];
  // Without close-on-exec this descriptor would normally survive exec. The script checks that the
  // read end is not open in the shell.
  ASSERT_EQ(pipe(fds), 0);  // deliberately without close-on-exec
  auto status = runShell("test ! -e /proc/self/fd/" + std::to_string(fds[0]));
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(status.code, 0);
}

// Start failures name the program path, prefixed with "fork/exec".
TEST(ChildProcess, StartFailureNamesTheProgram) {
  try {
    ChildProcess::spawn({"/nonexistent/prog"}, {});
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "fork/exec /nonexistent/prog: No such file or directory");
  }
}

// Texts containing a NUL are rejected before anything starts. For an environment entry, the
// message names only the key: TOKEN for a NUL in the value, and the part before the NUL when the
// NUL falls inside the key, as with NA. The value is never echoed.
TEST(ChildProcess, TextsHoldingNulStartNothing) {
  using namespace std::string_literals;
  struct Case {
    std::vector<std::string> argv, envp;
    const char* error;
  } cases[] = {
      {{"/bin/sh", "-c", "exit 0\0rm -rf"s}, {}, R"(exec "/bin/sh": an argument holds a NUL byte)"},
      {{"/bin/sh", "-c", "exit 0"},
       {"OK=1", "TOKEN=se\0cret"s},
       R"(exec "/bin/sh": environment entry "TOKEN" holds a NUL byte)"},
      {{"/bin/sh", "-c", "exit 0"},
       {"NA\0ME=x"s},
       R"(exec "/bin/sh": environment entry "NA" holds a NUL byte)"},
  };
  for (const auto& c : cases) {
    try {
      ChildProcess::spawn(c.argv, c.envp);
      ADD_FAILURE() << c.error;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// send returns true while the child runs and false once wait has reaped it.
TEST(ChildProcess, SignallerWorksUntilTheChildHasEnded) {
  auto child = ChildProcess::spawn({"/bin/sleep", "30"}, {});
  auto signaller = child.signaller();
  EXPECT_TRUE(signaller.send(SIGTERM));
  auto status = child.wait();
  EXPECT_TRUE(status.signaled);
  EXPECT_EQ(status.signal, SIGTERM);
  // Ended and reaped: nothing is sent to a process identifier that may belong to another.
  EXPECT_FALSE(signaller.send(SIGTERM));
}

// Destroying the handle without calling wait kills the child and reaps it. After that, waitpid
// with WNOHANG fails with ECHILD instead of returning the pid.
TEST(ChildProcess, DroppedHandleKillsAndReapsTheChild) {
  pid_t pid;
  {
    auto child = ChildProcess::spawn({"/bin/sleep", "30"}, {});
    pid = child.pid();
  }
  // Reaped: the identifier no longer names a child of ours, not even a zombie.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace skorra::sys
