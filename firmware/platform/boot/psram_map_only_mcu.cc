// Start-up's PSRAM step in the MCU check images, which link no kernel and
// only the register-level part of the HAL: the PSRAM driver
// (vek_apollo5_psram, which the firmware image links) takes kernel mutexes
// and needs the MSPI, MRAM and GPIO HAL. This maps the PSRAM window as it
// comes out of reset, without the chip's variant detection and calibration:
// enough for start-up to clear the PSRAM sections and for the layout checks.

#include "am_mcu_apollo.h"
#include "hardware/ambiq/apollo5/psram.h"
#include "pw_assert/check.h"

namespace {
bool g_mapped = false;
}  // namespace

extern "C" void vek_hardware_ambiq_apollo5_PsramDevice_Enable(void) {
  void* handle = nullptr;
  PW_CHECK_UINT_EQ(am_hal_mspi_initialize(0, &handle), AM_HAL_STATUS_SUCCESS);
  PW_CHECK_UINT_EQ(am_hal_mspi_power_control(handle, AM_HAL_SYSCTRL_WAKE, false),
                   AM_HAL_STATUS_SUCCESS);
  PW_CHECK_UINT_EQ(am_hal_mspi_enable(handle), AM_HAL_STATUS_SUCCESS);
  PW_CHECK_UINT_EQ(am_hal_mspi_control(handle, AM_HAL_MSPI_REQ_XIP_EN, nullptr),
                   AM_HAL_STATUS_SUCCESS);
  g_mapped = true;
}

extern "C" bool vek_hardware_ambiq_apollo5_PsramDevice_IsEnabled(void) { return g_mapped; }
extern "C" bool vek_hardware_ambiq_apollo5_PsramDevice_IsAsleepAt(uint32_t) { return false; }
extern "C" void vek_hardware_ambiq_apollo5_PsramDevice_ExitSleep(void) {}
