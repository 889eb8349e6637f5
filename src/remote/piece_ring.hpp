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
  static constexpr std::size_t kPieces = 3;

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
  // How many pieces wait to be written.
  std::size_t ready() const { return count_; }
  // The i-th oldest piece not yet written (i < ready()): the oldest is 0.
  const char* piece(std::size_t i) const { return pieces_[(head_ + i) % kPieces].get(); }
  std::size_t pieceBytes(std::size_t i) const { return sizes_[(head_ + i) % kPieces]; }
  const char* front() const { return piece(0); }
  std::size_t frontSize() const { return pieceBytes(0); }
  // The oldest n pieces have been written: they are free again.
  void written(std::size_t n = 1) {
    head_ = (head_ + n) % kPieces;
    count_ -= n;
  }

 private:
  std::size_t size_;
  std::array<std::unique_ptr<char[]>, kPieces> pieces_;
  std::array<std::size_t, kPieces> sizes_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace skorra::remote
