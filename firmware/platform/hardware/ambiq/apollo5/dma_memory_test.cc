// Which buffers DMA may use and the cache maintenance around a transfer, at
// simulated addresses.

#include "hardware/ambiq/apollo5/dma_memory.h"

#include <vector>

#include "am_sim/sim.h"
#include "gtest/gtest.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

constexpr auto kToDevice = DmaMemory::kToDevice;
constexpr auto kFromDevice = DmaMemory::kFromDevice;

// Gives the host memory behind a simulated address, so each case can pick its region and
// alignment. An unmapped range fails the test through EXPECT, because ASSERT cannot be used in a
// function that returns a value.
pw::span<std::byte> At(uint32_t address, uint32_t size) {
  auto* memory = static_cast<std::byte*>(am_sim::MapAddress(address, size));
  EXPECT_NE(memory, nullptr);
  return {memory, size};
}

class DmaMemoryTest : public ::testing::Test {
 protected:
  // The tests count recorded cache operations from zero, so each one needs a freshly reset
  // simulator.
  void SetUp() override { am_sim::PowerOnReset(); }
};

TEST_F(DmaMemoryTest, IsDmaSafeByMemoryDirectionAndCacheLines) {
  struct Case {
    uint32_t address;
    uint32_t size;
    DmaMemory::Direction direction;
    bool safe;
  };
  // A line is 32 bytes. 0x20100004 + 60 ends on a line boundary but starts inside a line;
  // 0x20100000 + 60 starts on one but ends inside a line. At the region ends, 0x2007FFC4 + 60 is
  // exactly 0x20080000, and 0x20087EB4 + 59 stops one byte short of 0x20087EF0.
  const Case cases[] = {
      // Shared SRAM is cached: what the peripheral writes must be whole lines.
      {0x20100004, 60, kFromDevice, false},
      {0x20100004, 60, kToDevice, true},
      {0x20100000, 64, kFromDevice, true},
      {0x20100000, 60, kFromDevice, false},
      // Tightly coupled and non-cacheable memory take any buffer.
      {0x20001004, 60, kFromDevice, true},
      {0x20080004, 60, kFromDevice, true},
      // A buffer ending exactly at an uncached memory's end is not in it.
      {0x2007FFC4, 60, kFromDevice, false},
      {0x2007FFC4, 60, kToDevice, true},
      {0x20087EB4, 60, kFromDevice, false},
      {0x20087EB4, 59, kFromDevice, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DmaMemory::IsDmaSafe(At(c.address, c.size), c.direction), c.safe)
        << std::hex << c.address << " " << std::dec << c.size << " dir "
        << static_cast<int>(c.direction);
  }
}

TEST_F(DmaMemoryTest, APeripheralReadIsCleanedBeforeAndNotInvalidatedAfter) {
  // The unaligned buffer is accepted for this direction: cleaning a shared line only writes data
  // back, and the peripheral changes nothing that the CPU would have to reread.
  const DmaMemory dma(At(0x20100004, 60), kToDevice);
  dma.SyncForDevice();
  dma.SyncForCpu();
  const am_sim::State state = am_sim::GetState();
  ASSERT_EQ(state.dcache_cleans.size(), 1u);
  EXPECT_EQ(state.dcache_cleans[0].start, 0x20100004u);
  EXPECT_EQ(state.dcache_cleans[0].size, 60u);
  EXPECT_TRUE(state.dcache_invalidates.empty());
}

TEST_F(DmaMemoryTest, APeripheralWriteIsCleanedBeforeAndInvalidatedAfter) {
  // 0x20100020 is a multiple of 32 but not of 64, and 64 bytes are two whole lines, so line
  // alignment alone is enough.
  const DmaMemory dma(At(0x20100020, 64), kFromDevice);
  dma.SyncForDevice();
  dma.SyncForCpu();
  const am_sim::State state = am_sim::GetState();
  ASSERT_EQ(state.dcache_cleans.size(), 1u);
  ASSERT_EQ(state.dcache_invalidates.size(), 1u);
  // Only the buffer's range may go: invalidating the whole cache would also discard unwritten data
  // of other owners.
  EXPECT_FALSE(state.dcache_invalidates[0].all);
  EXPECT_EQ(state.dcache_invalidates[0].start, 0x20100020u);
  EXPECT_EQ(state.dcache_invalidates[0].size, 64u);
}

TEST_F(DmaMemoryTest, UncachedBuffersNeedNoMaintenance) {
  // One address from each uncached region; 100 is not a multiple of 32, so the line rule does not
  // apply here either.
  for (uint32_t address : {0x20001000u, 0x20080000u}) {
    const DmaMemory dma(At(address, 100), kFromDevice);
    dma.SyncForDevice();
    dma.SyncForCpu();
  }
  const am_sim::State state = am_sim::GetState();
  EXPECT_TRUE(state.dcache_cleans.empty());
  EXPECT_TRUE(state.dcache_invalidates.empty());
}

TEST_F(DmaMemoryTest, AnUnalignedBufferForThePeripheralToWriteIsFatal) {
  const DmaMemory dma(At(0x20100004, 60), kFromDevice);
  // Both sync calls make the check themselves. Each death runs in a child process, so the same
  // object serves for the second one.
  EXPECT_DEATH(dma.SyncForDevice(),
               "Check failed: IsDmaSafe\\(buffer_, direction_\\)\\. Dma buffer address and size "
               "must be aligned to 32");
  EXPECT_DEATH(dma.SyncForCpu(), "must be aligned to 32");
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5
