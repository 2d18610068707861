/*
 * Programs the MCU watchdog to raise an interrupt with its reset disabled. Enable loads the boot
 * timeout if there is one and the runtime timeout otherwise, and SwitchToRuntimeMode later
 * replaces the first with the second. Each HAL status is checked, and a failure is fatal.
 */
#include "hardware/ambiq/apollo5/watchdog.h"

#include <cstdint>
#include <limits>

#include "am_mcu_apollo.h"
#include "cmsis_core.h"
#include "pw_assert/check.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

// The watchdog pre-empts every device interrupt (0x40) but not the fault
// handlers or the debug monitor.
constexpr uint32_t kWatchdogInterruptPriority = 0x30;
constexpr uint32_t kClockSelect = 3;

}  // namespace

void Watchdog::Configure(Counts interrupt_count) {
  am_hal_wdt_config_t config = {};
  config.eClockSource = kClockSelect;
  config.bInterruptEnable = true;
  config.ui32InterruptValue = static_cast<uint32_t>(interrupt_count.count());
  config.bResetEnable = false;
  config.ui32ResetValue = 0;
  PW_CHECK_UINT_EQ(am_hal_wdt_config(AM_HAL_WDT_MCU, &config), AM_HAL_STATUS_SUCCESS);
}

void Watchdog::Enable() {
  // Both limits are checked here, so a runtime timeout that is too long fails at once and not at
  // the later switch: 255 passes, 256 is fatal.
  PW_CHECK(config_.runtime_timeout_duration.count() <= std::numeric_limits<uint8_t>::max());
  if (config_.boot_timeout_duration.has_value()) {
    PW_CHECK(config_.boot_timeout_duration->count() <= std::numeric_limits<uint8_t>::max());
  }
  Configure(config_.boot_timeout_duration.value_or(config_.runtime_timeout_duration));
  PW_CHECK_UINT_EQ(am_hal_wdt_interrupt_enable(AM_HAL_WDT_MCU, AM_HAL_WDT_INTERRUPT_MCU),
                   AM_HAL_STATUS_SUCCESS);
  // The lock is left off while a boot timeout applies, because SwitchToRuntimeMode still has to
  // reconfigure the watchdog.
  PW_CHECK_UINT_EQ(am_hal_wdt_start(AM_HAL_WDT_MCU, !config_.boot_timeout_duration.has_value()),
                   AM_HAL_STATUS_SUCCESS);
  NVIC_SetPriority(WDT_IRQn, kWatchdogInterruptPriority);
  NVIC_EnableIRQ(WDT_IRQn);
}

void Watchdog::Pet() {
  PW_CHECK_UINT_EQ(am_hal_wdt_restart(AM_HAL_WDT_MCU), AM_HAL_STATUS_SUCCESS);
}

void Watchdog::SwitchToRuntimeMode() {
  if (!config_.boot_timeout_duration.has_value()) return;
  Configure(config_.runtime_timeout_duration);
  PW_CHECK_UINT_EQ(am_hal_wdt_start(AM_HAL_WDT_MCU, true), AM_HAL_STATUS_SUCCESS);
}

}  // namespace vek::hardware::ambiq::apollo5
