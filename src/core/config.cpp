#include "core/config.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>

#include "core/file_lock.hpp"
#include "core/files.hpp"
#include "sys/ending_signals_held.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra {
namespace {

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A directory named by the environment, or "" when it names none. A relative value is no
// directory of the user's: it would follow the working directory, put the token into whatever
// tree the user stands in (and into the next upload of it), and lose the sign-in one level down.
std::string absoluteDirFrom(const char* name) {
  std::string dir = envValue(name);
  return !dir.empty() && dir.front() == '/' ? dir : std::string();
}

std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void makeDirs(const std::string& dir) {
  if (dir.empty() || dir == "/" || dir == ".") return;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throwSystemError("mkdir", dir, ENOTDIR);
    return;
  }
  makeDirs(parentOf(dir));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throwSystemError("mkdir", dir, errno);
}

std::string temporaryPrefix(const std::string& path) {
  return path + ".tmp.";
}

// Whether a name in the file's folder is one that writeTemporary gives: the prefix, then the
// process number and a random number, both in decimal digits.
bool isTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix) return false;
  std::string_view rest = name.substr(prefix.size());
  auto digits = [](std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  size_t dot = rest.find('.');
  return dot != std::string_view::npos && digits(rest.substr(0, dot)) &&
         digits(rest.substr(dot + 1));
}

// Removes what earlier saves left when they were killed outright or the machine stopped: each
// such file may hold the token. The caller holds the lock, so no save is between writing its
// temporary file and renaming it. A file that cannot be removed stays; the save goes on.
void removeLeftTemporaries(const std::string& path) {
  const std::string prefix = temporaryPrefix(baseName(path));
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(parentOf(path).c_str()), closedir);
  if (!dir) return;
  while (const dirent* entry = readdir(dir.get()))
    if (isTemporaryName(entry->d_name, prefix)) unlinkat(dirfd(dir.get()), entry->d_name, 0);
}

// Writes data to a new file named uniquely for this process, so that concurrent saves never
// interleave their bytes; the caller renames it into place.
std::string writeTemporary(const std::string& path, const std::string& data) {
  std::random_device rd;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = temporaryPrefix(path) + std::to_string(getpid()) + "." + std::to_string(rd() & 0xffffff);
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) throwSystemError("open", tmp, errno);
  }
  if (fd < 0) throwSystemError("open", tmp, EEXIST);
  if (int err = writeAll(fd, data); err != 0) {
    close(fd);
    unlink(tmp.c_str());
    throwSystemError("write", tmp, err);
  }
  if (fsync(fd) != 0) {
    int err = errno;
    close(fd);
    unlink(tmp.c_str());
    throwSystemError("sync", tmp, err);
  }
  if (close(fd) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    throwSystemError("close", tmp, err);
  }
  return tmp;
}

// How long a saving command waits for another to finish its save.
constexpr std::chrono::seconds kLockWait{10};
// Symbolic links followed at most, as the system itself does before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

// Writes the record to the file through a temporary file renamed over it. The caller holds the
// lock.
void writeFile(const std::string& target, const Config& config) {
  removeLeftTemporaries(target);
  std::string data = encodeConfig(config);
  // From the temporary file's creation to its rename or removal, a request to end the process
  // waits: ending in between would leave a copy of the token that nothing ever removes.
  sys::EndingSignalsHeld held;
  std::string tmp = writeTemporary(target, data);
  if (rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    throwSystemError("rename " + tmp, target, err);
  }
}

}  // namespace

std::string workingDirectory() {
  std::string buf(4096, '\0');
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) throw Error("getwd: " + systemReason(errno));
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

std::string configPath() {
  std::string explicitPath = envValue("SKORRA_CONFIG");
  if (!explicitPath.empty()) return explicitPath;
  std::string dir = absoluteDirFrom("XDG_CONFIG_HOME");
  if (dir.empty()) {
    std::string home = absoluteDirFrom("HOME");
    if (home.empty()) throw Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
    dir = home + "/.config";
  }
  return dir + "/skorra/config.json";
}

std::string encodeConfig(const Config& config) {
  // The file always has a links object, also when the map was never filled.
  Config copy = config;
  copy.links.markPresent();
  return json::encodeIndented(copy);
}

Config loadConfig() {
  Config config;
  std::string path = configPath();
  std::optional<std::string> data = readRegularFileIfExists(path);
  if (data && !data->empty()) {
    try {
      json::decode(*data, config);
    } catch (const Error& e) {
      throw Error(strf("parse %s: %s", path, e.what()), std::current_exception());
    }
  }
  config.links.markPresent();
  std::string override = envValue("SKORRA_API_URL");
  if (!override.empty()) config.apiUrl = override;
  return config;
}

std::string configTarget() {
  const std::string path = configPath();
  std::string target = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::string dest(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n;
    while ((n = readlink(target.c_str(), dest.data(), dest.size())) >= 0 &&
           static_cast<size_t>(n) == dest.size())
      dest.resize(dest.size() * 2);
    if (n < 0) throwSystemError("readlink", target, errno);
    dest.resize(static_cast<size_t>(n));
    target = !dest.empty() && dest.front() == '/' ? dest : parentOf(target) + "/" + dest;
  }
  throwSystemError("open", path, ELOOP);
}

void Config::save() const {
  std::string target = configTarget();
  makeDirs(parentOf(target));
  FileLock lock(target + ".lock", kLockWait);
  writeFile(target, *this);
}

Config updateConfig(const std::function<void(Config&)>& change) {
  std::string target = configTarget();
  makeDirs(parentOf(target));
  FileLock lock(target + ".lock", kLockWait);
  Config config = loadConfig();
  change(config);
  writeFile(target, config);
  return config;
}

std::string directoryToLink() {
  std::string dir = workingDirectory();
  if (!validUtf8(dir))
    throw Error(
        strf("cannot link %s: its path is not valid UTF-8, which the configuration "
             "file cannot hold",
             quote(dir)));
  return dir;
}

FoundLink Config::link() const {
  std::string dir = workingDirectory();
  while (true) {
    auto it = links.find(dir);
    if (it != links.end()) return {it->second, dir};
    std::string parent = parentOf(dir);
    if (parent == dir) throw Error("no project linked to this directory; run `skorra link`");
    dir = parent;
  }
}

}  // namespace skorra
