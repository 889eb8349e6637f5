#pragma once
// Bytes kept as the pieces they were produced in, in order, never joined: an archive of a
// hundred megabytes is handed on (to the upload) as a list of views into the memory it was
// written to, which the list keeps alive, not by copying the bytes.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skorra::pack {

class PieceList {
 public:
  PieceList() = default;
  // Pieces that live in `storage`, kept as long as the list or a copy of storage() is.
  explicit PieceList(std::shared_ptr<const void> storage) : storage_(std::move(storage)) {}

  void append(std::string_view piece) {
    size_ += piece.size();
    if (!piece.empty()) pieces_.push_back(piece);
  }

  // All bytes, counted over the pieces.
  size_t size() const { return size_; }
  const std::vector<std::string_view>& pieces() const { return pieces_; }
  const std::shared_ptr<const void>& storage() const { return storage_; }

  // One joined copy, for callers that want a single block and can afford it (tests, tools).
  std::string joined() const {
    std::string out;
    out.reserve(size_);
    for (std::string_view p : pieces_) out += p;
    return out;
  }

 private:
  std::shared_ptr<const void> storage_;
  std::vector<std::string_view> pieces_;
  size_t size_ = 0;
};

}  // namespace skorra::pack
