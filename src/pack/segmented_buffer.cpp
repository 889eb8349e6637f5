/*
 * Implements the buffer as anonymous private mmap segments. append fills the last segment and maps
 * a new one when it is full, so bytes always sit in segment order. take copies the segments in
 * that order into one string, unmapping each as it goes and leaving the buffer empty. The
 * destructor unmaps whatever take has not released.
 */
#include "pack/segmented_buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace skorra::pack {

SegmentedBuffer::~SegmentedBuffer() {
  for (Segment& s : segments_) release(s);
}

void SegmentedBuffer::release(Segment& s) {
  if (s.data) munmap(s.data, s.capacity);
  s.data = nullptr;
}

void SegmentedBuffer::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (segments_.empty() || segments_.back().used == segments_.back().capacity) {
      // Mapped directly so that a released segment goes back to the system at once.
      const size_t capacity = std::max(segmentSize_, size_t{4096});
      void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      segments_.push_back({static_cast<char*>(p), 0, capacity});
    }
    Segment& s = segments_.back();
    // Copies only what fits; for example, 5000 bytes into fresh 4096-byte segments take two
    // passes, 4096 bytes and then 904.
    const size_t n = std::min(bytes.size(), s.capacity - s.used);
    std::memcpy(s.data + s.used, bytes.data(), n);
    s.used += n;
    size_ += n;
    bytes.remove_prefix(n);
  }
}

std::string SegmentedBuffer::take() {
  std::string out;
  out.reserve(size_);  // pages are only touched as they are filled
  for (Segment& s : segments_) {
    out.append(s.data, s.used);
    release(s);
  }
  segments_.clear();
  size_ = 0;
  return out;
}

}  // namespace skorra::pack
