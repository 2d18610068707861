/*
 * Builds real first-fit allocators over small pools, runs the dump and the statistics on them and
 * checks the captured log text. The long dump is parsed back into address and size pairs, which
 * are compared with a separate walk over the same blocks. Other cases overwrite a block header to
 * provoke the error line and work out the expected totals by hand.
 */
#include "base/memory/heap_dump.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_allocator/first_fit.h"
#include "pw_log/host_sink.h"

namespace vek::memory {
namespace {

using pw::allocator::BlockInfo;
using pw::allocator::FirstFitAllocator;
using pw::allocator::Layout;

std::vector<std::string> Lines(const pw::log_host::ScopedCapture& log) {
  std::vector<std::string> lines;
  std::istringstream text(log.Text());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The bytes come first because the allocator is built over them.
struct Pool {
  alignas(16) std::byte bytes[8192] = {};
  FirstFitAllocator allocator{pw::ByteSpan(bytes, sizeof(bytes))};
};

TEST(DumpHeapBlocks, CompactLinesOfAtMost140Characters) {
  Pool pool;
  std::vector<void*> blocks;
  for (int i = 0; i < 60; ++i) blocks.push_back(pool.allocator.Allocate(Layout(16 + i)));
  // Frees every third block. Its neighbours stay in use, so the free blocks cannot merge and the
  // dump shows both kinds.
  for (int i = 0; i < 60; i += 3) pool.allocator.Deallocate(blocks[i]);
  std::vector<BlockInfo> expected;
  ASSERT_TRUE(pool.allocator.WalkBlocks([&](const BlockInfo& b) { expected.push_back(b); }).ok());

  pw::log_host::ScopedCapture log;
  DumpHeapBlocks(pool.allocator);
  const std::vector<std::string> lines = Lines(log);
  ASSERT_GT(lines.size(), 2u);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  std::vector<size_t> first_pair_of_line;
  for (size_t i = 0; i < lines.size(); ++i) {
    first_pair_of_line.push_back(pairs.size());
    const std::string& line = lines[i];
    EXPECT_LE(line.size(), 140u);
    ASSERT_EQ(line.rfind(i == 0 ? "  S" : "  |", 0), 0u) << line;
    // Both line openings are three characters long, so this lands on the first address either way.
    const char* p = line.c_str() + 3;
    unsigned address = 0;
    unsigned size = 0;
    int used = 0;
    // %n stores how many characters were read and does not count towards the result, so a full
    // pair gives 2. The pointer then moves past the pair and its separator.
    while (std::sscanf(p, "%x|%x%n", &address, &size, &used) == 2) {
      pairs.emplace_back(address, size);
      p += used;
      if (*p == '|') ++p;
    }
    EXPECT_EQ(*p, '\0') << line;
  }
  // A line ends only when the next pair would not fit on it.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    // The pair that opens the next line must have been too long for this one. This catches lines
    // that are broken too early, which the length limit alone would let through.
    const auto& [address, size] = pairs[first_pair_of_line[i + 1]];
    char piece[24];
    const int n = std::snprintf(piece, sizeof(piece), "|%x|%x", address, size);
    EXPECT_GT(lines[i].size() + static_cast<size_t>(n), 140u) << lines[i];
  }
  ASSERT_EQ(pairs.size(), expected.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(pairs[i].first,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(expected[i].address)));
    EXPECT_EQ(pairs[i].second, expected[i].outer_size | (expected[i].used ? 1u : 0u));
  }
}

TEST(DumpHeapBlocks, DamagedBlocksAreReported) {
  Pool pool;
  auto* a = static_cast<std::byte*>(pool.allocator.Allocate(Layout(64)));
  ASSERT_NE(pool.allocator.Allocate(Layout(64)), nullptr);
  // Writes past the 64 usable bytes into the header of the second block, which is why that block
  // was allocated. The walk then fails with status 15, data loss.
  std::memset(a, 0xFF, 64 + pw::allocator::Block::kHeaderSize);
  pw::log_host::ScopedCapture log;
  DumpHeapBlocks(pool.allocator);
  EXPECT_EQ(log.Text(), "Failed to dump heap blocks: (15)):\n");
}

TEST(LogBlockStats, CountsAndLargestBlocks) {
  Pool pool;
  void* a = pool.allocator.Allocate(Layout(1024));
  void* b = pool.allocator.Allocate(Layout(96));
  void* c = pool.allocator.Allocate(Layout(32));
  pool.allocator.Deallocate(b);
  const size_t h = pw::allocator::Block::kHeaderSize;
  // Four headers are taken off: those of the three allocations and that of the free block at the
  // end. The freed 96 bytes lie between two used blocks, so they stay a second, smaller free
  // block.
  const size_t rest = 8192 - (1024 + h) - (96 + h) - (32 + h) - h;
  pw::log_host::ScopedCapture log;
  LogBlockStats(pool.allocator);
  char line[160];
  std::snprintf(line, sizeof(line),
                "  Num Allocated: 2 Largest Alloc: 1024 Num Free: 2 Largest Free: %zu", rest);
  EXPECT_TRUE(log.Contains(line)) << log.Text();
  (void)a;
  (void)c;
}

}  // namespace
}  // namespace vek::memory
