// The start-up step that maps the PSRAM. The PSRAM chip's own bring-up
// (register reads, variant detection, timing calibration) belongs to the
// MSPI and PSRAM drivers and is not done here.

#include "hardware/ambiq/apollo5/psram.h"

#include "am_mcu_apollo.h"
#include "pw_assert/check.h"

namespace {
// Set once the PSRAM is mapped; read by the crash path, which writes its
// core dump there.
bool g_enabled = false;
}  // namespace

extern "C" bool vek_hardware_ambiq_apollo5_PsramDevice_IsEnabled(void) { return g_enabled; }

extern "C" void vek_hardware_ambiq_apollo5_PsramDevice_Enable(void) {
  void* handle = nullptr;
  PW_CHECK_UINT_EQ(am_hal_mspi_initialize(0, &handle), AM_HAL_STATUS_SUCCESS);
  PW_CHECK_UINT_EQ(am_hal_mspi_power_control(handle, AM_HAL_SYSCTRL_WAKE, false),
                   AM_HAL_STATUS_SUCCESS);
  PW_CHECK_UINT_EQ(am_hal_mspi_enable(handle), AM_HAL_STATUS_SUCCESS);
  PW_CHECK_UINT_EQ(am_hal_mspi_control(handle, AM_HAL_MSPI_REQ_XIP_EN, nullptr),
                   AM_HAL_STATUS_SUCCESS);
  g_enabled = true;
}
