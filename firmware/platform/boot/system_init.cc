#define PW_LOG_MODULE_NAME "BOOT"

#include <cstdint>

#include "am_mcu_apollo.h"
#include "boot/startup.h"
#include "cmsis_core.h"
#include "hardware/ambiq/apollo5/mpu_regions.h"
#include "hardware/ambiq/apollo5/power_trims.h"
#include "hardware/ambiq/apollo5/psram.h"
#include "pw_log/log.h"

#if defined(VEK_HOST)
#include "hostsim/interrupts.h"
#endif

namespace {

// Every interrupt gets this priority; the fault handlers and the debug
// monitor pre-empt them all.
constexpr uint8_t kInterruptPriority = 0x40;
constexpr uint8_t kDebugMonitorPriority = 0x20;
constexpr uint8_t kFaultPriority = 0x10;

constexpr uint32_t kSpotManagerProfile = 1;

constexpr uint32_t kHighFrequencyCrystalHz = 19200000;
constexpr uint32_t kLowFrequencyCrystalHz = 32768;

// Chip revisions above this one (revision byte, bit 0 ignored) take the
// first memory-configuration byte 1.
constexpr uint32_t kLastRevisionWithRomMode0 = 0x21;

template <typename Entry>
void Apply(void (*walk)(const Entry*, const Entry*), pw::span<const Entry> table) {
  walk(table.data(), table.data() + table.size());
}

}  // namespace

extern "C" void SystemInit(void) {
  const vek::boot::StartupTables& tables = vek::boot::GetStartupTables();
  Apply(&vek_boot_RelocateOutputSections, tables.relocation);
  Apply(&vek_boot_ZeroOutputSections, tables.zeroing);

  // PSRAM bss can be cleared only once the PSRAM is mapped.
  vek_hardware_ambiq_apollo5_PsramDevice_Enable();
  Apply(&vek_boot_ZeroOutputSections, tables.zeroing_psram);

  vek_boot_WatermarkMainStack();

  am_hal_cachectrl_dcache_invalidate(nullptr, true);

  vek_hardware_ambiq_apollo5_MpuInit();

  const am_hal_spotmgr_profile_t profile = {kSpotManagerProfile};
  am_hal_spotmgr_profile_set(&profile);

  for (int irq = 0; irq < VEK_NVIC_IRQ_COUNT; ++irq) NVIC_SetPriority(irq, kInterruptPriority);
  NVIC_SetPriority(DebugMonitor_IRQn, kDebugMonitorPriority);
  NVIC_SetPriority(MemoryManagement_IRQn, kFaultPriority);
  NVIC_SetPriority(BusFault_IRQn, kFaultPriority);
  NVIC_SetPriority(UsageFault_IRQn, kFaultPriority);
#if defined(VEK_HOST)
  // The priorities are the device's from here on: the kernel's critical
  // sections hold off the interrupts at its level and below, as BASEPRI
  // does, and the more urgent watchdog interrupt pre-empts them.
  hostsim::SetPriorityMasking(true);
#endif

  am_hal_interrupt_master_enable();
  am_hal_pwrctrl_low_power_init();
  am_hal_pwrctrl_control(AM_HAL_PWRCTRL_CONTROL_BUCK_INIT, nullptr);

  const am_hal_pwrctrl_temp_thresh_t thresholds = apollo5_update_temp();
  PW_LOG_INFO(
      "PowerTempCompensation - new thresholds after power trims update: low - %.2f, high - %.2f",
      static_cast<double>(thresholds.fLowThresh), static_cast<double>(thresholds.fHighThresh));

  const am_hal_clkmgr_board_info_t board = {
      {true, kHighFrequencyCrystalHz},
      {true, kLowFrequencyCrystalHz},
      0,
  };
  am_hal_clkmgr_board_info_set(&board);
  am_hal_clkmgr_clock_config(AM_HAL_CLKMGR_CLK_ID_XTAL_HS, AM_HAL_CLKMGR_DEFAULT_FREQ, nullptr);
  am_hal_clkmgr_clock_config(AM_HAL_CLKMGR_CLK_ID_EXTREF_CLK, AM_HAL_CLKMGR_DEFAULT_FREQ, nullptr);

  am_hal_pwrctrl_mcu_memory_config_t memory = {0x00, 0x07, 0x00, 0x03, 0x00};
  const uint32_t revision = MCUCTRL->CHIPREV & MCUCTRL_CHIPREV_REVISION_Msk & ~1u;
  if (revision > kLastRevisionWithRomMode0) memory.eROMMode = 1;
  am_hal_pwrctrl_mcu_memory_config(&memory);
  const am_hal_pwrctrl_sram_memcfg_t sram = {0x07, 0x00, 0x00, 0x00, 0x07};
  am_hal_pwrctrl_sram_config(&sram);
}
