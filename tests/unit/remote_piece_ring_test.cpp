#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "remote/piece_ring.hpp"

namespace skorra::remote {
namespace {

// Reads and writes interleaved in every order a copier can produce: bytes come out in the order
// they went in, a piece is never reused before it is written, and at most kPieces wait.
TEST(PieceRing, PiecesLeaveInOrderAndAreReusedOnlyWhenWritten) {
  // Each step: 'r' a read fills the free piece, 'w' the oldest piece is written, 'W' every
  // waiting piece is written in one go.
  const std::vector<std::string> schedules = {"rwrwrw",   "rrwwrrww", "rrwrwrww", "rwrrwwrw",
                                              "rrrwwwrw", "rrWrrWrW", "rrrWrrwW", "rWrrrwrW"};
  for (const auto& steps : schedules) {
    SCOPED_TRACE(steps);
    PieceRing ring(8);
    std::string in, out;
    std::vector<const char*> seen;
    int next = 0;
    for (char step : steps) {
      if (step == 'r') {
        ASSERT_TRUE(ring.hasRoom());
        char* room = ring.room();
        for (const char* busy : seen) EXPECT_NE(room, busy) << "piece reused while waiting";
        std::string piece = "p" + std::to_string(next++);
        std::memcpy(room, piece.data(), piece.size());
        ring.filled(piece.size());
        seen.push_back(room);
        in += piece;
      } else if (step == 'w') {
        ASSERT_FALSE(ring.empty());
        out.append(ring.front(), ring.frontSize());
        EXPECT_EQ(ring.front(), seen.front());
        seen.erase(seen.begin());
        ring.written();
      } else {
        ASSERT_EQ(ring.ready(), seen.size());
        for (size_t i = 0; i < seen.size(); ++i) {
          EXPECT_EQ(ring.piece(i), seen[i]);
          out.append(ring.piece(i), ring.pieceBytes(i));
        }
        ring.written(seen.size());
        seen.clear();
      }
      EXPECT_EQ(ring.hasRoom(), seen.size() < PieceRing::kPieces);
      EXPECT_EQ(ring.empty(), seen.empty());
    }
    EXPECT_EQ(out, in);
  }
}

}  // namespace
}  // namespace skorra::remote
