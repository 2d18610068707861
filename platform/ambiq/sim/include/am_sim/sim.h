#pragma once

// Host simulator of the MCU behind the vendor HAL (host builds only).
//
// It keeps the state every HAL call asks for, so tests can check what the
// firmware configured, and it models what the firmware relies on:
// - the STIMER counter and compare channels and TIMER0, counted from
//   hostsim::VirtualClock; compare matches and overflows are clock alarms
//   that set interrupt status and raise the NVIC lines (hostsim::RaiseIrq);
// - the MCU's memories (ITCM, MRAM, DTCM, shared SRAM, the PSRAM window) as
//   host memory at fixed host addresses, reached through MapAddress; the
//   PSRAM window only while MSPI0 has execute-in-place on;
// - the ranges that survive power-on resets (am_sim/retained_memory.h): the
//   crash region (0x20370000, 0x7580 bytes) and the persistent PSRAM of the
//   core dump. In the simulated watch both are mapped from the MCU memory
//   file that the boot chain names in VEK_SIM_MCU_MEMORY; otherwise the
//   crash region is a memory-mapped file when a path is configured (see
//   PersistentRamPath), else process memory, and the persistent PSRAM is
//   process memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "am_mcu_apollo.h"

namespace am_sim {

// Power-on reset of the simulated MCU: the core register file, the interrupt
// controller, the virtual clock (time 0, alarms disarmed), every HAL state
// and register, and the memories (RAM and PSRAM filled with kPowerOnFill,
// MRAM kept, the crash region re-opened from its backing store and kept).
// Run it with no other thread using the simulator.
void PowerOnReset();

// Byte that fills RAM at power-on (RAM holds no zeros until start-up clears it).
inline constexpr uint8_t kPowerOnFill = 0xCD;

// Chip revision register value at power-on (revision 0x22 has its low byte
// above 0x21, so start-up applies the revision-dependent memory setting).
inline constexpr uint32_t kPowerOnChipRev = 0x22;
// The trim version am_util_id_device reports.
inline constexpr uint32_t kTrimVersion = 6;

// --- Memory -----------------------------------------------------------------

// The host pointer of [address, address + size) when all of it is simulated
// memory that is reachable now; nullptr otherwise (an unmapped address, a
// range crossing a region end, or the PSRAM window while it is not mapped).
void* MapAddress(uint32_t address, uint32_t size);
// The MCU address of the host memory [host, host + size) when all of it lies
// in one simulated memory; nullopt for other host memory.
std::optional<uint32_t> DeviceAddressOf(const void* host, size_t size);

inline constexpr uint32_t kCrashRegionAddress = 0x20370000;
inline constexpr uint32_t kCrashRegionSize = 0x7580;

// Backing store of the crash region chosen at the last power-on reset: the
// MCU memory file named by VEK_SIM_MCU_MEMORY when it maps (it then holds
// the persistent PSRAM too), else the value of the environment variable
// VEK_PERSISTENT_RAM when set, else
// "<VEK_SIM_ROOT>/mcu/persistent_ram.bin" when a path root is set (see
// pathroot), else "" (process memory: survives resets within the process).
std::string PersistentRamPath();

// --- Recorded state ----------------------------------------------------------

struct CacheRange {
  bool all = false;
  uint32_t start = 0;
  uint32_t size = 0;
};

// The cache operations recorded: the latest, between half this and this many.
inline constexpr size_t kCacheRecordLimit = 65536;

struct State {
  std::vector<CacheRange> dcache_invalidates;
  std::vector<CacheRange> dcache_cleans;
  std::optional<uint32_t> spotmgr_profile;
  bool low_power_initialised = false;
  std::vector<int> pwrctrl_controls;
  std::optional<am_hal_pwrctrl_mcu_memory_config_t> mcu_memory_config;
  std::optional<am_hal_pwrctrl_sram_memcfg_t> sram_config;
  std::optional<float> trim_temperature;  // last temperature the trims were set for
  std::optional<am_hal_clkmgr_board_info_t> board_info;
  std::optional<uint32_t> clock_config[AM_HAL_CLKMGR_CLK_ID_MAX];  // requested frequency
  uint32_t master_enables = 0;
  uint32_t master_disables = 0;
  uint32_t normal_sleeps = 0;
  uint32_t deep_sleeps = 0;
  uint64_t delayed_us = 0;
  // MSPI module 0 (the PSRAM controller).
  bool mspi0_initialised = false;
  bool mspi0_powered = false;
  bool mspi0_enabled = false;
  bool mspi0_xip = false;
  // The MCU watchdog. It counts on the virtual clock from `wdt_origin` (the
  // tick of its last start or restart) while started: reaching the
  // interrupt count (with the interrupt on) sets the interrupt status and
  // raises WDT_IRQn when that interrupt is enabled; reaching the reset count
  // (with resets on) records a chip reset and stops it (the host cannot
  // restart the firmware: whoever runs it acts on `wdt_resets`).
  std::optional<am_hal_wdt_config_t> wdt_config;
  bool wdt_started = false;
  bool wdt_locked = false;  // configuration frozen until the next reset
  uint32_t wdt_interrupt_enable = 0;
  uint32_t wdt_interrupt_status = 0;
  uint32_t wdt_restarts = 0;
  uint64_t wdt_origin = 0;
  uint32_t wdt_expiries = 0;  // interrupt counts reached
  uint32_t wdt_resets = 0;    // reset counts reached
  // The MCU's performance mode (1 low power, 2 high performance; 0 until
  // selected) and how often it was selected.
  uint32_t mcu_mode = 0;
  uint32_t mcu_mode_selects = 0;
};

// A copy of the recorded state.
State GetState();

// Calls in the order they were made, formatted like "am_hal_pwrctrl_control(0,
// null)". Configuration calls only (no counter reads, sleeps or delays); the
// oldest entries are dropped beyond kCallLogLimit.
inline constexpr size_t kCallLogLimit = 4096;
std::vector<std::string> CallLog();
void ClearCallLog();

// The simulated power trims hold for 20-degree bands of die temperature
// (Celsius): am_hal_pwrctrl_temp_update returns the band holding the
// temperature it was given.
struct TempBand {
  float low;
  float high;
};
TempBand TrimBandFor(float temperature);

// --- UARTs and pins -------------------------------------------------------------

// Bytes written to UART `module` since the last power-on reset or
// ClearUartOutput, in order.
std::vector<uint8_t> UartOutput(uint32_t module);
void ClearUartOutput(uint32_t module);
// Also copies every byte written to UART `module` to `fd` (-1: none), as
// the simulated watch does with the debug UART.
void SetUartEcho(uint32_t module, int fd);
// Bytes arriving on UART `module`'s receive line, kept until the firmware
// reads them. A read takes what has arrived without waiting for more.
void UartReceive(uint32_t module, const std::vector<uint8_t>& bytes);
// Bytes that have arrived on UART `module` and are not yet read.
size_t UartPendingInput(uint32_t module);

struct UartState {
  bool initialised = false;
  bool powered = false;
  std::optional<am_hal_uart_config_t> config;
  uint32_t flushes = 0;
};
UartState GetUartState(uint32_t module);

// A pin's configuration word, whether its output driver is on, its output
// latch, and every level written to the latch (oldest first, at most
// kPinHistoryLimit). The pad as outside devices see it: am_sim/gpio.h.
inline constexpr size_t kPinHistoryLimit = 64;
struct PinState {
  uint32_t config = 0;
  bool output = false;
  bool level = false;
  std::vector<bool> writes;
};
PinState GetPinState(uint32_t pin);

// --- Watchdog -----------------------------------------------------------------

// Whether the watchdog's counts expire (on unless turned off; a power-on
// reset keeps the choice). Off, it keeps its configuration and restarts but
// never raises its interrupt or resets. For a simulation that runs faster
// than the host can run the firmware: there an idle task starved by the host
// would make it fire.
void SetWatchdogExpiry(bool on);

// --- Timers -------------------------------------------------------------------

// Sets the STIMER counter as if it had counted to `value` (for tests that
// start near an overflow). Counting continues from there.
void StimerSetCounter(uint32_t value);

}  // namespace am_sim
