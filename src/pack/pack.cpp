#include "pack/pack.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "glob/glob.hpp"
#include "pack/ignore_list.hpp"
#include "pack/parallel_gzip.hpp"
#include "pack/sys_error.hpp"
#include "pack/tar_writer.hpp"
#include "text/error.hpp"

namespace skorra::pack {

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The nearest whole second, halves upwards (also before 1970, where tv_sec is the floor).
int64_t roundedSeconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) + (t.tv_nsec >= 500000000 ? 1 : 0);
}

class Packer {
 public:
  Packer(const std::string& dir, const PackHooks& hooks)
      : root_(displayRoot(dir)), hooks_(hooks), matcher_(readIgnoreList(dir)) {}

  PackResult run(const std::string& dir) {
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) throwSystemError("lstat", root_);
    if (S_ISDIR(st.st_mode)) {
      Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (fd.get() < 0) throwSystemError("open", root_);
      walk(std::move(fd));
    } else {
      // The root is judged by its own status: a root that is a symbolic link to a directory is
      // not entered. Anything else that is not a directory would deploy an empty archive.
      struct stat target;
      if (!S_ISLNK(st.st_mode)) throw Error("cannot pack " + root_ + ": not a directory");
      if (stat(dir.c_str(), &target) != 0) throwSystemError("stat", root_);
      if (!S_ISDIR(target.st_mode)) throw Error("cannot pack " + root_ + ": not a directory");
    }
    gzip_.writeZeros(kTarEndBytes);
    PackResult result;
    result.archive = gzip_.finish();
    result.files = files_;
    return result;
  }

 private:
  // A directory being walked: its names, sorted, and how far the walk has come through them.
  struct Level {
    Fd fd;  // closed while the walk is far below, so a deep tree holds few descriptors
    dev_t dev;
    ino_t ino;
    std::vector<std::string> names;
    size_t next;
    size_t relLength;  // its own path is the first relLength bytes of rel_
  };
  // Directories kept open above the one being walked; a deeper one is reopened through ".."
  // when the walk comes back to it.
  static constexpr size_t kOpenLevels = 64;

  static std::string displayRoot(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  std::string onDisk(std::string_view rel) const {
    if (rel.empty()) return root_;
    if (root_ == ".") return std::string(rel);
    return (root_ == "/" ? "/" : root_ + "/") + std::string(rel);
  }
  // The path of the item being visited, as users know it, for messages.
  std::string path() const { return onDisk(rel_); }

  static std::vector<std::string> list(int dirFd, const std::string& path) {
    const int copy = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) throwSystemError("open", path);
    DIR* d = fdopendir(copy);
    if (!d) {
      const int err = errno;
      ::close(copy);
      throwSystemError("open", path, err);
    }
    std::unique_ptr<DIR, int (*)(DIR*)> guard(d, closedir);
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      const dirent* e = readdir(d);
      if (!e) {
        if (errno != 0) throwSystemError("readdir", path);
        break;
      }
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    // Byte order (std::string compares as unsigned bytes).
    std::sort(names.begin(), names.end());
    return names;
  }

  // Pre-order, each directory's entries by name, without recursion: the depth of the tree costs
  // memory on the heap (a level per directory) instead of stack and descriptors.
  void walk(Fd root) {
    enter(std::move(root));
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next == level.names.size()) {
        leave();
        continue;
      }
      const std::string name = std::move(level.names[level.next++]);
      rel_.resize(level.relLength);
      if (!rel_.empty()) rel_ += '/';
      rel_ += name;
      visit(level.fd.get(), name);
    }
  }

  // Starts walking the directory open at fd, whose path is rel_.
  void enter(Fd fd) {
    struct stat st;
    if (fstat(fd.get(), &st) != 0) throwSystemError("stat", path());
    std::vector<std::string> names = list(fd.get(), path());
    levels_.push_back({std::move(fd), st.st_dev, st.st_ino, std::move(names), 0, rel_.size()});
    if (levels_.size() > kOpenLevels) levels_[levels_.size() - 1 - kOpenLevels].fd.reset();
  }

  // Done with the innermost directory: back to its parent, reopened if it had been closed.
  void leave() {
    Fd child = std::move(levels_.back().fd);
    levels_.pop_back();
    if (levels_.empty()) return;
    Level& parent = levels_.back();
    if (parent.fd.get() >= 0) return;
    Fd fd(openat(child.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || st.st_dev != parent.dev ||
        st.st_ino != parent.ino)
      throw Error(onDisk(std::string_view(rel_).substr(0, parent.relLength)) +
                  ": changed while it was being packed");
    parent.fd = std::move(fd);
  }

  // One item of the directory open at dirFd; its relative path is rel_.
  void visit(int dirFd, const std::string& name) {
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      throwSystemError("lstat", path());
    const bool isDir = S_ISDIR(st.st_mode);
    if (isDir) {
      candidate_.assign(rel_);
      candidate_ += '/';
      if (matcher_.match(candidate_)) return;
    }
    if (matcher_.match(rel_)) return;
    if (!isDir && !S_ISLNK(st.st_mode) && withheld(st, name)) return;

    TarEntry entry;
    entry.mode = st.st_mode & 07777;
    entry.mtime = roundedSeconds(st.st_mtim);
    if (S_ISLNK(st.st_mode)) {
      entry.type = TarEntry::Type::Symlink;
      entry.linkTarget = readLink(dirFd, name, st);
    } else if (isDir) {
      entry.type = TarEntry::Type::Directory;
    } else if (S_ISREG(st.st_mode)) {
      entry.type = TarEntry::Type::File;
      entry.size = st.st_size;
    } else {
      return;  // pipes, sockets, devices
    }
    entry.path = rel_;
    header_.clear();
    appendTarHeader(entry, header_);
    gzip_.write(header_);

    if (entry.type == TarEntry::Type::File) {
      if (hooks_.beforeContents) hooks_.beforeContents(rel_);
      copyContents(dirFd, name, st.st_size);
      gzip_.writeZeros(tarPadding(st.st_size));
      ++files_;
    } else if (isDir) {
      // Never through a link, even if the directory was swapped for one since its status.
      Fd fd(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (fd.get() < 0) throwSystemError("open", path());
      enter(std::move(fd));
    }
  }

  // Whether the entry `name` (status st) of the directory being walked is kept out; says so.
  bool withheld(const struct stat& st, const std::string& name) const {
    const Level& level = levels_.back();
    for (const Withheld& w : hooks_.withheld) {
      const bool file = w.file && st.st_dev == w.file->dev && st.st_ino == w.file->ino;
      const bool sibling = !file && level.dev == w.folder.dev && level.ino == w.folder.ino &&
                           name.size() > w.name.size() &&
                           name.compare(0, w.name.size(), w.name) == 0 &&
                           (name.compare(w.name.size(), std::string::npos, ".lock") == 0 ||
                            name.compare(w.name.size(), 5, ".tmp.") == 0);
      if (!file && !sibling) continue;
      if (hooks_.onWithheld) hooks_.onWithheld(path(), sibling);
      return true;
    }
    return false;
  }

  std::string readLink(int dirFd, const std::string& name, const struct stat& st) const {
    std::string target(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
    for (;;) {
      const ssize_t n = readlinkat(dirFd, name.c_str(), target.data(), target.size());
      if (n < 0) throwSystemError("readlink", path());
      if (static_cast<size_t>(n) < target.size()) {
        target.resize(static_cast<size_t>(n));
        return target;
      }
      target.resize(target.size() * 2);  // the link changed since its status
    }
  }

  // Copies exactly `size` bytes, read straight into the compressor's chunks: the header already
  // promised that many, so a file that ends early or still has bytes after them changed while
  // it was packed, and packing fails.
  void copyContents(int dirFd, const std::string& name, off_t size) {
    Fd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throwSystemError("open", path());
    struct stat st;
    if (fstat(fd.get(), &st) != 0) throwSystemError("stat", path());
    if (!S_ISREG(st.st_mode)) throw Error(path() + ": changed while it was being packed");
    uint64_t remaining = static_cast<uint64_t>(size);
    for (;;) {
      const std::span<char> room = gzip_.room();
      // Asking for one byte more than is left shows growth without another read at the end;
      // that byte is never committed.
      const size_t want = static_cast<size_t>(std::min<uint64_t>(room.size(), remaining + 1));
      const ssize_t n = read(fd.get(), room.data(), want);
      if (n < 0) {
        if (errno == EINTR) continue;
        throwSystemError("read", path());
      }
      const auto got = static_cast<uint64_t>(n);
      if (got > remaining) throw Error(path() + ": file grew while it was being packed");
      if (got == 0) {
        if (remaining == 0) return;
        throw Error(path() + ": file shrank while it was being packed");
      }
      gzip_.commit(static_cast<size_t>(got));
      remaining -= got;
      // A short read of a regular file means its end: done if nothing more was due.
      if (remaining == 0 && got < want) return;
    }
  }

  const std::string root_;
  const PackHooks& hooks_;
  glob::Matcher matcher_;
  ParallelGzip gzip_;
  std::vector<Level> levels_;
  std::string rel_;        // the item being visited, relative to the root
  std::string candidate_;  // rel_ with a "/", the directory form the matcher tests first
  std::string header_;
  int64_t files_ = 0;
};

}  // namespace

PackResult packDir(const std::string& dir, const PackHooks& hooks) {
  Packer packer(dir, hooks);
  return packer.run(dir);
}

PackResult packDir(const std::string& dir) {
  return packDir(dir, PackHooks{});
}

}  // namespace skorra::pack
