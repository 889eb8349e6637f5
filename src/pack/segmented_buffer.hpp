#pragma once
// A growing byte buffer made of large separately mapped segments. Growing never copies, and
// take() releases each segment as soon as it has been copied into the final string, so turning
// the buffer into one block costs one segment of memory on top of the result, not a second copy.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skorra::pack {

class SegmentedBuffer {
 public:
  explicit SegmentedBuffer(size_t segmentSize = size_t{8} << 20) : segmentSize_(segmentSize) {}
  ~SegmentedBuffer();
  SegmentedBuffer(const SegmentedBuffer&) = delete;
  SegmentedBuffer& operator=(const SegmentedBuffer&) = delete;

  void append(std::string_view bytes);
  size_t size() const { return size_; }
  // All bytes as one string; the buffer is empty afterwards.
  std::string take();

 private:
  struct Segment {
    char* data;
    size_t used;
    size_t capacity;
  };
  void release(Segment& s);

  size_t segmentSize_;
  size_t size_ = 0;
  std::vector<Segment> segments_;
};

}  // namespace skorra::pack
