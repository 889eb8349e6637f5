#include "core/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/files.hpp"
#include "text/error.hpp"
#include "text/format.hpp"

namespace skorra {

FileLock::FileLock(const std::string& path, std::chrono::milliseconds wait) {
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throwSystemError("open", path, errno);
  // flock has no time limit of its own: poll, so that a holder that hangs fails the command
  // instead of every command after it.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      close(fd_);
      if (err != EWOULDBLOCK) throwSystemError("lock", path, err);
      throw Error(strf(
          "lock %s: another command has held it for %lld seconds", path,
          static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(wait).count())));
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

FileLock::~FileLock() {
  // Closing releases the lock; the file stays for the next holder (removing it would let a
  // waiter lock a file that no longer has a name while a newcomer locks a new one).
  close(fd_);
}

}  // namespace skorra
