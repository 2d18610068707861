/*
 * Compares the engine-plus-software CRC with zlib over many sizes and start offsets, then checks
 * the cache clean, the number of engine calls and the crash on an engine error.
 */
#include "hardware/ambiq/apollo5/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>

#include "am_sim/crc.h"
#include "am_sim/sim.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

class Crc32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    // The odd multiplier makes any 256 consecutive bytes all different, so a skipped or swapped
    // byte changes the input.
    for (size_t i = 0; i < sizeof(bytes_); ++i) bytes_[i] = static_cast<uint8_t>(i * 151 + 29);
  }
  // With the array aligned to 4, the offset used in a test is the real misalignment. The furthest
  // read ends at 3 + 1031 = 1034, within the 1040 bytes.
  alignas(4) uint8_t bytes_[1040];
};

// Every tail length (0-3 bytes past the engine's words), at every alignment
// of the start, equals zlib's CRC-32.
TEST_F(Crc32Test, MatchesZlibForEveryTailAndAlignment) {
  for (size_t offset = 0; offset < 4; ++offset) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{7},
                        size_t{8}, size_t{255}, size_t{1028}, size_t{1030}, size_t{1031}}) {
      const uint8_t* data = bytes_ + offset;
      EXPECT_EQ(Crc32::Calculate(data, size),
                static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(size))))
          << "offset " << offset << ", size " << size;
    }
  }
  // Tail bytes of every value.
  uint8_t all[256 + 3];
  for (size_t i = 0; i < sizeof(all); ++i) all[i] = static_cast<uint8_t>(i);
  // Three bytes contain no whole word, so the data passes only through the byte table, and the
  // sliding start puts every byte value in each tail position.
  for (size_t start = 0; start < 256; ++start) {
    EXPECT_EQ(Crc32::Calculate(all + start, 3), static_cast<uint32_t>(crc32(0L, all + start, 3)))
        << "start " << start;
  }
}

TEST_F(Crc32Test, EngineTakesWholeWordsAfterACacheClean) {
  const unsigned calls = am_sim::CrcCalls();
  Crc32::Calculate(bytes_, 1030);
  EXPECT_EQ(am_sim::CrcCalls(), calls + 1);
  const auto cleans = am_sim::GetState().dcache_cleans;
  ASSERT_FALSE(cleans.empty());
  EXPECT_FALSE(cleans.back().all);
  EXPECT_EQ(cleans.back().start,
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(static_cast<void*>(bytes_))));
  // The clean covers all 1030 bytes, although the engine itself reads only the first 1028.
  EXPECT_EQ(cleans.back().size, 1030u);
}

TEST_F(Crc32Test, FailingEngineIsFatal) {
  // The failure is armed inside the death statement, so it stays in the child process and cannot
  // reach later tests.
  EXPECT_DEATH(
      {
        am_sim::CrcFailNext();
        Crc32::Calculate(bytes_, 8);
      },
      "Hardware CRC32 failed with error");
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5
