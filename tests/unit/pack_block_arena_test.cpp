/*
 * Checks BlockArena, which hands out memory from blocks of kBlockSize bytes. allocate appends
 * spans covering a request, carrying on from the last byte given out and starting a new block when
 * the current one runs out. allocateContiguous returns a single span of the size asked for. The
 * tests write every byte to show it is usable, check that no two grants overlap, and run four
 * threads against one arena.
 */
#include "pack/block_arena.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using skorra::pack::BlockArena;
constexpr size_t kBlock = BlockArena::kBlockSize;

TEST(BlockArena, SpansCoverTheRequestInOrderAcrossBlocks) {
  BlockArena arena;
  std::vector<std::span<char>> first, second;
  arena.allocate(kBlock - 100, first);
  arena.allocate(300, second);  // 100 bytes left in the first block, 200 in a new one
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 2u);
  // The second request begins exactly where the first ended, taking the 100 bytes left in the
  // first block.
  EXPECT_EQ(second[0].data(), first[0].data() + first[0].size());
  EXPECT_EQ(second[0].size(), 100u);
  EXPECT_EQ(second[1].size(), 200u);
  // Blocks start on a huge-page border, so the system can back them with huge pages.
  for (const auto& s : {first[0], second[1]})
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.data()) % kBlock, 0u);
  // The memory is there to be written, all of it.
  std::memset(first[0].data(), 1, first[0].size());
  for (const auto& s : second) std::memset(s.data(), 2, s.size());
  EXPECT_EQ(first[0].back(), 1);
}

TEST(BlockArena, ContiguousRoomNeverStraddlesBlocks) {
  const struct {
    size_t before, size;
  } cases[] = {{0, 256 << 10}, {kBlock - 10, 256 << 10}, {100, kBlock}, {0, 3 * kBlock + 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "after " << c.before << " bytes, " << c.size << " bytes");
    BlockArena arena;
    std::vector<std::span<char>> spans;
    if (c.before) arena.allocate(c.before, spans);
    const std::span<char> room = arena.allocateContiguous(c.size);
    EXPECT_EQ(room.size(), c.size);
    std::memset(room.data(), 3, room.size());
    for (const auto& s : spans) {
      // The room must lie wholly before or wholly after each span handed out earlier.
      EXPECT_TRUE(room.data() >= s.data() + s.size() || room.data() + room.size() <= s.data());
    }
  }
}

TEST(BlockArena, ThreadsGetDisjointRoom) {
  BlockArena arena;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::vector<std::span<char>>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const size_t before = got[t].size();
        // Sizes run from 20000 to 27363 bytes (20000 + 37 * 199), so every call asks for a
        // different amount while the threads race.
        arena.allocate(20000 + 37 * i, got[t]);
        for (size_t k = before; k < got[t].size(); ++k)
          std::memset(got[t][k].data(), 'a' + t, got[t][k].size());
      }
    });
  for (auto& th : threads) th.join();
  // Every byte still holds what its own thread wrote.
  for (int t = 0; t < kThreads; ++t)
    for (const auto& s : got[t])
      for (char ch : s) ASSERT_EQ(ch, 'a' + t) << "thread " << t;
}

}  // namespace
