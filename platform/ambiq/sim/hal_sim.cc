// The HAL calls of power, clocks, caches, interrupts, sleep and delays,
// recorded for tests; and the power-on reset.

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <thread>

#include "am_sim/sim.h"
#include "cmsis_core.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "sim_internal.h"

am_sim_registers_t am_sim_regs;

namespace am_sim {
namespace internal {

std::recursive_mutex& StateMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

State& MutableState() {
  static State state;
  return state;
}

namespace {

std::deque<std::string>& Log() {
  static std::deque<std::string> log;
  return log;
}

// Busy-waiting so far, and the clock ticks it has moved time by.
uint64_t g_delayed_us = 0;
uint64_t g_delay_ticks = 0;

}  // namespace

void LogCall(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::lock_guard lock(StateMutex());
  auto& log = Log();
  log.emplace_back(line);
  while (log.size() > kCallLogLimit) log.pop_front();
}

void ResetMisc() {
  std::lock_guard lock(StateMutex());
  MutableState() = State{};
  Log().clear();
  g_delayed_us = 0;
  g_delay_ticks = 0;
  am_sim_regs = am_sim_registers_t{};
  am_sim_regs.mcuctrl.CHIPREV = kPowerOnChipRev;
}

bool AnyEnabledIrqPending() {
  for (int i = 0; i < 16; ++i) {
    if (__atomic_load_n(const_cast<uint32_t*>(&NVIC->ISPR[i]), __ATOMIC_SEQ_CST) &
        __atomic_load_n(const_cast<uint32_t*>(&NVIC->ISER[i]), __ATOMIC_SEQ_CST)) {
      return true;
    }
  }
  return false;
}

bool PsramMapped() {
  std::lock_guard lock(StateMutex());
  const State& s = MutableState();
  return s.mspi0_initialised && s.mspi0_powered && s.mspi0_enabled && s.mspi0_xip;
}

namespace {

void AdvanceForDelay(uint32_t us) {
  auto& clock = hostsim::VirtualClock::Get();
  if (clock.IsRealTime()) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
    return;
  }
  uint64_t ticks;
  {
    std::lock_guard lock(StateMutex());
    g_delayed_us += us;
    const uint64_t due = g_delayed_us * hostsim::kTicksPerSecond / 1000000;
    ticks = due - g_delay_ticks;
    g_delay_ticks = due;
  }
  if (ticks > 0) clock.AdvanceBy(ticks);
}

// Drivers maintain the cache on every transfer: only the latest are kept.
void TrimCacheRecord(std::vector<am_sim::CacheRange>& record) {
  if (record.size() > am_sim::kCacheRecordLimit) {
    record.erase(record.begin(), record.begin() + am_sim::kCacheRecordLimit / 2);
  }
}

const char* Range(const am_hal_cachectrl_range_t* range, char* buffer, size_t size) {
  if (range == nullptr) return "null";
  std::snprintf(buffer, size, "{0x%08x, 0x%x}", range->ui32StartAddr, range->ui32Size);
  return buffer;
}

}  // namespace
}  // namespace internal

void PowerOnReset() {
  vek_sim_core_Reset();
  hostsim::ResetInterrupts();
  hostsim::VirtualClock::Get().Reset();
  internal::ResetMisc();
  internal::ResetUarts();
  internal::ResetStimer();
  internal::ResetTimers();
  internal::ResetMemory();
  internal::ResetGpio();
  internal::ResetIos();
  internal::ResetIom();
  internal::ResetCrc();
  internal::ResetSmallPeripherals();
  internal::ResetMspi();
  internal::ResetMram();
}

State GetState() {
  std::lock_guard lock(internal::StateMutex());
  return internal::MutableState();
}

std::vector<std::string> CallLog() {
  std::lock_guard lock(internal::StateMutex());
  auto& log = internal::Log();
  return std::vector<std::string>(log.begin(), log.end());
}

void ClearCallLog() {
  std::lock_guard lock(internal::StateMutex());
  internal::Log().clear();
}

TempBand TrimBandFor(float temperature) {
  const float low = std::floor(temperature / 20.0f) * 20.0f;
  return TempBand{low, low + 20.0f};
}

}  // namespace am_sim

using am_sim::internal::LogCall;
using am_sim::internal::MutableState;
using am_sim::internal::StateMutex;

extern "C" {

// --- Caches -------------------------------------------------------------------

uint32_t am_hal_cachectrl_dcache_invalidate(const am_hal_cachectrl_range_t* psRange,
                                            bool bInvalidateAll) {
  if (!bInvalidateAll && psRange == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  char buffer[48];
  LogCall("am_hal_cachectrl_dcache_invalidate(%s, %s)",
          am_sim::internal::Range(psRange, buffer, sizeof(buffer)),
          bInvalidateAll ? "true" : "false");
  std::lock_guard lock(StateMutex());
  MutableState().dcache_invalidates.push_back(
      bInvalidateAll ? am_sim::CacheRange{true, 0, 0}
                     : am_sim::CacheRange{false, psRange->ui32StartAddr, psRange->ui32Size});
  am_sim::internal::TrimCacheRecord(MutableState().dcache_invalidates);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_cachectrl_dcache_clean(const am_hal_cachectrl_range_t* psRange) {
  char buffer[48];
  LogCall("am_hal_cachectrl_dcache_clean(%s)",
          am_sim::internal::Range(psRange, buffer, sizeof(buffer)));
  std::lock_guard lock(StateMutex());
  MutableState().dcache_cleans.push_back(
      psRange == nullptr ? am_sim::CacheRange{true, 0, 0}
                         : am_sim::CacheRange{false, psRange->ui32StartAddr, psRange->ui32Size});
  am_sim::internal::TrimCacheRecord(MutableState().dcache_cleans);
  return AM_HAL_STATUS_SUCCESS;
}

// --- Power-state manager --------------------------------------------------------

uint32_t am_hal_spotmgr_profile_set(const am_hal_spotmgr_profile_t* psProfile) {
  if (psProfile == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_spotmgr_profile_set(%u)", psProfile->PROFILE);
  std::lock_guard lock(StateMutex());
  MutableState().spotmgr_profile = psProfile->PROFILE;
  return AM_HAL_STATUS_SUCCESS;
}

// --- Interrupts -----------------------------------------------------------------

uint32_t am_hal_interrupt_master_enable(void) {
  {
    std::lock_guard lock(StateMutex());
    ++MutableState().master_enables;
  }
  uint32_t previous = __get_PRIMASK();
  __enable_irq();
  return previous;
}

uint32_t am_hal_interrupt_master_disable(void) {
  uint32_t previous = __get_PRIMASK();
  __disable_irq();
  std::lock_guard lock(StateMutex());
  ++MutableState().master_disables;
  return previous;
}

void am_hal_interrupt_master_set(uint32_t ui32InterruptState) { __set_PRIMASK(ui32InterruptState); }

// --- Power control ----------------------------------------------------------------

uint32_t am_hal_pwrctrl_low_power_init(void) {
  LogCall("am_hal_pwrctrl_low_power_init()");
  std::lock_guard lock(StateMutex());
  MutableState().low_power_initialised = true;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_control(am_hal_pwrctrl_control_e eControl, void* pArgs) {
  if (eControl != AM_HAL_PWRCTRL_CONTROL_BUCK_INIT) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_pwrctrl_control(%d, %s)", static_cast<int>(eControl),
          pArgs == nullptr ? "null" : "args");
  std::lock_guard lock(StateMutex());
  MutableState().pwrctrl_controls.push_back(static_cast<int>(eControl));
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_mcu_memory_config(const am_hal_pwrctrl_mcu_memory_config_t* psConfig) {
  if (psConfig == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_pwrctrl_mcu_memory_config(%02x %02x %02x %02x %02x)", psConfig->eROMMode,
          psConfig->eDTCMCfg, psConfig->eRetainDTCM, psConfig->eNVMCfg,
          psConfig->bKeepNVMOnInDeepSleep);
  std::lock_guard lock(StateMutex());
  MutableState().mcu_memory_config = *psConfig;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_sram_config(const am_hal_pwrctrl_sram_memcfg_t* psConfig) {
  if (psConfig == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_pwrctrl_sram_config(%02x %02x %02x %02x %02x)", psConfig->eSRAMCfg,
          psConfig->eActiveWithMCU, psConfig->eActiveWithGFX, psConfig->eActiveWithDISP,
          psConfig->eSRAMRetain);
  std::lock_guard lock(StateMutex());
  MutableState().sram_config = *psConfig;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_temp_update(float fCurTemp, am_hal_pwrctrl_temp_thresh_t* psTempThresh) {
  if (psTempThresh == nullptr || !std::isfinite(fCurTemp)) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_pwrctrl_temp_update(%.2f)", static_cast<double>(fCurTemp));
  const am_sim::TempBand band = am_sim::TrimBandFor(fCurTemp);
  psTempThresh->fLowThresh = band.low;
  psTempThresh->fHighThresh = band.high;
  std::lock_guard lock(StateMutex());
  MutableState().trim_temperature = fCurTemp;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_mcu_mode_select(am_hal_pwrctrl_mcu_mode_e ePowerMode) {
  if (ePowerMode != AM_HAL_PWRCTRL_MCU_MODE_LOW_POWER &&
      ePowerMode != AM_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  LogCall("am_hal_pwrctrl_mcu_mode_select(%d)", static_cast<int>(ePowerMode));
  std::lock_guard lock(StateMutex());
  MutableState().mcu_mode = static_cast<uint32_t>(ePowerMode);
  ++MutableState().mcu_mode_selects;
  return AM_HAL_STATUS_SUCCESS;
}

// --- Clock manager ----------------------------------------------------------------

uint32_t am_hal_clkmgr_board_info_set(const am_hal_clkmgr_board_info_t* psBoardInfo) {
  if (psBoardInfo == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_clkmgr_board_info_set(hs=%s%u, ls=%s%u, extref=%u)",
          psBoardInfo->sXtalHs.bPresent ? "" : "absent:", psBoardInfo->sXtalHs.ui32Freq,
          psBoardInfo->sXtalLs.bPresent ? "" : "absent:", psBoardInfo->sXtalLs.ui32Freq,
          psBoardInfo->ui32ExtRefClkFreq);
  std::lock_guard lock(StateMutex());
  MutableState().board_info = *psBoardInfo;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_clkmgr_clock_config(am_hal_clkmgr_clock_id_e eClockID, uint32_t ui32RequestedClk,
                                    void* psClockConfig) {
  if (static_cast<int>(eClockID) < 0 || eClockID >= AM_HAL_CLKMGR_CLK_ID_MAX) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  LogCall("am_hal_clkmgr_clock_config(%d, %u)", static_cast<int>(eClockID), ui32RequestedClk);
  std::lock_guard lock(StateMutex());
  MutableState().clock_config[eClockID] = ui32RequestedClk;
  return AM_HAL_STATUS_SUCCESS;
}

// --- Sleep and delays ---------------------------------------------------------------

// The core sleeps until an enabled interrupt is pending. On virtual time the
// sleep is the moment time passes: the clock moves to its next alarm, whose
// interrupt normally ends the sleep. With no alarm armed nothing would ever
// wake the core; the call then returns at once, as a wait-for-interrupt may
// (it also returns after an alarm that raised nothing).
void am_hal_sysctrl_sleep(bool bSleepDeep) {
  {
    std::lock_guard lock(StateMutex());
    if (bSleepDeep) {
      ++MutableState().deep_sleeps;
    } else {
      ++MutableState().normal_sleeps;
    }
  }
  if (am_sim::internal::AnyEnabledIrqPending()) return;
  auto& clock = hostsim::VirtualClock::Get();
  if (clock.IsRealTime()) {
    while (!am_sim::internal::AnyEnabledIrqPending() && clock.IsRealTime()) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return;
  }
  clock.AdvanceToNextAlarm();
}

void am_util_delay_us(uint32_t ui32MicroSeconds) {
  {
    std::lock_guard lock(StateMutex());
    MutableState().delayed_us += ui32MicroSeconds;
  }
  am_sim::internal::AdvanceForDelay(ui32MicroSeconds);
}

// --- Watchdog ---------------------------------------------------------------------------

uint32_t am_hal_wdt_config(uint32_t ui32Timer, const am_hal_wdt_config_t* psConfig) {
  if (ui32Timer != AM_HAL_WDT_MCU || psConfig == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  if (psConfig->ui32InterruptValue > 0xFF || psConfig->ui32ResetValue > 0xFF) {
    return AM_HAL_STATUS_OUT_OF_RANGE;
  }
  std::lock_guard lock(StateMutex());
  auto& s = MutableState();
  if (s.wdt_locked) return AM_HAL_STATUS_INVALID_OPERATION;
  LogCall("am_hal_wdt_config(%u, clock=%u, int=%s:%u, reset=%s:%u)", ui32Timer,
          psConfig->eClockSource, psConfig->bInterruptEnable ? "on" : "off",
          psConfig->ui32InterruptValue, psConfig->bResetEnable ? "on" : "off",
          psConfig->ui32ResetValue);
  s.wdt_config = *psConfig;
  s.wdt_started = false;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_wdt_start(uint32_t ui32Timer, bool bLock) {
  if (ui32Timer != AM_HAL_WDT_MCU) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(StateMutex());
  auto& s = MutableState();
  if (!s.wdt_config.has_value()) return AM_HAL_STATUS_INVALID_OPERATION;
  LogCall("am_hal_wdt_start(%u, %s)", ui32Timer, bLock ? "true" : "false");
  s.wdt_started = true;
  s.wdt_locked = s.wdt_locked || bLock;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_wdt_restart(uint32_t ui32Timer) {
  if (ui32Timer != AM_HAL_WDT_MCU) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(StateMutex());
  ++MutableState().wdt_restarts;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_wdt_interrupt_enable(uint32_t ui32Timer, uint32_t ui32InterruptMask) {
  if (ui32Timer != AM_HAL_WDT_MCU) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_wdt_interrupt_enable(%u, 0x%x)", ui32Timer, ui32InterruptMask);
  std::lock_guard lock(StateMutex());
  MutableState().wdt_interrupt_enable |= ui32InterruptMask;
  return AM_HAL_STATUS_SUCCESS;
}

}  // extern "C"
