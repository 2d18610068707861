// Brings an MSPI controller up, switches it between device configurations, runs blocking register
// commands on it and takes it through deep sleep. Enable must come first, because it obtains the
// HAL handle that the later calls use. A command selects its device before the transfer, and
// selection returns early when applied_ already holds that configuration. applied_ also tells the
// sleep and wake paths which pads to stop and start, while enabled_ and sleeping_ gate those
// paths.
#define PW_LOG_MODULE_NAME "MSPI"

#include "hardware/ambiq/apollo5/mspi.h"

#include <cstring>
#include <mutex>

#include "am_hal_cachectrl.h"
#include "am_hal_status.h"
#include "cmsis_core.h"
#include "hardware/ambiq/apollo5/mpu_regions.h"
#include "hardware/ambiq/apollo5/status.h"
#include "hardware/cpu/armv8m/interrupts_off.h"
#include "hardware/cpu/armv8m/mpu.h"
#include "pw_log/log.h"
#include "pw_status/try.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

using cpu::armv8m::InterruptsOff;

bool SameConfig(const am_hal_mspi_dev_config_t& a, const am_hal_mspi_dev_config_t& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

am_hal_mspi_device_e DeviceMode(const am_hal_mspi_dev_config_t& config) {
  return static_cast<am_hal_mspi_device_e>(config.eDeviceConfig);
}

// Data lines of a chip-select-0 device (0 for any other device type).
uint8_t DataLines(const am_hal_mspi_dev_config_t& config) {
  // The result picks the pads to route, so the octal modes share one answer whether or not they
  // use double data rate.
  switch (DeviceMode(config)) {
    case AM_HAL_MSPI_FLASH_SERIAL_CE0:
      return 1;
    case AM_HAL_MSPI_FLASH_QUAD_CE0:
      return 4;
    case AM_HAL_MSPI_FLASH_OCTAL_CE0:
    case AM_HAL_MSPI_FLASH_OCTAL_DDR_CE0:
      return 8;
    case AM_HAL_MSPI_FLASH_HEX_DDR_CE0:
      return 16;
    default:
      return 0;
  }
}

bool DebuggerAttached() { return (CoreDebug->DHCSR & CoreDebug_DHCSR_C_DEBUGEN_Msk) != 0; }

}  // namespace

// Touches no hardware: the handle stays null and the object counts as sleeping until Enable
// succeeds.
Mspi::Mspi(uint32_t module, pad::Group pads, const am_hal_mspi_config_t& config)
    : PowerManagedDevice("mspi"), module_(module), pads_(pads), config_(config) {}

// Steps of Enable, in order; Undo takes the number done.
enum EnableStep : int {
  kInitialised = 1,
  kPowered = 2,
  // Configuring has no undo of its own, so Undo does the same for this step as for kPowered.
  kConfigured = 3,
  kEnabled = 4,
};

// Works backwards through the steps: Undo(kPowered), for example, powers the module down and then
// releases the handle, but skips the disable. Clearing the handle and applied_ lets a later Enable
// start from the beginning.
void Mspi::Undo(int steps_done) {
  if (applied_.has_value()) pads_.Stop(DataLines(*applied_));
  if (steps_done >= kEnabled) am_hal_mspi_disable(handle_);
  if (steps_done >= kPowered) am_hal_mspi_power_control(handle_, AM_HAL_SYSCTRL_DEEPSLEEP, false);
  if (steps_done >= kInitialised) am_hal_mspi_deinitialize(handle_);
  handle_ = nullptr;
  applied_.reset();
}

pw::Status Mspi::Enable() {
  std::lock_guard lock(mutex_);
  if (enabled()) return pw::OkStatus();
  // A null range stands for the whole data cache.
  am_hal_cachectrl_dcache_clean(nullptr);

  uint32_t status = am_hal_mspi_initialize(module_, &handle_);
  if (status != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("MSPI Init Failure %d", static_cast<int>(status));
    handle_ = nullptr;
    return ToPwStatus(status);
  }
  status = am_hal_mspi_power_control(handle_, AM_HAL_SYSCTRL_WAKE, false);
  if (status != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("MSPI Power Control Failure %d", static_cast<int>(status));
    // The power step itself failed, so only the initialisation is undone; each later failure
    // likewise passes the last step that succeeded.
    Undo(kInitialised);
    return ToPwStatus(status);
  }
  status = am_hal_mspi_configure(handle_, &config_);
  if (status != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("MSPI Configure Failure %d", static_cast<int>(status));
    Undo(kPowered);
    return ToPwStatus(status);
  }
  status = am_hal_mspi_enable(handle_);
  if (status != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("MSPI Enable Failure %d", static_cast<int>(status));
    Undo(kConfigured);
    return ToPwStatus(status);
  }
  status = am_hal_mspi_interrupt_clear(handle_, kInterruptMask);
  if (status != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("MSPI Interrupt Clear Failure %d", static_cast<int>(status));
    Undo(kEnabled);
    return ToPwStatus(status);
  }
  status = am_hal_mspi_interrupt_enable(handle_, kInterruptMask);
  if (status != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("MSPI Interrupt Enable Failure %d", static_cast<int>(status));
    Undo(kEnabled);
    return ToPwStatus(status);
  }
  // Relies on the interrupt numbers of the modules being consecutive: module 2 gets
  // AM_HAL_MSPI0_IRQ + 2.
  const auto irq = static_cast<IRQn_Type>(AM_HAL_MSPI0_IRQ + module_);
  NVIC_SetPriority(irq, kInterruptPriority);
  NVIC_EnableIRQ(irq);
  // Set only when every step has succeeded, so a failed Enable can simply be called again.
  enabled_.store(1);
  sleeping_.store(0);
  return pw::OkStatus();
}

pw::Status Mspi::SelectDevice(MspiDevice& device) {
  std::lock_guard lock(mutex_);
  return SelectDeviceLocked(device);
}

// The caller must hold mutex_. Command already holds it when it selects a device, and the mutex is
// not recursive, so it cannot go through SelectDevice.
pw::Status Mspi::SelectDeviceLocked(MspiDevice& device) {
  if (!enabled()) {
    PW_LOG_ERROR("MSPI Not Enabled");
    return pw::Status::Unavailable();
  }
  const am_hal_mspi_dev_config_t& config = device.config();
  // Only the device configuration is compared, not the execute-in-place, DQS or receive records. A
  // new DQS record alone therefore causes no reconfiguration here; SetDdrDqsConfig sends it to the
  // controller directly.
  if (applied_.has_value() && SameConfig(*applied_, config)) return pw::OkStatus();

  // Code may run from the mapped device: nothing else runs while it changes.
  InterruptsOff interrupts_off;
  // Dirty lines of the mapped device can only be written back while the mapping still works, so
  // this precedes switching it off.
  am_hal_cachectrl_dcache_clean(nullptr);
  uint32_t status = am_hal_mspi_control(handle_, AM_HAL_MSPI_REQ_XIP_DIS, nullptr);
  if (status != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("MSPI Device XIP Enable Config %d", static_cast<int>(status));
    return ToPwStatus(status);
  }
  status = am_hal_mspi_disable(handle_);
  if (status != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("MSPI Disable Failure %d", static_cast<int>(status));
    return ToPwStatus(status);
  }
  status = am_hal_mspi_device_configure(handle_, &config);
  if (status != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("MSPI Device Configure Failure %d", static_cast<int>(status));
    // Turns the controller back on after a refused configuration. The result is dropped, so the
    // caller gets the configure error.
    am_hal_mspi_enable(handle_);
    return ToPwStatus(status);
  }
  status = am_hal_mspi_enable(handle_);
  if (status != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("MSPI Enable Failure %d", static_cast<int>(status));
    return ToPwStatus(status);
  }
  // Recorded once the controller is running with the new configuration; the pads follow from its
  // number of data lines.
  applied_ = config;
  pads_.Start(DataLines(config));

  // A device without these settings stays unmapped, since the mapping was switched off above.
  if (const auto& xip = device.xip(); xip.has_value()) {
    // The HAL takes a non-const pointer while the device hands out const records, hence the local
    // copies here and below.
    am_hal_mspi_xip_config_t xip_config = xip->config;
    status = am_hal_mspi_control(handle_, AM_HAL_MSPI_REQ_XIP_CONFIG, &xip_config);
    if (status != AM_HAL_STATUS_SUCCESS) {
      PW_LOG_ERROR("MSPI Device XIP Config Failure %d", static_cast<int>(status));
      return ToPwStatus(status);
    }
    am_hal_mspi_xip_misc_t misc = xip->misc;
    status = am_hal_mspi_control(handle_, AM_HAL_MSPI_REQ_XIP_MISC_CONFIG, &misc);
    if (status != AM_HAL_STATUS_SUCCESS) {
      PW_LOG_ERROR("MSPI Device XIP Misc Config Failure %d", static_cast<int>(status));
      return ToPwStatus(status);
    }
    status = am_hal_mspi_control(handle_, AM_HAL_MSPI_REQ_XIP_EN, nullptr);
    if (status != AM_HAL_STATUS_SUCCESS) {
      PW_LOG_ERROR("MSPI Device XIP Enable Config %d", static_cast<int>(status));
      return ToPwStatus(status);
    }
  }
  // Single-data-rate devices skip this block, so DQS or receive records they carry are not sent.
  // Double data rate is switched on last, after its timing is in place.
  if (config.bDDR != 0) {
    if (const auto& dqs = device.dqs(); dqs.has_value()) {
      am_hal_mspi_dqs_t record = *dqs;
      status = am_hal_mspi_control(handle_, AM_HAL_MSPI_REQ_DQS, &record);
      if (status != AM_HAL_STATUS_SUCCESS) {
        PW_LOG_ERROR("MSPI Device DQS Failure %d", static_cast<int>(status));
        return ToPwStatus(status);
      }
    }
    if (const auto& rx = device.rx(); rx.has_value()) {
      am_hal_mspi_rxcfg_t record = *rx;
      status = am_hal_mspi_control(handle_, AM_HAL_MSPI_REQ_RXCFG, &record);
      if (status != AM_HAL_STATUS_SUCCESS) {
        PW_LOG_ERROR("MSPI Device RX Failure %d", static_cast<int>(status));
        return ToPwStatus(status);
      }
    }
    status = am_hal_mspi_control(handle_, AM_HAL_MSPI_REQ_DDR_EN, nullptr);
    if (status != AM_HAL_STATUS_SUCCESS) {
      PW_LOG_ERROR("MSPI DDR Enable Failure %d", static_cast<int>(status));
      return ToPwStatus(status);
    }
  }
  return pw::OkStatus();
}

pw::Status Mspi::Command(MspiDevice& device, const MspiCommandDescriptor& command, bool read) {
  std::lock_guard lock(mutex_);
  std::lock_guard awake(wake_lock_);
  // Checked before the selection, so a bad buffer leaves the controller as it was. A null buffer
  // is refused as well.
  if (command.buffer == nullptr || reinterpret_cast<uintptr_t>(command.buffer) % 4 != 0) {
    return pw::Status::FailedPrecondition();
  }
  PW_TRY(SelectDeviceLocked(device));
  if (command.big_endian) {
    const uint32_t status = am_hal_mspi_control(handle_, AM_HAL_MSPI_REQ_BIG_ENDIAN, nullptr);
    if (status != AM_HAL_STATUS_SUCCESS) {
      PW_LOG_ERROR("CommandRead: Set Big Endian Failure, %d", static_cast<int>(status));
      return ToPwStatus(status);
    }
  }
  am_hal_mspi_pio_transfer_t transfer{};
  transfer.ui32NumBytes = command.byte_count;
  transfer.eDirection = read ? AM_HAL_MSPI_RX : AM_HAL_MSPI_TX;
  // Any non-zero send_address sends the address; the instruction is sent in every case.
  transfer.bSendAddr = command.send_address != 0;
  transfer.ui32DeviceAddr = command.address;
  transfer.bSendInstr = true;
  transfer.ui16DeviceInstr = command.instruction;
  // Turnaround and latency are both on for reads and both off for writes.
  transfer.bTurnaround = read;
  transfer.bEnWRLatency = read;
  transfer.pui32Buffer = command.buffer;
  const uint32_t status = am_hal_mspi_blocking_transfer(handle_, &transfer, kTransferTimeout);
  // Byte order is a controller setting that would outlast this command, so it is put back even
  // when the transfer failed. The status returned is that of the transfer.
  if (command.big_endian) am_hal_mspi_control(handle_, AM_HAL_MSPI_REQ_LITTLE_ENDIAN, nullptr);
  return ToPwStatus(status);
}

pw::Status Mspi::CommandWrite(MspiDevice& device, const MspiCommandDescriptor& command) {
  return Command(device, command, /*read=*/false);
}

pw::Status Mspi::CommandRead(MspiDevice& device, const MspiCommandDescriptor& command) {
  return Command(device, command, /*read=*/true);
}

pw::Status Mspi::SetDdrDqsConfig(const am_hal_mspi_dqs_t& dqs) {
  std::lock_guard lock(mutex_);
  if (!enabled()) return pw::Status::Unavailable();
  // Masked for the same reason as in a selection: an interrupt handler might be fetched from the
  // mapped device while its timing changes.
  InterruptsOff interrupts_off;
  am_hal_mspi_dqs_t record = dqs;
  const uint32_t status = am_hal_mspi_control(handle_, AM_HAL_MSPI_REQ_DQS, &record);
  if (status != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("MSPI Device DQS Failure %d", static_cast<int>(status));
  }
  return ToPwStatus(status);
}

void Mspi::EnterSleep() {
  if (!enabled() || sleeping() || DebuggerAttached()) return;
  InterruptsOff interrupts_off;
  sleeping_.store(1);
  // Dirty lines of the PSRAM go back to it before the cache forgets them.
  am_hal_cachectrl_dcache_clean(nullptr);
  // With the lines gone, accesses to the PSRAM window cannot be served from the cache while the
  // controller is off.
  am_hal_cachectrl_dcache_invalidate(nullptr, true);
  // The MPU closes the window before the controller stops, so there is no moment when the window
  // is open with nothing behind it.
  cpu::armv8m::MpuInit(kMspiOffMpuRegions, cpu::armv8m::Privdefena::kDisabled);
  am_hal_mspi_disable(handle_);
  if (applied_.has_value()) pads_.Stop(DataLines(*applied_));
  // The true asks the HAL to retain the register state. ExitSleep depends on it, as it wakes and
  // enables the controller without configuring the device again.
  am_hal_mspi_power_control(handle_, AM_HAL_SYSCTRL_DEEPSLEEP, true);
}

void Mspi::ExitSleep() {
  if (!enabled() || !sleeping()) return;
  InterruptsOff interrupts_off;
  am_hal_mspi_power_control(handle_, AM_HAL_SYSCTRL_WAKE, true);
  am_hal_mspi_enable(handle_);
  if (applied_.has_value()) pads_.Start(DataLines(*applied_));
  // Opens the PSRAM window again only after the controller and its pads are back.
  cpu::armv8m::MpuInit(kDefaultMpuRegions, cpu::armv8m::Privdefena::kDisabled);
  sleeping_.store(0);
}

MspiDevice::MspiDevice(Mspi& mspi, const am_hal_mspi_dev_config_t& config, std::optional<Xip> xip,
                       std::optional<am_hal_mspi_dqs_t> dqs, std::optional<am_hal_mspi_rxcfg_t> rx)
    : mspi_(mspi), config_(config), xip_(xip), dqs_(dqs), rx_(rx) {}

pw::Status MspiDevice::SetDdrDqsConfig(const am_hal_mspi_dqs_t& dqs) {
  // Stored before the controller is asked, so the record is kept even if the call returns
  // UNAVAILABLE, and a later selection of a double-data-rate configuration applies it.
  dqs_ = dqs;
  return mspi_.SetDdrDqsConfig(dqs);
}

}  // namespace vek::hardware::ambiq::apollo5
