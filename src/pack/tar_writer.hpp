#pragma once
// The tar side of the upload archive (POSIX.1-2001): one ustar header block per entry, its
// numeric fields always in octal, preceded by a pax extended header only when a value cannot be
// held by its ustar field. The caller writes the contents, the padding and the end itself, so
// contents can go straight from a file into the compressor.

#include <cstddef>
#include <cstdint>
#include <string>

namespace skorra::pack {

struct TarEntry {
  enum class Type { File, Directory, Symlink };
  std::string path;  // relative, "/"-separated; a directory gets its trailing "/" from the writer
  Type type = Type::File;
  unsigned mode = 0;  // permission bits with set-user-ID, set-group-ID and sticky
  int64_t size = 0;   // files only
  int64_t mtime = 0;  // whole seconds
  std::string linkTarget;
};

inline constexpr size_t kTarBlock = 512;
// The end of the stream: two zero blocks, not padded to a record size.
inline constexpr size_t kTarEndBytes = 2 * kTarBlock;

// The largest value of an 11-digit octal field (size, modification time).
inline constexpr int64_t kTarOctal11Max = 077777777777;

// Appends the header blocks of one entry to `out`: a pax extended header first where needed
// (a path that neither the name field nor the prefix and name fields hold, a path or link
// target that is not ASCII, a link target over 100 bytes, a size or time outside 0 to
// kTarOctal11Max), then the ustar header.
void appendTarHeader(const TarEntry& entry, std::string& out);

// The zero bytes that follow `size` bytes of contents up to a whole block.
inline size_t tarPadding(int64_t size) {
  return static_cast<size_t>(-static_cast<uint64_t>(size) % kTarBlock);
}

}  // namespace skorra::pack
