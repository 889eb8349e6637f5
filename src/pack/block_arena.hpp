#pragma once
// Memory for the packer's large buffers, which live until the archive has been sent: the
// compressed archive itself and the compressor's input chunks.
//
// Touching fresh memory one 4 KiB page at a time costs a fault per page, and on a virtual machine
// a fault costs far more than filling the page (measured here: about 75 MB/s, slower than deflate
// on eight cores). So the memory comes in blocks of one huge page (2 MiB), asked to be backed by
// huge pages where the system offers them, and populated with one call per block: a 100 MB
// archive costs some fifty calls instead of 25,000 faults. Where either request is refused the
// blocks are still ordinary memory.

#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace skorra::pack {

class BlockArena {
 public:
  static constexpr size_t kBlockSize = size_t{2} << 20;

  BlockArena() = default;
  ~BlockArena();
  BlockArena(const BlockArena&) = delete;
  BlockArena& operator=(const BlockArena&) = delete;

  // Room for n bytes, as one or more spans in order: what is left of the current block first,
  // then new blocks. Valid until the arena is destroyed. Thread-safe.
  void allocate(size_t n, std::vector<std::span<char>>& spans);
  // Room for n bytes in one piece, in a new block when what is left of the current one is too
  // small. Thread-safe.
  std::span<char> allocateContiguous(size_t n);

 private:
  // Maps a new block of at least n bytes and makes it the current one.
  void newBlock(size_t n);

  std::mutex mutex_;
  std::vector<std::span<char>> maps_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

}  // namespace skorra::pack
