// Start-up on the simulated MCU: tables, main-stack watermark, SystemInit,
// the vector table and the reset handler.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "am_mcu_apollo.h"
#include "am_sim/sim.h"
#include "boot/startup.h"
#include "cmsis_core.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/memory_map.h"
#include "hardware/ambiq/apollo5/psram_device.h"
#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"

namespace {

// The tests read this value as "never written": a word that still holds it was neither cleared nor
// copied to.
constexpr uint32_t kFill = 0xCDCDCDCD;  // RAM after power-on

// A power-on reset of the simulated MCU, which also forgets the PSRAM driver
// (on the MCU its state is in RAM).
void PowerOnReset() {
  am_sim::PowerOnReset();
  vek::hardware::ambiq::apollo5::PsramDevice::ResetForTest();
}

// Gives a reference into the host memory behind a device address, so tests can both read and plant
// words.
uint32_t& Word(uint32_t address) { return *static_cast<uint32_t*>(am_sim::MapAddress(address, 4)); }

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Done before the reset, so that a value inherited from the calling shell does not carry into
    // the test.
    unsetenv("VEK_PERSISTENT_RAM");
    PowerOnReset();
  }
};

TEST_F(StartupTest, ZeroingClearsWholeWords) {
  struct Case {
    uint32_t start;
    uint32_t size;
    uint32_t cleared;  // bytes actually cleared
  };
  const Case cases[] = {
      {0x20087F00, 0xF2A52, 0xF2A54},  // shared-SRAM bss of the device image
      {0x20001000, 4, 4},
      {0x20002000, 1, 4},
      {0x20003000, 7, 8},
      {0x20004000, 0, 0},
  };
  for (const Case& c : cases) {
    const vek_boot_ZeroingEntry entry = {c.start, c.size};
    // A single entry serves as a table of one, with the address after it as the end.
    vek_boot_ZeroOutputSections(&entry, &entry + 1);
    // The words on both sides of the range must survive. For size 0 this and the last check look
    // at the words before and at the start, and nothing may have changed.
    EXPECT_EQ(Word(c.start - 4), kFill) << std::hex << c.start;
    if (c.cleared > 0) {
      EXPECT_EQ(Word(c.start), 0u) << std::hex << c.start;
      // Last cleared word: for the first case 0x20087F00 + 0xF2A54 - 4 = 0x2017A950, which holds
      // the two odd bytes of the section.
      EXPECT_EQ(Word(c.start + c.cleared - 4), 0u) << std::hex << c.start;
    }
    EXPECT_EQ(Word(c.start + c.cleared), kFill) << std::hex << c.start;
  }
}

TEST_F(StartupTest, RelocationCopiesWholeWordsFromTheLoadAddress) {
  const uint32_t source = VEK_STARTUP_TABLES_END;  // MRAM
  // Four distinct words, 0x11111111 to 0x44444444, so that a copy from the wrong offset shows.
  for (uint32_t i = 0; i < 4; ++i) Word(source + 4 * i) = 0x11111111u * (i + 1);
  const vek_boot_RelocationEntry entries[] = {
      {source, 0x20100000, 6},      // two words
      {source + 8, 0x20200000, 8},  // two more
  };
  vek_boot_RelocateOutputSections(entries, entries + 2);
  EXPECT_EQ(Word(0x20100000), 0x11111111u);
  // The entry's 6 bytes end in the middle of this word, yet all of it is copied.
  EXPECT_EQ(Word(0x20100004), 0x22222222u);
  EXPECT_EQ(Word(0x20100008), kFill);
  EXPECT_EQ(Word(0x20200000), 0x33333333u);
  EXPECT_EQ(Word(0x20200004), 0x44444444u);
}

TEST_F(StartupTest, EmptyRangesAndNullTablesDoNothing) {
  const vek_boot_ZeroingEntry zero[] = {{0x20001000, 64}, {0x20002000, 64}};
  const vek_boot_RelocationEntry copy[] = {{VEK_STARTUP_TABLES_END, 0x20001000, 64}};
  vek_boot_ZeroOutputSections(zero, zero);         // end == begin
  // A reversed pair must be refused up front; a loop that only stopped on equality would run off
  // the table.
  vek_boot_ZeroOutputSections(zero + 1, zero);     // end < begin
  vek_boot_ZeroOutputSections(nullptr, zero + 2);  // null begin
  vek_boot_RelocateOutputSections(copy, copy);
  vek_boot_RelocateOutputSections(copy + 1, copy);
  vek_boot_RelocateOutputSections(nullptr, copy + 1);
  // This address is both the first zeroing range and the destination of the copy, so one check
  // serves both functions.
  EXPECT_EQ(Word(0x20001000), kFill);
  EXPECT_EQ(Word(0x20002000), kFill);
}

TEST(StartupDeathTest, TableEntryOutsideMemoryIsABusFault) {
  const vek_boot_ZeroingEntry entry = {0x10000000, 4};
  EXPECT_DEATH(vek_boot_ZeroOutputSections(&entry, &entry + 1),
               "Crash: Bus fault: no memory at 0x10000000");
  // The word count must not wrap: 0xFFFFFFFF gives 0x3FFFFFFF + 1 = 0x40000000 words, whereas
  // adding 3 before dividing would wrap to 2 and yield none. The message names the start of the
  // range because the range is looked up as a whole.
  const vek_boot_ZeroingEntry past_the_end = {0x2007FFF0, 0xFFFFFFFF};
  EXPECT_DEATH(vek_boot_ZeroOutputSections(&past_the_end, &past_the_end + 1),
               "Crash: Bus fault: no memory at 0x2007fff0");
}

TEST_F(StartupTest, WatermarkFillsTheMainStackBelowTheStackPointer) {
  __set_MSPLIM(0x20000000);
  __set_MSP(0x20000C00);
  vek_boot_WatermarkMainStack();
  // 128 bytes below the stack pointer, aligned down to 8.
  EXPECT_EQ(vek_boot_MinStackRemaining(), 0xB80u);
  EXPECT_EQ(Word(0x20000000), VEK_BOOT_STACK_WATERMARK);
  // The last filled word. The fill stops at 0x20000C00 - 0x80 = 0x20000B80, which leaves the part
  // of the stack in use untouched.
  EXPECT_EQ(Word(0x20000B7C), VEK_BOOT_STACK_WATERMARK);
  EXPECT_EQ(Word(0x20000B80), kFill);
  EXPECT_EQ(__get_MSPLIM(), 0x20000000u) << "stack limit restored";

  // A deeper stack use overwrites the watermark.
  Word(0x20000400) = 0x12345678;
  // The count runs up from the low end to the first word that is not the watermark. Watermark
  // words above 0x20000400 are still there but no longer count.
  EXPECT_EQ(vek_boot_MinStackRemaining(), 0x400u);
  Word(0x20000000) = 0;
  EXPECT_EQ(vek_boot_MinStackRemaining(), 0u);

  PowerOnReset();
  __set_MSP(0x20000B8C);  // 0x20000B0C aligned down to 8
  vek_boot_WatermarkMainStack();
  EXPECT_EQ(vek_boot_MinStackRemaining(), 0xB08u);
}

TEST(StartupDeathTest, WatermarkWithTheStackPointerOutsideTheMainStackIsFatal) {
  const char* kMessage =
      "Check failed: aligned_sp >= main_stack_low_addr && aligned_sp <= main_stack_high_addr.";
  // Less 128 bytes these give 0x20000C08, eight above the stack's top at 0x20000C00, then
  // 0x1FFFFFF8, below its bottom, and 0x2000FF80, far above it.
  for (uint32_t msp : {0x20000C88u, 0x20000078u, 0x20010000u}) {
    // The block runs in a child process, so the reset and the bad stack pointer do not reach the
    // next pass.
    EXPECT_DEATH(
        {
          PowerOnReset();
          __set_MSP(msp);
          vek_boot_WatermarkMainStack();
        },
        kMessage)
        << std::hex << msp;
  }
}

TEST_F(StartupTest, ResetRunsSystemInitStepsInOrder) {
  pw::log_host::ScopedCapture log;
  Reset_Handler();

  // The PSRAM bring-up comes first: the controller, the chip's registers,
  // execute-in-place and the stored calibration.
  std::vector<std::string> calls = am_sim::CallLog();
  // The data-cache invalidate is the first logged call after the PSRAM bring-up, so it splits the
  // log in two. Were it absent, the remainder would be empty and the comparison below would fail.
  const auto psram_end =
      std::find(calls.begin(), calls.end(), "am_hal_cachectrl_dcache_invalidate(null, true)");
  const std::vector<std::string> psram(calls.begin(), psram_end);
  // Guards the uses of psram[1] and back() that follow.
  ASSERT_GE(psram.size(), 2u);
  EXPECT_EQ(psram[1], "am_hal_mspi_initialize(0)");
  EXPECT_NE(std::find(psram.begin(), psram.end(), "am_hal_mspi_control(0, XIP_EN)"), psram.end());
  EXPECT_EQ(psram.back(), "am_hal_mspi_control(0, DQS, tx=5, rx=12)");
  // The PSRAM calls were copied out above, because erasing invalidates the iterators.
  calls.erase(calls.begin(), psram_end);
  const std::vector<std::string> expected = {
      "am_hal_cachectrl_dcache_invalidate(null, true)",
      "am_hal_spotmgr_profile_set(1)",
      "am_hal_pwrctrl_low_power_init()",
      "am_hal_pwrctrl_control(0, null)",
      "am_hal_pwrctrl_temp_update(25.00)",
      "am_hal_clkmgr_board_info_set(hs=19200000, ls=32768, extref=0)",
      "am_hal_clkmgr_clock_config(4, 0)",
      "am_hal_clkmgr_clock_config(5, 0)",
      "am_hal_pwrctrl_mcu_memory_config(01 07 00 03 00)",
      "am_hal_pwrctrl_sram_config(07 00 00 00 07)",
  };
  // Compares the entire remainder, so an extra, missing or reordered call fails. The interrupt
  // master enable is not in this list and is checked through its counter below.
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(log.Contains("Apply PSRAM Calibration: txdelay=5, rxdelay=12"));
  EXPECT_TRUE(
      log.Contains("PowerTempCompensation - new thresholds after power trims update: low - 20.00, "
                   "high - 40.00"));

  EXPECT_EQ(SCB->VTOR, 0x00450000u);
  EXPECT_EQ(__get_MSPLIM(), 0x20000000u);
  EXPECT_EQ(vek_boot_MinStackRemaining(), 0xB80u) << "watermark from the reset stack pointer";
  EXPECT_EQ(MPU->CTRL, MPU_CTRL_ENABLE_Msk) << "MPU on, no default map";
  EXPECT_EQ(__get_PRIMASK(), 0u);
  EXPECT_EQ(am_sim::GetState().master_enables, 1u);

  for (int irq = 0; irq < VEK_NVIC_IRQ_COUNT; ++irq) {
    // ASSERT stops at the first wrong interrupt instead of reporting every one after it.
    ASSERT_EQ(NVIC_GetPriority(irq), 0x40u) << irq;
    // Only the PSRAM controller's, enabled with it.
    ASSERT_EQ(NVIC_GetEnableIRQ(irq), irq == AM_HAL_MSPI0_IRQ ? 1u : 0u) << irq;
  }
  // A lower number is more urgent: faults at 0x10 pre-empt the debug monitor at 0x20, which
  // pre-empts the interrupts at 0x40.
  EXPECT_EQ(NVIC_GetPriority(DebugMonitor_IRQn), 0x20u);
  EXPECT_EQ(NVIC_GetPriority(MemoryManagement_IRQn), 0x10u);
  EXPECT_EQ(NVIC_GetPriority(BusFault_IRQn), 0x10u);
  EXPECT_EQ(NVIC_GetPriority(UsageFault_IRQn), 0x10u);
  // SystemInit does not set this one, so it keeps its reset priority.
  EXPECT_EQ(NVIC_GetPriority(SVCall_IRQn), 0u);
}

TEST_F(StartupTest, SystemInitClearsTheTablesButNotTheCrashRegion) {
  const uint32_t load = VEK_STARTUP_TABLES_END;
  // Planted at the load address before the reset, in the first and last words of the data, to show
  // that the whole length is copied.
  Word(load) = 0xDA7A0001;
  Word(load + 0x1390) = 0xDA7A0002;  // last word of the 0x1394-byte data
  Word(VEK_NOINIT_START + 0x100) = 0xC0FFEE;
  Reset_Handler();

  struct Range {
    uint32_t start;
    uint32_t size;
  };
  // The device image's bss (sizes rounded to words) and PSRAM ranges.
  const Range cleared[] = {
      {0x20087F00, 0xF2A54}, {0x2017BD00, 0x1F0904}, {0x20000C00, 0x47370}, {0x20049C20, 0x2D5C0},
      {0x20080000, 0x7F00},  {0x6002F600, 0x6D2CA0}, {0x607022A0, 0xD000},
  };
  for (const Range& r : cleared) {
    EXPECT_EQ(Word(r.start), 0u) << std::hex << r.start;
    EXPECT_EQ(Word(r.start + r.size - 4), 0u) << std::hex << r.start;
  }
  EXPECT_EQ(Word(0x2017A958), 0xDA7A0001u);
  EXPECT_EQ(Word(0x2017A958 + 0x1390), 0xDA7A0002u);
  // The word right after the copied data, in the gap before the next bss, is neither copied to nor
  // cleared.
  EXPECT_EQ(Word(0x2017A958 + 0x1394), kFill);
  // The wipe table covers this region, but start-up does not apply that table.
  EXPECT_EQ(Word(VEK_NOINIT_START + 0x100), 0xC0FFEEu);
}

TEST_F(StartupTest, RomModeByteFollowsTheChipRevision) {
  struct Case {
    uint32_t chiprev;
    uint8_t rom_mode;
  };
  // Bit 0 is dropped before the comparison with 0x21: 0x21 becomes 0x20 and gives 0, while 0x23
  // becomes 0x22 and gives 1. In 0x121 the bit above the revision byte is masked off, so it counts
  // as 0x21.
  const Case cases[] = {
      {0x20, 0}, {0x21, 0}, {0x22, 1}, {0x23, 1}, {0x31, 1}, {0x121, 0},
  };
  for (const Case& c : cases) {
    PowerOnReset();
    // Set after the power-on reset and before Reset_Handler, whose SystemInit reads it.
    MCUCTRL->CHIPREV = c.chiprev;
    Reset_Handler();
    const auto config = am_sim::GetState().mcu_memory_config;
    // The optional must hold a value before it is dereferenced below.
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->eROMMode, c.rom_mode) << std::hex << c.chiprev;
    EXPECT_EQ(config->eDTCMCfg, 0x07);
    EXPECT_EQ(config->eNVMCfg, 0x03);
  }
}

TEST_F(StartupTest, VectorTableHasTheDeviceLayout) {
  const vek_boot_Vector* t = vek_boot_vector_table;
  EXPECT_EQ(t[0].word, 0x20000C00u);
  EXPECT_EQ(t[1].handler, &Reset_Handler);
  // Slots are counted from the start of the table here; external interrupt n is slot 16 + n.
  for (int reserved : {8, 9, 10, 13}) EXPECT_EQ(t[reserved].word, 0u) << reserved;
  EXPECT_EQ(t[15].handler, &default_isr) << "SysTick";
  for (int irq : {10, 18, 82}) EXPECT_EQ(t[16 + irq].handler, &empty_isr) << irq;
  for (int irq = 32; irq < 40; ++irq) EXPECT_EQ(t[16 + irq].handler, t[16 + 32].handler);
  for (int irq = 56; irq < 64; ++irq) EXPECT_EQ(t[16 + irq].handler, t[16 + 56].handler);
  for (int irq = 0; irq < 135; ++irq) EXPECT_NE(t[16 + irq].handler, nullptr) << irq;
  for (int irq = 135; irq < 240; ++irq) EXPECT_EQ(t[16 + irq].word, 0u) << irq;
}

TEST_F(StartupTest, ResetInstallsTheVectorTableAsInterruptHandlers) {
  Reset_Handler();
  EXPECT_EQ(hostsim::GetIrqHandler(10), &empty_isr);
  // Compared with the table rather than a named function, as the weak handler resolves to whatever
  // the image links.
  EXPECT_EQ(hostsim::GetIrqHandler(48), vek_boot_vector_table[16 + 48].handler);
  // Its table slot is zero, which installs as a null handler.
  EXPECT_EQ(hostsim::GetIrqHandler(140), nullptr);
  NVIC_EnableIRQ(10);
  hostsim::RaiseIrq(10);  // the empty handler: nothing happens
}

TEST(StartupDeathTest, UnhandledInterruptIsFatal) {
  EXPECT_DEATH(
      {
        PowerOnReset();
        Reset_Handler();
        NVIC_EnableIRQ(48);  // microphone: no driver in this image
        hostsim::RaiseIrq(48);
      },
      "Crash: Unhandled interrupt! ICSR: 0x00000040");
}

}  // namespace
