#pragma once
// An advisory lock on a lock file, held for the life of the object: commands that change a shared
// file take it around their read, change and write, so that none of them loses another's change.

#include <chrono>
#include <string>

namespace skorra {

class FileLock {
 public:
  // Opens (creating with mode 0600) and locks `path`, waiting at most `wait` for another holder.
  // Throws Error when the lock cannot be had in time or the file cannot be opened.
  FileLock(const std::string& path, std::chrono::milliseconds wait);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

}  // namespace skorra
