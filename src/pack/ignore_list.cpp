#include "pack/ignore_list.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skorra::pack {

namespace {

// The whole file, or false when it cannot be read for any reason. Only regular files count:
// opening a named pipe must not hang the packer.
bool readRegularFile(const std::string& path, std::string& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[65536];
  while (ok) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

void appendLines(const std::string& text, std::vector<std::string>& lines) {
  // Every piece between line feeds, the empty one after a final line feed included.
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      return;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

}  // namespace

std::vector<std::string> readIgnoreList(const std::string& root) {
  std::vector<std::string> lines{".git/"};
  for (const char* name : {".gitignore", ".skorraignore"}) {
    std::string text;
    if (readRegularFile(root + "/" + name, text)) appendLines(text, lines);
  }
  return lines;
}

}  // namespace skorra::pack
