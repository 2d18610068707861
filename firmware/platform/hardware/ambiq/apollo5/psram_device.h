#pragma once

// The board's PSRAM: MSPI controller 0 and the W956D on it, built on first
// use (start-up's PSRAM enable, before the scheduler and before the static
// constructors).

#include "hardware/ambiq/apollo5/mspi.h"
#include "hardware/ambiq/apollo5/psram_w956d.h"

namespace vek::hardware::ambiq::apollo5 {

class PsramDevice {
 public:
  enum class SoftwareReset { kNo, kYes };

  static constexpr uint32_t kMspiModule = 0;
  static const am_hal_mspi_config_t kMspiConfig;

  static PsramDevice& Instance();
  // Forgets the device, as a reset of the MCU does (host tests that reset
  // the simulated MCU and run start-up again).
  static void ResetForTest();

  // Enables the controller and brings the chip up; both are fatal on
  // failure.
  void Enable(SoftwareReset reset);

  Mspi& mspi() { return mspi_; }
  PsramW956D& psram() { return psram_; }

 private:
  PsramDevice();

  Mspi mspi_;
  PsramW956D psram_;
};

}  // namespace vek::hardware::ambiq::apollo5
