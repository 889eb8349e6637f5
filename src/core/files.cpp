/*
 * Reads whole files, writes whole buffers and words errno failures as "op path: reason". Both
 * public readers share readWhole, which differs only in a non-blocking open and a regular-file
 * check, and readFile builds on readFileIfExists to turn absence into a failure.
 */
#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/error.hpp"

namespace skorra {

std::string systemReason(int err) {
  std::string reason = std::strerror(err);
  // Lowers only the first letter, so a reason reading "Permission denied" becomes "permission
  // denied" after "open PATH: ".
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return reason;
}

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // a descriptor that takes nothing would be asked forever
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

void throwSystemError(std::string_view op, const std::string& path, int err) {
  throw Error(std::string(op) + " " + path + ": " + systemReason(err));
}

namespace {

std::optional<std::string> readWhole(const std::string& path, bool regularOnly) {
  // Without blocking, a FIFO opens at once, so it is told apart before anything waits on it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
  if (fd < 0) {
    // Only a missing file counts as absent; any other open failure, such as a denied permission,
    // throws.
    if (errno == ENOENT) return std::nullopt;
    throwSystemError("open", path, errno);
  }
  struct stat st {};
  // The stat is taken from the open descriptor, so the file checked is the one read.
  if (regularOnly && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    throw Error("read " + path + ": not a regular file");
  }
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      throwSystemError("read", path, err);
    }
    // A read of zero bytes is the end of the file; the loop reads until then.
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

}  // namespace

std::optional<std::string> readFileIfExists(const std::string& path) {
  return readWhole(path, false);
}

std::optional<std::string> readRegularFileIfExists(const std::string& path) {
  return readWhole(path, true);
}

std::string readFile(const std::string& path) {
  auto text = readFileIfExists(path);
  // An absent file fails with the same wording as any other open failure.
  if (!text) throwSystemError("open", path, ENOENT);
  return std::move(*text);
}

}  // namespace skorra
