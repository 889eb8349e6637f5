// Ignore matching at scale, two ways:
//   glob_bench list IGNOREFILE PATHLIST
//       decides every path of the list on its own against ".git/" and the file's lines (a path
//       ending in "/" is a directory: its directory form first, then itself), the raw matching
//       cost of 100 lines per path;
//   glob_bench walk DIR
//       walks DIR in the packer's order (sorted, without following links, ".git/" and
//       DIR/.gitignore; the type of an entry from the listing, as git takes it)
//       and prints every excluded regular file, files inside excluded directories included, which
//       is what `git ls-files --others --ignored --exclude-standard` prints on the same tree.
// Excluded paths go to standard output, a summary with the time to standard error.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "glob/glob.hpp"
#include "pack/ignore_list.hpp"

namespace {

std::vector<std::string> readLines(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Walker {
  const skorra::glob::Matcher& matcher;
  std::string out;
  size_t decided = 0, excluded = 0;

  void walk(int dirFd, const std::string& rel, bool inExcluded) {
    DIR* d = fdopendir(dup(dirFd));
    if (!d) return;
    // Like git, trust the entry type that the directory listing gives, when it gives one.
    std::vector<std::pair<std::string, unsigned char>> names;
    while (const dirent* e = readdir(d)) {
      const std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n, e->d_type);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& [name, type] : names) {
      const std::string child = rel.empty() ? name : rel + "/" + name;
      bool isDir = type == DT_DIR;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        isDir = S_ISDIR(st.st_mode);
      }
      bool hit = inExcluded;
      if (!hit) {
        ++decided;
        hit = (isDir && matcher.match(child + "/")) || matcher.match(child);
      }
      if (isDir) {
        const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (fd < 0) continue;
        walk(fd, child, hit);
        close(fd);
      } else if (hit) {
        ++excluded;
        out += child;
        out += '\n';
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "list" && argc == 4) || (mode == "walk" && argc == 3))) {
    std::fprintf(stderr, "usage: glob_bench list IGNOREFILE PATHLIST | glob_bench walk DIR\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  size_t decided = 0, excluded = 0;
  if (mode == "list") {
    std::vector<std::string> lines = readLines(argv[2]);
    lines.insert(lines.begin(), ".git/");
    const std::vector<std::string> paths = readLines(argv[3]);
    const skorra::glob::Matcher matcher(lines);
    for (const std::string& path : paths) {
      bool hit;
      if (!path.empty() && path.back() == '/')
        hit =
            matcher.match(path) || matcher.match(std::string_view(path).substr(0, path.size() - 1));
      else
        hit = matcher.match(path);
      ++decided;
      if (hit) {
        ++excluded;
        out += path;
        out += '\n';
      }
    }
  } else {
    const skorra::glob::Matcher matcher(skorra::pack::readIgnoreList(argv[2]));
    const int fd = open(argv[2], O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
      std::perror(argv[2]);
      return 1;
    }
    Walker w{matcher, {}, 0, 0};
    w.walk(fd, "", false);
    close(fd);
    out = std::move(w.out);
    decided = w.decided;
    excluded = w.excluded;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fprintf(stderr, "%zu paths decided, %zu excluded, %.3f s\n", decided, excluded, seconds);
  return 0;
}
