#pragma once
// Packing a local directory into the upload archive: a gzip-compressed tar stream of every file,
// directory and symbolic link below it that the ignore rules leave in, built wholly in memory.

#include <cstdint>
#include <functional>
#include <string>

#include "pack/piece_list.hpp"

namespace skorra::pack {

struct PackResult {
  PieceList archive;  // complete: its size is the length that is uploaded
  int64_t files = 0;  // regular files whose contents went in
};

// Throws skorra::Error with the file system's or the writers' text on any failure, and when the
// path is not a directory (a link to one yields an archive without entries).
PackResult packDir(const std::string& dir);

struct PackHooks {
  // Called with an entry's relative path after its header is written and before its contents
  // are read; lets tests change a file at exactly that moment.
  std::function<void(const std::string& rel)> beforeContents;
};
PackResult packDir(const std::string& dir, const PackHooks& hooks);

}  // namespace skorra::pack
