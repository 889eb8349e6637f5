#pragma once
// The buffers of one copying direction of a tunnel connection: a few fixed pieces used in turn,
// so that the next piece is read while the one before it is still being written, and no buffer
// is allocated per read.

#include <array>
#include <cstddef>
#include <memory>

namespace skorra::remote {

class PieceRing {
 public:
  static constexpr std::size_t kPieces = 2;

  explicit PieceRing(std::size_t pieceSize) : size_(pieceSize) {}

  std::size_t pieceSize() const { return size_; }

  // Whether a free piece is left to read into.
  bool hasRoom() const { return count_ < kPieces; }
  // The free piece that the next read fills (only when hasRoom()). Allocated on first use and
  // left uninitialised: a connection that stays quiet touches no memory of its own.
  char* room() {
    auto& piece = pieces_[(head_ + count_) % kPieces];
    if (!piece) piece.reset(new char[size_]);
    return piece.get();
  }
  // The read into room() delivered `n` bytes: the piece waits to be written.
  void filled(std::size_t n) {
    sizes_[(head_ + count_) % kPieces] = n;
    ++count_;
  }

  bool empty() const { return count_ == 0; }
  // The oldest piece not yet written (only when !empty()).
  const char* front() const { return pieces_[head_].get(); }
  std::size_t frontSize() const { return sizes_[head_]; }
  // The oldest piece has been written: it is free again.
  void written() {
    head_ = (head_ + 1) % kPieces;
    --count_;
  }

 private:
  std::size_t size_;
  std::array<std::unique_ptr<char[]>, kPieces> pieces_;
  std::array<std::size_t, kPieces> sizes_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace skorra::remote
