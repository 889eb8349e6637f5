#pragma once
// Bytes kept as the pieces they were produced in, in order, never joined: an archive of a
// hundred megabytes is handed on (to the upload) by moving the list, not by copying the bytes.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace skorra::pack {

class PieceList {
 public:
  void append(std::string piece) {
    size_ += piece.size();
    if (!piece.empty()) pieces_.push_back(std::move(piece));
  }

  // All bytes, counted over the pieces.
  size_t size() const { return size_; }
  const std::vector<std::string>& pieces() const { return pieces_; }
  // The pieces themselves; the list is empty afterwards.
  std::vector<std::string> release() {
    size_ = 0;
    return std::exchange(pieces_, {});
  }

  // One joined copy, for callers that want a single block and can afford it (tests, tools).
  std::string joined() const {
    std::string out;
    out.reserve(size_);
    for (const std::string& p : pieces_) out += p;
    return out;
  }
  operator std::string() const { return joined(); }

 private:
  std::vector<std::string> pieces_;
  size_t size_ = 0;
};

}  // namespace skorra::pack
