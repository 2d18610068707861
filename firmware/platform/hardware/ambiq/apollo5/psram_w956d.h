#pragma once

// The W956D PSRAM on an MSPI controller: register commands, variant
// detection (octal or hex data lines) and the per-unit DQS timing
// calibration from the provisioning store.
//
// Bring-up (Enable) reads the chip's identification and configuration,
// refuses a chip of another vendor (NOT_FOUND, nothing written), sets CFG0,
// switches to the hex configuration on a hex part, and applies the stored
// calibration. A calibration that is missing or was measured on another kind
// of part is fatal: the firmware cannot run its PSRAM sections untuned.

#include <atomic>
#include <cstdint>

#include "am_hal_mspi.h"
#include "hardware/ambiq/apollo5/mspi.h"
#include "hardware/ambiq/apollo5/provision.h"
#include "pw_status/status.h"

namespace vek::hardware::ambiq::apollo5 {

class PsramW956D : public MspiDevice {
 public:
  // Register space.
  static constexpr uint32_t kRegisterId0 = 0x000;
  static constexpr uint32_t kRegisterId1 = 0x001;
  static constexpr uint32_t kRegisterCfg0 = 0x800;
  static constexpr uint32_t kRegisterCfg1 = 0x801;
  static constexpr uint16_t kRegisterRead = 0xE000;
  static constexpr uint16_t kRegisterWrite = 0x6000;
  static constexpr uint32_t kRegisterBytes = 2;

  // ID0 fields and the one vendor this driver takes.
  static constexpr uint16_t kVendorMask = 0x000F;
  static constexpr uint16_t kColumnShift = 4;
  static constexpr uint16_t kColumnMask = 0xF;
  static constexpr uint16_t kRowShift = 8;
  static constexpr uint16_t kRowMask = 0x1F;
  static constexpr uint8_t kVendorId = 6;
  // ID1 device types.
  static constexpr uint16_t kDeviceTypeMask = 0x000F;
  static constexpr uint8_t kDeviceTypeOctal = 2;
  static constexpr uint8_t kDeviceTypeHex = 10;
  // CFG0 bits 0-8 are set to this at bring-up.
  static constexpr uint16_t kCfg0FieldMask = 0x01FF;
  static constexpr uint16_t kCfg0Field = 0x0100;
  // Writing 0xA into CFG1 bits 12-15 resets the chip.
  static constexpr uint16_t kCfg1ResetMask = 0xF000;
  static constexpr uint16_t kCfg1Reset = 0xA000;

  static const am_hal_mspi_dev_config_t kDeviceConfigOctalSpi;
  static const am_hal_mspi_dev_config_t kDeviceConfigHexSpi;
  static const am_hal_mspi_xip_config_t kXipConfig;
  static const am_hal_mspi_xip_misc_t kXipMiscConfig;
  static const am_hal_mspi_dqs_t kDqsConfig;
  static const am_hal_mspi_rxcfg_t kRxConfig;

  PsramW956D(Mspi& mspi, Provision& provision);

  pw::Status Enable(bool software_reset);
  // CFG1 with its reset field set, written with interrupts masked, then 1 ms.
  pw::Status SoftwareReset();
  // The execute-in-place base (0 when the device is not mapped).
  uint32_t GetBaseAddress() const;
  // From ID0: 128 << (row field + column field - 3).
  virtual uint32_t GetSizeInBytes() const;
  // kDqsConfig with the calibration's transmit and receive delays.
  pw::Status ApplyCalibration(const Provision::PsramCalibration& calibration);

  bool enabled() const { return enabled_.load(); }
  uint16_t id0() const { return id0_; }
  uint16_t id1() const { return id1_; }
  uint16_t cfg0() const { return cfg0_; }
  uint16_t cfg1() const { return cfg1_; }

 private:
  pw::Status ReadRegister(uint32_t address, uint16_t& value);
  pw::Status WriteRegister(uint32_t address, uint16_t value);
  pw::Status ReadConfiguration();

  Provision& provision_;
  std::atomic<bool> enabled_{false};
  uint16_t id0_ = 0;
  uint16_t id1_ = 0;
  uint16_t cfg0_ = 0;
  uint16_t cfg1_ = 0;
};

}  // namespace vek::hardware::ambiq::apollo5
