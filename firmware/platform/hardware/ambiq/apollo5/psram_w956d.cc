// Talks to the PSRAM chip through 16-bit register commands and turns what it reads into a working
// configuration. The constructor hands fixed tables to MspiDevice, and Enable then does the rest
// in one pass. The ID and CFG values it reads stay in members, from which the size is computed and
// later register values are built. The stored calibration is accepted only if it agrees with the
// chip and with the selected device configuration. The enabled flag is set last, so a failed
// attempt can be repeated.
#define PW_LOG_MODULE_NAME "PSRAM"

#include "hardware/ambiq/apollo5/psram_w956d.h"

#include "am_util_delay.h"
#include "hardware/cpu/armv8m/interrupts_off.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_status/try.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

constexpr uint32_t kSoftwareResetWaitUs = 1000;

// The two variants differ only in data-line mode and device timing. The timing is also compared
// with the stored calibration record, so changing it makes units calibrated with the old value
// fail at start-up.
constexpr am_hal_mspi_dev_config_t DeviceConfig(uint8_t device_mode, uint8_t device_timing) {
  am_hal_mspi_dev_config_t config{};
  config.ui8TurnAround = 7;
  config.eAddrCfg = 3;   // 4 address bytes
  config.eInstrCfg = 1;  // 2 instruction bytes
  config.eClockFreq = 1;
  config.bSendAddr = 1;
  config.bSendInstr = 1;
  config.bTurnaround = 1;
  config.eDeviceConfig = device_mode;
  config.ui8WriteLatency = 7;
  config.bEnWriteLatency = 1;
  config.ui8DeviceTiming = device_timing;
  config.ui8ReadInstr = 0xA0;
  config.ui8WriteInstr = 0x20;
  config.bDDR = 1;
  config.bAddrPadding = 1;
  return config;
}

}  // namespace

const am_hal_mspi_dev_config_t PsramW956D::kDeviceConfigOctalSpi =
    DeviceConfig(AM_HAL_MSPI_FLASH_OCTAL_DDR_CE0, 0x14);
const am_hal_mspi_dev_config_t PsramW956D::kDeviceConfigHexSpi =
    DeviceConfig(AM_HAL_MSPI_FLASH_HEX_DDR_CE0, 0x17);
const am_hal_mspi_xip_config_t PsramW956D::kXipConfig = {AM_HAL_MSPI0_XIP_BASE, 1, 7, 0, 0};
const am_hal_mspi_xip_misc_t PsramW956D::kXipMiscConfig = {0, true, true, false, false, 0};
// A template: ApplyCalibration copies it and replaces the two delays with the unit's own.
const am_hal_mspi_dqs_t PsramW956D::kDqsConfig = {1, 0, 1, 4, 16, 0, 0, 0, 0, 0};
const am_hal_mspi_rxcfg_t PsramW956D::kRxConfig = {2,     false, false, true, 1,
                                                   false, false, false, true, 0};

// Starts with the octal configuration because the variant is known only after ID1 has been read.
// The provisioning store is kept by reference and must outlive this object.
PsramW956D::PsramW956D(Mspi& mspi, Provision& provision)
    : MspiDevice(mspi, kDeviceConfigOctalSpi, Xip{kXipConfig, kXipMiscConfig}, kDqsConfig,
                 kRxConfig),
      provision_(provision) {}

pw::Status PsramW956D::ReadRegister(uint32_t address, uint16_t& value) {
  // A 32-bit word gives the buffer the alignment that the controller insists on. It starts at zero
  // because the command fills only two bytes, and value is left untouched if the read fails.
  uint32_t word = 0;
  PW_TRY(CommandRead({kRegisterRead, 1, address, &word, kRegisterBytes, /*big_endian=*/true}));
  value = static_cast<uint16_t>(word);
  return pw::OkStatus();
}

pw::Status PsramW956D::WriteRegister(uint32_t address, uint16_t value) {
  uint32_t word = value;
  return CommandWrite({kRegisterWrite, 1, address, &word, kRegisterBytes, /*big_endian=*/true});
}

pw::Status PsramW956D::SoftwareReset() {
  pw::Status status;
  {
    // The scope ends before the delay, so interrupts are masked for the register write only and
    // not for the whole millisecond.
    cpu::armv8m::InterruptsOff interrupts_off;
    const uint16_t value = static_cast<uint16_t>((cfg1_ & ~kCfg1ResetMask) | kCfg1Reset);
    status = WriteRegister(kRegisterCfg1, value);
  }
  // The wait runs even when the write failed; the status is returned afterwards and ends Enable.
  am_util_delay_us(kSoftwareResetWaitUs);
  PW_LOG_INFO("PSRAM Software Reset %d", static_cast<int>(status.code()));
  return status;
}

pw::Status PsramW956D::ReadConfiguration() {
  PW_TRY(ReadRegister(kRegisterCfg0, cfg0_));
  return ReadRegister(kRegisterCfg1, cfg1_);
}

uint32_t PsramW956D::GetBaseAddress() const {
  return xip().has_value() ? xip()->config.ui32APBaseAddr : 0;
}

// Works on the ID0 kept by Enable, so it returns 0 until that register has been read.
uint32_t PsramW956D::GetSizeInBytes() const {
  const uint32_t column = (id0_ >> kColumnShift) & kColumnMask;
  const uint32_t row = (id0_ >> kRowShift) & kRowMask;
  // A part reports at least 2^3 of row + column bits; anything less is no
  // size at all rather than a shift by a negative count.
  if (row + column < 3 || row + column - 3 > 24) return 0;
  // 128 is 2^7, so the largest shift allowed, 24, gives 2^31; one more would not fit in 32 bits.
  return 128u << (row + column - 3);
}

pw::Status PsramW956D::ApplyCalibration(const Provision::PsramCalibration& calibration) {
  am_hal_mspi_dqs_t dqs = kDqsConfig;
  dqs.ui8TxDQSDelay = calibration.tx_delay;
  dqs.ui8RxDQSDelay = calibration.rx_delay;
  return SetDdrDqsConfig(dqs);
}

pw::Status PsramW956D::Enable(bool software_reset) {
  if (enabled()) {
    PW_LOG_INFO("PSRAM Already Enabled");
    return pw::OkStatus();
  }
  // Set again on each attempt, since an earlier one that failed may have left the hex
  // configuration in place.
  set_config(kDeviceConfigOctalSpi);
  if (software_reset) PW_TRY(SoftwareReset());

  PW_TRY(ReadRegister(kRegisterId0, id0_));
  PW_TRY(ReadRegister(kRegisterId1, id1_));
  PW_TRY(ReadConfiguration());
  const uint8_t vendor = static_cast<uint8_t>(id0_ & kVendorMask);
  PW_LOG_INFO("PSRAM Device ID0 = %04x", id0_);
  PW_LOG_INFO("PSRAM Device ID1 = %04x", id1_);
  PW_LOG_INFO("PSRAM Device CFG0 = %04x", cfg0_);
  PW_LOG_INFO("PSRAM Device CFG1 = %04x", cfg1_);
  PW_LOG_INFO("PSRAM Vendor ID = %02x", vendor);
  PW_LOG_INFO("PSRAM Size %u bytes", static_cast<unsigned>(GetSizeInBytes()));
  if (vendor != kVendorId) {
    PW_LOG_ERROR("PSRAM Bad VendorID %02x", vendor);
    return pw::Status::NotFound();
  }

  // Only bits 0-8 change: 0x8F05 would become 0x8E00 | 0x100 = 0x8F00.
  PW_TRY(
      WriteRegister(kRegisterCfg0, static_cast<uint16_t>((cfg0_ & ~kCfg0FieldMask) | kCfg0Field)));
  // Reads back so that cfg0() and cfg1() report what the chip holds and not what was sent.
  PW_TRY(ReadConfiguration());
  PW_LOG_INFO("PSRAM Device CFG0 = %04x", cfg0_);
  PW_LOG_INFO("PSRAM Device CFG1 = %04x", cfg1_);

  const uint8_t device_type = static_cast<uint8_t>(id1_ & kDeviceTypeMask);
  if (device_type == kDeviceTypeHex) {
    PW_LOG_INFO("PSRAM Detected Hex-SPI Variant");
    // Has to happen before the calibration check, which reads the timing from config().
    set_config(kDeviceConfigHexSpi);
    PW_TRY(Select());
  } else if (device_type == kDeviceTypeOctal) {
    PW_LOG_INFO("PSRAM Detected Octal-SPI Variant");
  } else {
    PW_LOG_ERROR("PSRAM Unsupported Device ID %02x", device_type);
    return pw::Status::NotFound();
  }

  Provision::PsramCalibration calibration{};
  // The && chain reads the record's fields only after the store has returned OK. Vendor, device
  // type and timing must all agree, because delays measured under another setup do not apply.
  const bool calibrated =
      provision_.GetPsramCalibration(calibration).ok() && calibration.vendor_id == vendor &&
      calibration.device_type == device_type && calibration.config == config().ui8DeviceTiming;
  if (!calibrated) {
    PW_CHECK(false, "PSRAM Calibration missing");
  }
  PW_LOG_INFO("Apply PSRAM Calibration: txdelay=%u, rxdelay=%u", calibration.tx_delay,
              calibration.rx_delay);
  const pw::Status status = ApplyCalibration(calibration);
  // Set after everything else, so a reader that sees true also finds the ID and configuration
  // values filled in.
  if (status.ok()) enabled_.store(true);
  return status;
}

}  // namespace vek::hardware::ambiq::apollo5
