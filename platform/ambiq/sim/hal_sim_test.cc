// Simulated memories, the crash region's backing store, sleep and delays,
// the call log.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "am_mcu_apollo.h"
#include "am_sim/gpio.h"
#include "am_sim/iom.h"
#include "am_sim/retained_memory.h"
#include "am_sim/sim.h"
#include "am_sim/uart.h"
#include "cmsis_core.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "pathroot/pathroot.h"
#include "sim_internal.h"

namespace {

namespace fs = std::filesystem;

class HalSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VEK_PERSISTENT_RAM");
    dir_ = fs::temp_directory_path() /
           ("am_sim_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    am_sim::PowerOnReset();
  }
  void TearDown() override {
    unsetenv("VEK_PERSISTENT_RAM");
    am_sim::PowerOnReset();  // back to process memory
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

uint32_t* Word(uint32_t address) { return static_cast<uint32_t*>(am_sim::MapAddress(address, 4)); }

TEST_F(HalSimTest, AddressMapCoversTheMemoriesAndNothingElse) {
  struct Case {
    uint32_t address;
    uint32_t size;
    bool mapped;
  };
  const Case cases[] = {
      {0x00000400, 4, true},        // ITCM
      {0x0069F780, 16, true},       // MRAM
      {0x20000000, 0xC00, true},    // main stack
      {0x2007FFFC, 4, true},        // last DTCM word
      {0x2007FFFC, 8, false},       // crosses the end of DTCM
      {0x20087F00, 0xF2A54, true},  // shared SRAM
      {0x20370000, 0x7580, true},   // crash region
      {0x40021050, 4, false},       // registers are not memory
      {0x60000000, 4, false},       // PSRAM before its controller maps it
      {0x10000000, 4, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(am_sim::MapAddress(c.address, c.size) != nullptr, c.mapped)
        << std::hex << c.address << " +" << c.size;
  }
  // Contiguous: one host pointer per device range.
  EXPECT_EQ(static_cast<uint8_t*>(am_sim::MapAddress(0x20000000, 4)) + 0xC00,
            am_sim::MapAddress(0x20000C00, 4));
}

TEST_F(HalSimTest, PsramWindowIsReachableOnlyWithExecuteInPlaceOn) {
  void* handle = nullptr;
  ASSERT_EQ(am_hal_mspi_initialize(0, &handle), AM_HAL_STATUS_SUCCESS);
  EXPECT_EQ(am_hal_mspi_enable(handle), AM_HAL_STATUS_INVALID_OPERATION) << "not powered";
  ASSERT_EQ(am_hal_mspi_power_control(handle, AM_HAL_SYSCTRL_WAKE, false), AM_HAL_STATUS_SUCCESS);
  ASSERT_EQ(am_hal_mspi_enable(handle), AM_HAL_STATUS_SUCCESS);
  EXPECT_EQ(am_sim::MapAddress(0x60000000, 4), nullptr);
  ASSERT_EQ(am_hal_mspi_control(handle, AM_HAL_MSPI_REQ_XIP_EN, nullptr), AM_HAL_STATUS_SUCCESS);
  ASSERT_NE(am_sim::MapAddress(0x6070F29C, 4), nullptr);
  *Word(0x60000000) = 0x12345678;
  am_hal_mspi_power_control(handle, AM_HAL_SYSCTRL_DEEPSLEEP, true);
  EXPECT_EQ(am_sim::MapAddress(0x60000000, 4), nullptr);
  EXPECT_EQ(am_hal_mspi_initialize(0, &handle), AM_HAL_STATUS_IN_USE);
}

TEST_F(HalSimTest, PowerOnFillsRamAndKeepsMram) {
  *Word(0x00450000) = 0x11223344;  // MRAM
  *Word(0x20000000) = 0;
  AM_REG_MCU_CONTROL = AM_REG_MCU_CONTROL | 0x440;
  MCUCTRL->CHIPREV = 0x11;
  am_sim::PowerOnReset();
  EXPECT_EQ(AM_REG_MCU_CONTROL, 0u);
  EXPECT_EQ(*Word(0x00450000), 0x11223344u);
  EXPECT_EQ(*Word(0x20000000), 0xCDCDCDCDu);
  EXPECT_EQ(MCUCTRL->CHIPREV, am_sim::kPowerOnChipRev);
}

TEST_F(HalSimTest, CrashRegionInProcessMemorySurvivesResets) {
  EXPECT_EQ(am_sim::PersistentRamPath(), "");
  *Word(0x20370000) = 0xCAFEF00D;
  *Word(0x20377570) = 0x0BADBEEF;
  *Word(0x2036FFFC) = 0x5555AAAA;  // just below the crash region: ordinary RAM
  am_sim::PowerOnReset();
  EXPECT_EQ(*Word(0x20370000), 0xCAFEF00Du);
  EXPECT_EQ(*Word(0x20377570), 0x0BADBEEFu);
  EXPECT_EQ(*Word(0x2036FFFC), 0xCDCDCDCDu);
}

TEST_F(HalSimTest, CrashRegionIsAFileNamedByTheEnvironmentOrThePathRoot) {
  const std::string explicit_file = (dir_ / "ram.bin").string();
  setenv("VEK_PERSISTENT_RAM", explicit_file.c_str(), 1);
  am_sim::PowerOnReset();
  EXPECT_EQ(am_sim::PersistentRamPath(), explicit_file);
  EXPECT_EQ(fs::file_size(explicit_file), am_sim::kCrashRegionSize);
  *Word(0x20370004) = 0xA1B2C3D4;
  am_sim::PowerOnReset();
  EXPECT_EQ(*Word(0x20370004), 0xA1B2C3D4u);

  unsetenv("VEK_PERSISTENT_RAM");
  {
    vek::pathroot::ScopedRoot root(dir_.string());
    am_sim::PowerOnReset();
    const std::string rooted = (dir_ / "mcu" / "persistent_ram.bin").string();
    EXPECT_EQ(am_sim::PersistentRamPath(), rooted);
    EXPECT_NE(*Word(0x20370004), 0xA1B2C3D4u) << "another store";
    *Word(0x20370004) = 0x01020304;
  }
  // The bytes are in the files.
  auto word_at_4 = [](const fs::path& path) {
    uint32_t words[2] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      EXPECT_EQ(std::fread(words, 4, 2, f), 2u);
      std::fclose(f);
    }
    return words[1];
  };
  EXPECT_EQ(word_at_4(explicit_file), 0xA1B2C3D4u);
  EXPECT_EQ(word_at_4(dir_ / "mcu" / "persistent_ram.bin"), 0x01020304u);
}

// In the simulated watch the boot chain names the MCU memory file: the crash
// region and the persistent PSRAM are mapped from its retained ranges, so
// what the image writes there is in the file at once (for the next boot's
// bootloader), and the rest of the file is left alone.
TEST_F(HalSimTest, RetainedMemoryIsMappedFromTheMcuMemoryFile) {
  const std::string file = (dir_ / "mcu_memory").string();
  {
    std::string bytes(am_sim::kMcuMemoryPagesOffset + 8, '\0');
    std::memcpy(bytes.data(), am_sim::kMcuMemoryMagic, sizeof(am_sim::kMcuMemoryMagic));
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  setenv(am_sim::kMcuMemoryEnv, file.c_str(), 1);
  am_sim::PowerOnReset();
  EXPECT_EQ(am_sim::PersistentRamPath(), file);
  *Word(0x20370008) = 0x0C0FFEE0;
  void* handle = nullptr;
  ASSERT_EQ(am_hal_mspi_initialize(0, &handle), AM_HAL_STATUS_SUCCESS);
  ASSERT_EQ(am_hal_mspi_power_control(handle, AM_HAL_SYSCTRL_WAKE, false), AM_HAL_STATUS_SUCCESS);
  ASSERT_EQ(am_hal_mspi_enable(handle), AM_HAL_STATUS_SUCCESS);
  ASSERT_EQ(am_hal_mspi_control(handle, AM_HAL_MSPI_REQ_XIP_EN, nullptr), AM_HAL_STATUS_SUCCESS);
  // The core dump's buffer, at the start of the persistent PSRAM, and its
  // end beyond 8 MiB.
  *Word(0x6070F2A0) = 0x11112222;
  *Word(0x60ADFBBC) = 0x33334444;
  *Word(0x60000000) = 0x55556666;  // ordinary PSRAM
  am_sim::PowerOnReset();
  EXPECT_EQ(*Word(0x20370008), 0x0C0FFEE0u);
  const auto word_at = [&](uint64_t offset) {
    uint32_t word = 0;
    FILE* f = std::fopen(file.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      std::fseek(f, static_cast<long>(offset), SEEK_SET);
      EXPECT_EQ(std::fread(&word, 4, 1, f), 1u);
      std::fclose(f);
    }
    return word;
  };
  const am_sim::RetainedRange& crash = am_sim::kRetainedRanges[0];
  const am_sim::RetainedRange& psram = am_sim::kRetainedRanges[1];
  EXPECT_EQ(word_at(crash.file_offset + 8), 0x0C0FFEE0u);
  EXPECT_EQ(word_at(psram.file_offset + 0x2A0), 0x11112222u);
  EXPECT_EQ(word_at(psram.file_offset + (0x60ADFBBC - psram.address)), 0x33334444u);
  EXPECT_EQ(word_at(am_sim::kMcuMemoryPagesOffset), 0u);  // the boot chain's pages
  am_hal_mspi_disable(handle);
  am_hal_mspi_deinitialize(handle);
  unsetenv(am_sim::kMcuMemoryEnv);
}

TEST_F(HalSimTest, SleepMovesVirtualTimeToTheNextInterrupt) {
  static int fired = 0;
  fired = 0;
  hostsim::SetIrqHandler(STIMER_CMPR0_IRQn, [] {
    ++fired;
    am_hal_stimer_int_clear(0xFF);
  });
  NVIC_EnableIRQ(STIMER_CMPR0_IRQn);
  am_hal_stimer_config(AM_HAL_STIMER_XTAL_32KHZ | AM_HAL_STIMER_CFG_COMPARE_A_ENABLE);
  am_hal_stimer_int_enable(AM_HAL_STIMER_INT_COMPAREA);
  am_hal_stimer_compare_delta_set(0, 1000);

  const uint32_t state = am_hal_interrupt_master_disable();
  am_hal_sysctrl_sleep(AM_HAL_SYSCTRL_SLEEP_DEEP);
  EXPECT_EQ(hostsim::VirtualClock::Get().Now(), 1000u);
  EXPECT_EQ(fired, 0) << "handler waits for interrupts to be unmasked";
  am_hal_interrupt_master_set(state);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(am_sim::GetState().deep_sleeps, 1u);
}

TEST_F(HalSimTest, DelayPassesVirtualTimeWithoutLosingFractions) {
  for (int i = 0; i < 1000; ++i) am_util_delay_us(1);
  // 1000 us is 32.768 ticks.
  EXPECT_EQ(hostsim::VirtualClock::Get().Now(), 32u);
  am_util_delay_us(1000000);
  EXPECT_EQ(hostsim::VirtualClock::Get().Now(), 32u + 32768u);
  EXPECT_EQ(am_sim::GetState().delayed_us, 1001000u);
}

TEST_F(HalSimTest, TemperatureTrimsReturnTheirBand) {
  am_hal_pwrctrl_temp_thresh_t band{};
  ASSERT_EQ(am_hal_pwrctrl_temp_update(25.0f, &band), AM_HAL_STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(band.fLowThresh, 20.0f);
  EXPECT_FLOAT_EQ(band.fHighThresh, 40.0f);
  ASSERT_EQ(am_hal_pwrctrl_temp_update(-5.0f, &band), AM_HAL_STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(band.fLowThresh, -20.0f);
  EXPECT_FLOAT_EQ(band.fHighThresh, 0.0f);
  EXPECT_EQ(am_hal_pwrctrl_temp_update(25.0f, nullptr), AM_HAL_STATUS_INVALID_ARG);
}

// The log keeps arguments, not text: what it shows must be what printf
// would have made at the call, even when a string argument has changed since.
// An outside device on a UART's transmit line gets the bytes of a
// non-blocking write before the write's completion interrupt runs, and can
// answer at once on the receive line; it stays wired across a power-on reset.
TEST_F(HalSimTest, UartTransmitSinkSeesBytesBeforeTheWriteCompletes) {
  constexpr uint32_t kModule = 2;
  static void* handle = nullptr;
  static bool write_done = false;
  ASSERT_EQ(am_hal_uart_initialize(kModule, &handle), AM_HAL_STATUS_SUCCESS);
  ASSERT_EQ(am_hal_uart_power_control(handle, AM_HAL_SYSCTRL_WAKE, false), AM_HAL_STATUS_SUCCESS);
  am_hal_uart_config_t config{};
  config.ui32BaudRate = 115200;
  ASSERT_EQ(am_hal_uart_configure(handle, &config), AM_HAL_STATUS_SUCCESS);
  const int irq = AM_HAL_UART_IRQ_NUMBER(kModule);
  hostsim::SetIrqHandler(irq, [] {
    uint32_t status = 0;
    am_hal_uart_interrupt_status_get(handle, &status, true);
    am_hal_uart_interrupt_clear(handle, status);
    am_hal_uart_interrupt_service(handle, status);
  });
  NVIC_EnableIRQ(static_cast<IRQn_Type>(irq));

  std::vector<uint8_t> seen;
  bool done_when_seen = true;
  am_sim::UartSetTransmitSink(kModule, [&](const uint8_t* bytes, size_t size) {
    seen.insert(seen.end(), bytes, bytes + size);
    done_when_seen = write_done;
    am_sim::UartReceive(kModule, {0x04});  // the answer, from inside the sink
  });
  uint8_t command[] = {0x01, 0x03, 0x0C, 0x00};
  const am_hal_uart_transfer_t write = {AM_HAL_UART_NONBLOCKING_WRITE,
                                        command,
                                        sizeof(command),
                                        0,
                                        nullptr,
                                        [](uint32_t, void*) { write_done = true; },
                                        nullptr};
  am_hal_uart_interrupt_enable(handle, AM_HAL_UART_INT_TX);
  write_done = false;
  ASSERT_EQ(am_hal_uart_transfer(handle, &write), AM_HAL_STATUS_SUCCESS);
  EXPECT_TRUE(write_done);
  EXPECT_FALSE(done_when_seen);
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x01, 0x03, 0x0C, 0x00}));
  EXPECT_EQ(am_sim::UartPendingInput(kModule), 1u);

  am_sim::PowerOnReset();
  ASSERT_EQ(am_hal_uart_initialize(kModule, &handle), AM_HAL_STATUS_SUCCESS);
  ASSERT_EQ(am_hal_uart_power_control(handle, AM_HAL_SYSCTRL_WAKE, false), AM_HAL_STATUS_SUCCESS);
  ASSERT_EQ(am_hal_uart_configure(handle, &config), AM_HAL_STATUS_SUCCESS);
  const am_hal_uart_transfer_t blocking = {
      AM_HAL_UART_BLOCKING_WRITE, command, 1, 0, nullptr, nullptr, nullptr};
  ASSERT_EQ(am_hal_uart_transfer(handle, &blocking), AM_HAL_STATUS_SUCCESS);
  EXPECT_EQ(seen.size(), 5u);
  am_sim::UartSetTransmitSink(kModule, nullptr);
  hostsim::ResetInterrupts();
}

// A pad handed from GPIO back to its peripheral keeps its level; the
// configuration watcher still hears of it.
TEST_F(HalSimTest, ConfigurationWatcherHearsEveryPadConfiguration) {
  constexpr uint32_t kPin = 81;
  std::vector<uint32_t> configs;
  am_sim::GpioWatchConfig(kPin, [&](uint32_t config) { configs.push_back(config); });
  am_hal_gpio_state_write(kPin, AM_HAL_GPIO_OUTPUT_SET);
  am_hal_gpio_pinconfig(kPin, am_hal_gpio_pincfg_output);
  const am_hal_gpio_pincfg_t peripheral = {
      (1u << AM_HAL_GPIO_CFG_FNSEL_Pos) |
      (AM_HAL_GPIO_PIN_OUTCFG_PUSHPULL << AM_HAL_GPIO_CFG_OUTCFG_Pos)};
  am_hal_gpio_pinconfig(kPin, peripheral);
  am_sim::GpioWatchConfig(kPin, nullptr);
  am_hal_gpio_pinconfig(kPin, am_hal_gpio_pincfg_output);
  EXPECT_EQ(configs,
            (std::vector<uint32_t>{am_hal_gpio_pincfg_output.ui32Word, peripheral.ui32Word}));
}

// A chip model that drives its line from a register write (as the PMIC's
// interrupt line follows a status clear): the pad changes once the bus has
// let its lock go, before the transfer call returns, and the pad's watcher
// may then use the bus. Changing it under the bus lock could deadlock with
// an edge's interrupt handler that reads the bus.
TEST_F(HalSimTest, APadAModelDrivesDuringATransferChangesOnceTheBusIsFree) {
  constexpr uint32_t kModule = 3;  // nothing of the board's on it
  constexpr uint32_t kLine = 40;
  struct LineChip : am_sim::I2cTargetModel {
    bool level_during_write = true;
    bool Write(const uint8_t*, uint32_t, bool) override {
      am_sim::GpioDrive(kLine, true);
      am_sim::GpioPulse(kLine, false);
      level_during_write = am_sim::GpioPadLevel(kLine);
      return true;
    }
    bool Read(uint8_t*, uint32_t) override { return true; }
  } chip;
  std::vector<bool> seen;
  size_t transactions_seen = 0;
  am_sim::GpioWatch(kLine, [&](bool level) {
    seen.push_back(level);
    transactions_seen = am_sim::IomTransactions(kModule).size();
  });
  void* handle = nullptr;
  ASSERT_EQ(am_hal_iom_initialize(kModule, &handle), AM_HAL_STATUS_SUCCESS);
  ASSERT_EQ(am_hal_iom_power_ctrl(handle, AM_HAL_SYSCTRL_WAKE, false), AM_HAL_STATUS_SUCCESS);
  am_hal_iom_config_t config{};
  config.eInterfaceMode = AM_HAL_IOM_I2C_MODE;
  config.ui32ClockFreq = 400000;
  ASSERT_EQ(am_hal_iom_configure(handle, &config), AM_HAL_STATUS_SUCCESS);
  ASSERT_EQ(am_hal_iom_enable(handle), AM_HAL_STATUS_SUCCESS);
  am_sim::IomAttachI2cModel(kModule, 0x2A, &chip);

  alignas(4) uint32_t word = 0x0102;
  am_hal_iom_transfer_t transfer{};
  transfer.uPeerInfo.ui32I2CDevAddr = 0x2A;
  transfer.ui32NumBytes = 2;
  transfer.eDirection = AM_HAL_IOM_TX;
  transfer.pui32TxBuffer = &word;
  ASSERT_EQ(am_hal_iom_blocking_transfer(handle, &transfer), AM_HAL_STATUS_SUCCESS);
  EXPECT_FALSE(chip.level_during_write);
  // High, then the pulse's low and high, in order, each with the bus free.
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(transactions_seen, 1u);
  EXPECT_TRUE(am_sim::GpioPadLevel(kLine));
  am_sim::GpioWatch(kLine, nullptr);
  am_sim::IomAttachI2cModel(kModule, 0x2A, nullptr);
}

TEST_F(HalSimTest, CallLogShowsEachCallAsPrintfMadeItThen) {
  char name[16];
  std::strcpy(name, "uart0");
  const std::string long_arg(300, 'x');
  char expected[6][256];
  am_sim::internal::LogCall("plain()");
  std::snprintf(expected[0], 256, "plain()");
  am_sim::internal::LogCall("f(%s, %08x, %-4d|, %u, %.2f, %%, %c)", name, 0xBEEFu, -7, 4000000000u,
                            2.345, 'q');
  std::snprintf(expected[1], 256, "f(%s, %08x, %-4d|, %u, %.2f, %%, %c)", name, 0xBEEFu, -7,
                4000000000u, 2.345, 'q');
  std::strcpy(name, "changed");
  // %hhu is given 300 on purpose: it prints as 44, the promoted int cut to a byte.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
  am_sim::internal::LogCall("g(%*d, %.*s, %zu, %lld, %lx, %hhu)", 6, 42, 3, "abcdef", size_t{12},
                            -5ll, 0xABCDEFul, 300);
  std::snprintf(expected[2], 256, "g(%*d, %.*s, %zu, %lld, %lx, %hhu)", 6, 42, 3, "abcdef",
                size_t{12}, -5ll, 0xABCDEFul, 300);
#pragma GCC diagnostic pop
  // Cut like a 256-byte line, whether the arguments fit the record or not.
  am_sim::internal::LogCall("long(%s)", long_arg.c_str());
  std::snprintf(expected[3], 256, "long(%s)", long_arg.c_str());
  am_sim::internal::LogCall("%s%s", long_arg.c_str() + 200, long_arg.c_str() + 150);
  std::snprintf(expected[4], 256, "%s%s", long_arg.c_str() + 200, long_arg.c_str() + 150);
  const char* volatile null_string = nullptr;
  am_sim::internal::LogCall("null(%s) tail", null_string);
  std::snprintf(expected[5], 256, "null(%s) tail", "(null)");

  const std::vector<std::string> log = am_sim::CallLog();
  ASSERT_EQ(log.size(), 6u);
  for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i], expected[i]) << i;
  EXPECT_EQ(log[1].substr(0, 8), "f(uart0,");
  EXPECT_EQ(log[3].size(), 255u);

  am_sim::ClearCallLog();
  EXPECT_TRUE(am_sim::CallLog().empty());
}

TEST_F(HalSimTest, CallLogKeepsTheLatestCalls) {
  const size_t calls = am_sim::kCallLogLimit + 10;
  for (size_t i = 0; i < calls; ++i) am_sim::internal::LogCall("call(%zu)", i);
  const std::vector<std::string> log = am_sim::CallLog();
  ASSERT_EQ(log.size(), am_sim::kCallLogLimit);
  EXPECT_EQ(log.front(), "call(10)");
  EXPECT_EQ(log.back(), "call(" + std::to_string(calls - 1) + ")");
  // A cache clean on a range is logged as before.
  const am_hal_cachectrl_range_t range = {0x20001000, 0x406};
  am_hal_cachectrl_dcache_clean(&range);
  am_hal_cachectrl_dcache_clean(nullptr);
  am_hal_cachectrl_dcache_invalidate(&range, false);
  const std::vector<std::string> after = am_sim::CallLog();
  EXPECT_EQ(after[after.size() - 3], "am_hal_cachectrl_dcache_clean({0x20001000, 0x406})");
  EXPECT_EQ(after[after.size() - 2], "am_hal_cachectrl_dcache_clean(null)");
  EXPECT_EQ(after.back(), "am_hal_cachectrl_dcache_invalidate({0x20001000, 0x406}, false)");
}

// The watchdog counts on the virtual clock: clock select 3 is one count a
// second (32768 ticks), clock select 1 128 counts a second (256 ticks).
constexpr uint64_t kSecond = hostsim::kTicksPerSecond;

int g_watchdog_interrupts = 0;

void StartWatchdog(uint32_t clock_select, uint32_t interrupt_count, bool reset,
                   uint32_t reset_count, bool lock) {
  g_watchdog_interrupts = 0;
  hostsim::SetIrqHandler(WDT_IRQn, [] {
    ++g_watchdog_interrupts;
    am_hal_wdt_interrupt_clear(AM_HAL_WDT_MCU, AM_HAL_WDT_INTERRUPT_MCU);
  });
  NVIC_EnableIRQ(WDT_IRQn);
  const am_hal_wdt_config_t config = {clock_select, true, interrupt_count, reset, reset_count};
  ASSERT_EQ(am_hal_wdt_config(AM_HAL_WDT_MCU, &config), AM_HAL_STATUS_SUCCESS);
  ASSERT_EQ(am_hal_wdt_interrupt_enable(AM_HAL_WDT_MCU, AM_HAL_WDT_INTERRUPT_MCU),
            AM_HAL_STATUS_SUCCESS);
  ASSERT_EQ(am_hal_wdt_start(AM_HAL_WDT_MCU, lock), AM_HAL_STATUS_SUCCESS);
}

TEST_F(HalSimTest, WatchdogPettedInTimeNeverExpiresAndExpiresOnceWhenNotPetted) {
  auto& clock = hostsim::VirtualClock::Get();
  StartWatchdog(3, 59, false, 0, true);
  // Pets a tick before the count is reached, ten times over.
  for (int i = 0; i < 10; ++i) {
    clock.AdvanceBy(59 * kSecond - 1);
    ASSERT_EQ(am_hal_wdt_restart(AM_HAL_WDT_MCU), AM_HAL_STATUS_SUCCESS);
  }
  EXPECT_EQ(g_watchdog_interrupts, 0);
  EXPECT_EQ(am_sim::GetState().wdt_expiries, 0u);

  // Not petted: the interrupt at the 59th count after the last pet, once.
  const uint64_t last_pet = clock.Now();
  clock.AdvanceBy(59 * kSecond - 1);
  EXPECT_EQ(g_watchdog_interrupts, 0);
  clock.AdvanceBy(1);
  EXPECT_EQ(g_watchdog_interrupts, 1);
  EXPECT_EQ(clock.Now(), last_pet + 59 * kSecond);
  clock.AdvanceBy(300 * kSecond);
  EXPECT_EQ(g_watchdog_interrupts, 1);
  EXPECT_EQ(am_sim::GetState().wdt_expiries, 1u);
  EXPECT_EQ(am_sim::GetState().wdt_resets, 0u) << "resets are off";

  // Started locked: it can be neither stopped nor configured again.
  EXPECT_EQ(am_hal_wdt_stop(AM_HAL_WDT_MCU), AM_HAL_STATUS_INVALID_OPERATION);
  const am_hal_wdt_config_t config = {3, true, 10, false, 0};
  EXPECT_EQ(am_hal_wdt_config(AM_HAL_WDT_MCU, &config), AM_HAL_STATUS_INVALID_OPERATION);
}

TEST_F(HalSimTest, WatchdogStopsWhenStoppedAndResetsAtItsResetCount) {
  auto& clock = hostsim::VirtualClock::Get();
  StartWatchdog(1, 2, true, 4, false);
  clock.AdvanceBy(256);
  ASSERT_EQ(am_hal_wdt_stop(AM_HAL_WDT_MCU), AM_HAL_STATUS_SUCCESS);
  clock.AdvanceBy(100 * kSecond);
  EXPECT_EQ(g_watchdog_interrupts, 0);
  EXPECT_EQ(am_sim::GetState().wdt_resets, 0u);

  // Started again: the interrupt at 2 counts, the reset at 4, which stops it.
  ASSERT_EQ(am_hal_wdt_start(AM_HAL_WDT_MCU, false), AM_HAL_STATUS_SUCCESS);
  clock.AdvanceBy(2 * 256);
  EXPECT_EQ(g_watchdog_interrupts, 1);
  clock.AdvanceBy(2 * 256 - 1);
  EXPECT_EQ(am_sim::GetState().wdt_resets, 0u);
  clock.AdvanceBy(1);
  EXPECT_EQ(am_sim::GetState().wdt_resets, 1u);
  EXPECT_FALSE(am_sim::GetState().wdt_started);

  // With its interrupt masked in the watchdog the status is set but the
  // line stays quiet until the interrupt is enabled.
  am_sim::PowerOnReset();
  const am_hal_wdt_config_t config = {1, true, 1, false, 0};
  ASSERT_EQ(am_hal_wdt_config(AM_HAL_WDT_MCU, &config), AM_HAL_STATUS_SUCCESS);
  ASSERT_EQ(am_hal_wdt_start(AM_HAL_WDT_MCU, false), AM_HAL_STATUS_SUCCESS);
  g_watchdog_interrupts = 0;
  hostsim::SetIrqHandler(WDT_IRQn, [] { ++g_watchdog_interrupts; });
  NVIC_EnableIRQ(WDT_IRQn);
  clock.AdvanceBy(256);
  uint32_t status = 0;
  ASSERT_EQ(am_hal_wdt_interrupt_status_get(AM_HAL_WDT_MCU, false, &status), AM_HAL_STATUS_SUCCESS);
  EXPECT_EQ(status, AM_HAL_WDT_INTERRUPT_MCU);
  EXPECT_EQ(g_watchdog_interrupts, 0);
  ASSERT_EQ(am_hal_wdt_interrupt_enable(AM_HAL_WDT_MCU, AM_HAL_WDT_INTERRUPT_MCU),
            AM_HAL_STATUS_SUCCESS);
  EXPECT_EQ(g_watchdog_interrupts, 1);
}

TEST_F(HalSimTest, WatchdogWithExpiryOffNeverFires) {
  auto& clock = hostsim::VirtualClock::Get();
  am_sim::SetWatchdogExpiry(false);
  StartWatchdog(1, 2, true, 4, false);
  clock.AdvanceBy(100 * kSecond);
  EXPECT_EQ(g_watchdog_interrupts, 0);
  EXPECT_EQ(am_sim::GetState().wdt_resets, 0u);
  // Back on: the count that has passed expires at once.
  am_sim::SetWatchdogExpiry(true);
  clock.AdvanceBy(1);
  EXPECT_EQ(g_watchdog_interrupts, 1);
  EXPECT_EQ(am_sim::GetState().wdt_resets, 1u);
}

}  // namespace
