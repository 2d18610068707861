// MPU programming into the simulated register file.

#include <array>
#include <cstdint>

#include "am_sim/sim.h"
#include "cmsis_core.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/mpu_regions.h"
#include "hardware/cpu/armv8m/mpu.h"

namespace {

namespace armv8m = vek::hardware::cpu::armv8m;
using vek::hardware::ambiq::apollo5::kDefaultMpuRegions;
using vek::hardware::ambiq::apollo5::kMspiOffMpuRegions;

class MpuTest : public ::testing::Test {
 protected:
  void SetUp() override { am_sim::PowerOnReset(); }
};

TEST_F(MpuTest, DefaultRegionsProgramTheMemoryMap) {
  MPU->RBAR = 0x1234;  // leftovers of an earlier configuration
  vek_hardware_ambiq_apollo5_MpuInit();

  // Attribute slots in order of first use: 0x44, 0xAA, 0xFF, 0x04.
  EXPECT_EQ(MPU->MAIR0, 0x04FFAA44u);
  EXPECT_EQ(MPU->MAIR1, 0u);
  const std::array<armv8m::RegionRegisters, 16> expected = {{
      {0x00000406, 0x0003B221},  // ITCM, read-only, executable
      {0x20000003, 0x200771C1},  // main stack and DTCM
      {0x200771E7, 0x2007C5A1},  // DTCM read-only data
      {0x00450006, 0x0069E3C3},  // MRAM code
      {0x0069F787, 0x007B77C3},  // MRAM read-only data and the start-up tables
      {0x007FF007, 0x007FFFE3},  // provisioning page
      {0x20080003, 0x20087EE1},  // non-cacheable SRAM
      {0x20087F03, 0x20377565},  // shared SRAM
      {0x60000006, 0x60000045},  // PSRAM text
      {0x607022A2, 0x6070F285},  // PSRAM loadable-text window, read-write, executable
      {0x60000067, 0x6002D205},  // PSRAM read-only data
      {0x6002D223, 0x60702285},  // PSRAM data and bss
      {0x40000003, 0x4FFFFFE7},  // peripherals, device memory
      {0, 0},
      {0, 0},
      {0, 0},
  }};
  for (uint32_t i = 0; i < expected.size(); ++i) {
    const auto actual = armv8m::SimulatedRegion(i);
    EXPECT_EQ(actual.rbar, expected[i].rbar) << "region " << i;
    EXPECT_EQ(actual.rlar, expected[i].rlar) << "region " << i;
  }
  EXPECT_EQ(MPU->CTRL, MPU_CTRL_ENABLE_Msk);
  EXPECT_NE(SCB->SHCSR & SCB_SHCSR_MEMFAULTENA_Msk, 0u);
  EXPECT_EQ(__get_PRIMASK(), 0u) << "interrupts unmasked again";
}

TEST_F(MpuTest, StartupTablesStayReadableUnderTheMpu) {
  // The persistent-RAM check reads the wipe table after the MPU is on.
  const uint32_t wipe_table = VEK_STARTUP_TABLES_END - 32;
  bool covered = false;
  for (const auto& r : kDefaultMpuRegions) {
    covered |= r.base <= wipe_table && VEK_STARTUP_TABLES_END <= r.end &&
               (r.access & 0x4) != 0 /* read-only */;
  }
  EXPECT_TRUE(covered);
}

TEST_F(MpuTest, PsramOffRegionsLeaveOutThePsramWindow) {
  for (const auto& r : kMspiOffMpuRegions) {
    EXPECT_FALSE(r.base >= 0x60000000u && r.base < 0x70000000u) << std::hex << r.base;
  }
  armv8m::MpuInit(kMspiOffMpuRegions, armv8m::Privdefena::kDisabled);
  EXPECT_EQ(armv8m::SimulatedRegion(8).rbar, 0x40000003u);
  EXPECT_EQ(armv8m::SimulatedRegion(9).rlar, 0u);
}

TEST_F(MpuTest, PrivdefenaAndDisable) {
  armv8m::MpuInit(kDefaultMpuRegions, armv8m::Privdefena::kEnabled);
  EXPECT_EQ(MPU->CTRL, MPU_CTRL_ENABLE_Msk | MPU_CTRL_PRIVDEFENA_Msk);
  armv8m::MpuDisable();
  EXPECT_EQ(MPU->CTRL, 0u);
}

TEST(MpuDeathTest, MoreRegionsThanTheHardwareHasIsFatal) {
  std::array<armv8m::MpuRegion, 17> regions;
  regions.fill({0x20000000, 0x20001000, 0x44, 0x3});
  EXPECT_DEATH(
      {
        am_sim::PowerOnReset();
        armv8m::MpuInit(regions, armv8m::Privdefena::kDisabled);
      },
      "Check failed: n_regs >= mpu_regions.size\\(\\)\\.");
}

TEST(MpuDeathTest, NineDistinctAttributesAreFatal) {
  std::array<armv8m::MpuRegion, 9> regions;
  for (size_t i = 0; i < regions.size(); ++i) {
    regions[i] = {0x20000000u + 0x1000u * static_cast<uint32_t>(i),
                  0x20001000u + 0x1000u * static_cast<uint32_t>(i), static_cast<uint8_t>(0x40 + i),
                  0x3};
  }
  // Eight distinct attributes fit.
  am_sim::PowerOnReset();
  armv8m::MpuInit(pw::span(regions).first(8), armv8m::Privdefena::kDisabled);
  EXPECT_EQ(MPU->MAIR1, 0x47464544u);
  EXPECT_DEATH(
      {
        am_sim::PowerOnReset();
        armv8m::MpuInit(regions, armv8m::Privdefena::kDisabled);
      },
      "Check failed: mair_index >= 0\\.");
}

}  // namespace
