#include "pack/block_arena.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace skorra::pack {

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it, and that is fine
#endif

}  // namespace

BlockArena::~BlockArena() {
  for (std::span<char> m : maps_) munmap(m.data(), m.size());
}

void BlockArena::newBlock(size_t n) {
  const size_t size = (n + kBlockSize - 1) / kBlockSize * kBlockSize;
  // One block more than needed, so that an aligned start can be cut out of it: huge pages only
  // back aligned ranges.
  const size_t mapped = size + kBlockSize;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  char* start = static_cast<char*>(p);
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kBlockSize - 1) &
                                          ~uintptr_t{kBlockSize - 1});
  if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
  char* end = aligned + size;
  if (end < start + mapped) munmap(end, static_cast<size_t>(start + mapped - end));
  maps_.emplace_back(aligned, size);
  madvise(aligned, size, MADV_HUGEPAGE);
  madvise(aligned, size, MADV_POPULATE_WRITE);
  next_ = aligned;
  left_ = size;
}

void BlockArena::allocate(size_t n, std::vector<std::span<char>>& spans) {
  std::lock_guard lock(mutex_);
  while (n > 0) {
    if (left_ == 0) newBlock(kBlockSize);
    const size_t k = std::min(n, left_);
    spans.emplace_back(next_, k);
    next_ += k;
    left_ -= k;
    n -= k;
  }
}

std::span<char> BlockArena::allocateContiguous(size_t n) {
  std::lock_guard lock(mutex_);
  if (left_ < n) newBlock(n);
  std::span<char> s(next_, n);
  next_ += n;
  left_ -= n;
  return s;
}

}  // namespace skorra::pack
