#pragma once
// Packing a local directory into the upload archive: a gzip-compressed tar stream of every file,
// directory and symbolic link below it that the ignore rules leave in, built wholly in memory.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pack/piece_list.hpp"

namespace skorra::pack {

struct PackResult {
  PieceList archive;  // complete: its size is the length that is uploaded
  int64_t files = 0;  // regular files whose contents went in
};

// Throws skorra::Error with the file system's or the writers' text on any failure, and when the
// path is not a directory (a link to one yields an archive without entries).
PackResult packDir(const std::string& dir);

// A file that no archive may carry (one holding a secret), under whatever name or link it has in
// the tree, together with the lock and temporary files that its writers keep beside it.
struct Withheld {
  struct Identity {
    dev_t dev;
    ino_t ino;
  };
  std::optional<Identity> file;  // the file itself; none while it does not exist
  Identity folder;               // the folder it is written in
  std::string name;              // its name there: "<name>.lock" and "<name>.tmp.*" go with it
};

struct PackHooks {
  // Called with an entry's relative path after its header is written and before its contents
  // are read; lets tests change a file at exactly that moment.
  std::function<void(const std::string& rel)> beforeContents;
  // Files left out whatever the ignore rules say, and who hears of each one left out (its path
  // as given for the directory, and whether it is the withheld file or one beside it).
  std::vector<Withheld> withheld;
  std::function<void(const std::string& path, bool sibling)> onWithheld;
};
PackResult packDir(const std::string& dir, const PackHooks& hooks);

}  // namespace skorra::pack
