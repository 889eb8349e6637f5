#include "pack/pack.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "glob/glob.hpp"
#include "pack/ignore_list.hpp"
#include "pack/parallel_gzip.hpp"
#include "pack/sys_error.hpp"
#include "pack/tar_writer.hpp"
#include "pack/utf8_locale.hpp"
#include "text/error.hpp"

namespace skorra::pack {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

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
      : root_(displayRoot(dir)),
        hooks_(hooks),
        matcher_(readIgnoreList(dir)),
        tar_([this](std::string_view bytes) { gzip_.write(bytes); }),
        buffer_(kReadSize + 1) {}

  PackResult run(const std::string& dir) {
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) throwSystemError("lstat", root_);
    // The root is judged by its own status: a root that is a symbolic link is not entered.
    if (S_ISDIR(st.st_mode)) {
      Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (fd.get() < 0) throwSystemError("open", root_);
      walk(fd.get(), root_, "");
    }
    tar_.close();
    PackResult result;
    result.archive = gzip_.finish();
    result.files = files_;
    return result;
  }

 private:
  static constexpr size_t kReadSize = size_t{256} << 10;

  static std::string displayRoot(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  std::string onDisk(const std::string& rel) const {
    if (root_ == ".") return rel;
    return root_ == "/" ? "/" + rel : root_ + "/" + rel;
  }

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

  void walk(int dirFd, const std::string& path, const std::string& rel) {
    for (const std::string& name : list(dirFd, path)) {
      const std::string childRel = rel.empty() ? name : rel + "/" + name;
      const std::string childPath = onDisk(childRel);
      struct stat st;
      if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        throwSystemError("lstat", childPath);
      const bool isDir = S_ISDIR(st.st_mode);
      if ((isDir && matcher_.match(childRel + "/")) || matcher_.match(childRel)) continue;

      TarEntry entry;
      entry.path = childRel;
      entry.mode = st.st_mode & 07777;
      entry.mtime = roundedSeconds(st.st_mtim);
      if (S_ISLNK(st.st_mode)) {
        entry.type = TarEntry::Type::Symlink;
        entry.linkTarget = readLink(dirFd, name, childPath, st);
      } else if (isDir) {
        entry.type = TarEntry::Type::Directory;
      } else if (S_ISREG(st.st_mode)) {
        entry.type = TarEntry::Type::File;
        entry.size = st.st_size;
      } else {
        continue;  // pipes, sockets, devices
      }
      tar_.writeHeader(entry);

      if (entry.type == TarEntry::Type::File) {
        if (hooks_.beforeContents) hooks_.beforeContents(childRel);
        copyContents(dirFd, name, childPath, st.st_size);
        ++files_;
      } else if (isDir) {
        // Never through a link, even if the directory was swapped for one since its status.
        Fd fd(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) throwSystemError("open", childPath);
        walk(fd.get(), childPath, childRel);
      }
    }
  }

  static std::string readLink(int dirFd, const std::string& name, const std::string& path,
                              const struct stat& st) {
    std::string target(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
    for (;;) {
      const ssize_t n = readlinkat(dirFd, name.c_str(), target.data(), target.size());
      if (n < 0) throwSystemError("readlink", path);
      if (static_cast<size_t>(n) < target.size()) {
        target.resize(static_cast<size_t>(n));
        return target;
      }
      target.resize(target.size() * 2);  // the link changed since its status
    }
  }

  // Copies exactly `size` bytes: the header already promised that many, so a file that ends
  // early or still has bytes after them changed while it was packed, and packing fails.
  void copyContents(int dirFd, const std::string& name, const std::string& path, off_t size) {
    Fd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throwSystemError("open", path);
    struct stat st;
    if (fstat(fd.get(), &st) != 0) throwSystemError("stat", path);
    if (!S_ISREG(st.st_mode)) throw Error(path + ": changed while it was being packed");
    uint64_t remaining = static_cast<uint64_t>(size);
    for (;;) {
      // Asking for one byte more than is left shows growth without another read at the end.
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadSize, remaining + 1));
      const ssize_t n = read(fd.get(), buffer_.data(), want);
      if (n < 0) {
        if (errno == EINTR) continue;
        throwSystemError("read", path);
      }
      const auto got = static_cast<uint64_t>(n);
      if (got > remaining) throw Error(path + ": file grew while it was being packed");
      if (got == 0) {
        if (remaining == 0) return;
        throw Error(path + ": file shrank while it was being packed");
      }
      tar_.writeData({buffer_.data(), static_cast<size_t>(got)});
      remaining -= got;
      // A short read of a regular file means its end: done if nothing more was due.
      if (remaining == 0 && got < want) return;
    }
  }

  const std::string root_;
  const PackHooks& hooks_;
  glob::Matcher matcher_;
  ParallelGzip gzip_;
  TarWriter tar_;
  std::vector<char> buffer_;
  int64_t files_ = 0;
};

}  // namespace

PackResult packDir(const std::string& dir, const PackHooks& hooks) {
  Utf8LocaleScope utf8;
  Packer packer(dir, hooks);
  return packer.run(dir);
}

PackResult packDir(const std::string& dir) {
  return packDir(dir, PackHooks{});
}

}  // namespace skorra::pack
