#pragma once

// The multi-bit SPI controller (MSPI) and the devices on it.
//
// `Mspi` owns one controller module of the vendor HAL. Every operation but
// sleep and wake runs under its mutex; re-configuration runs with interrupts
// masked, because code may be fetched from the memory-mapped device while
// the controller changes. Register commands hold a core wake lock so the
// CPU does not sleep deeply in the middle of one.
//
// The controller is a power-managed device: the power manager calls
// EnterSleep (interrupts masked) before deep sleep and WakeUp after it. While
// it sleeps the MPU holds `kMspiOffMpuRegions`, which leave the PSRAM window
// out, so a stray access faults instead of hanging the bus.
//
// `MspiDevice` is one device configuration on a controller; selecting it
// applies the configuration (and its execute-in-place, DQS and receive
// timing) only when another one is applied.

#include <atomic>
#include <cstdint>
#include <optional>

#include "am_hal_mspi.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/ambiq/apollo5/power_manager.h"
#include "hardware/cpu/core_wake_lock.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"

namespace vek::hardware::ambiq::apollo5 {

class MspiDevice;

// One register command.
struct MspiCommandDescriptor {
  uint16_t instruction;
  uint8_t send_address;
  uint32_t address;
  uint32_t* buffer;  // 4-byte aligned
  uint32_t byte_count;
  bool big_endian;  // the controller swaps bytes for this transfer
};

class Mspi final : public PowerManagedDevice {
 public:
  // Interrupts enabled at Enable.
  static constexpr uint32_t kInterruptMask = 0x1A80;
  static constexpr uint8_t kInterruptPriority = 0x40;
  // Time-out of one command transfer, in the HAL's unit.
  static constexpr uint32_t kTransferTimeout = 1000000;

  // `pads`: the module's pads; those of the applied device's data lines are
  // routed while the controller is on and awake.
  Mspi(uint32_t module, pad::Group pads, const am_hal_mspi_config_t& config);

  // Initialises, powers, configures and enables the controller and its
  // interrupt. OK when already enabled. A failing step is logged with the
  // HAL code, the steps done are undone, and the code is returned.
  pw::Status Enable();

  // UNAVAILABLE when not enabled; nothing to do when `device`'s
  // configuration is the one applied.
  pw::Status SelectDevice(MspiDevice& device);
  // One programmed-I/O command: FAILED_PRECONDITION for a misaligned buffer.
  pw::Status CommandWrite(MspiDevice& device, const MspiCommandDescriptor& command);
  pw::Status CommandRead(MspiDevice& device, const MspiCommandDescriptor& command);
  // Applies a DQS record (UNAVAILABLE when not enabled).
  pw::Status SetDdrDqsConfig(const am_hal_mspi_dqs_t& dqs);

  // Power manager: only when enabled and awake, and not while a debugger is
  // attached.
  void EnterSleep() override;
  // Only when enabled and sleeping.
  void ExitSleep();
  void WakeUp() override { ExitSleep(); }

  bool enabled() const { return enabled_.load() != 0; }
  bool sleeping() const { return sleeping_.load() != 0; }
  uint32_t module() const { return module_; }

 private:
  pw::Status SelectDeviceLocked(MspiDevice& device);
  pw::Status Command(MspiDevice& device, const MspiCommandDescriptor& command, bool read);
  void Undo(int steps_done);

  void* handle_ = nullptr;
  const uint32_t module_;
  const pad::Group pads_;
  const am_hal_mspi_config_t config_;
  std::atomic<uint8_t> enabled_{0};
  std::atomic<uint8_t> sleeping_{1};
  pw::sync::Mutex mutex_;
  cpu::CoreWakeLock wake_lock_{"mspi"};
  std::optional<am_hal_mspi_dev_config_t> applied_;
};

class MspiDevice {
 public:
  // Execute-in-place: the aperture and its companion settings.
  struct Xip {
    am_hal_mspi_xip_config_t config;
    am_hal_mspi_xip_misc_t misc;
  };

  MspiDevice(Mspi& mspi, const am_hal_mspi_dev_config_t& config, std::optional<Xip> xip,
             std::optional<am_hal_mspi_dqs_t> dqs, std::optional<am_hal_mspi_rxcfg_t> rx);
  virtual ~MspiDevice() = default;

  pw::Status Select() { return mspi_.SelectDevice(*this); }
  pw::Status CommandRead(const MspiCommandDescriptor& command) {
    return mspi_.CommandRead(*this, command);
  }
  pw::Status CommandWrite(const MspiCommandDescriptor& command) {
    return mspi_.CommandWrite(*this, command);
  }
  // Keeps the record for later selections and applies it now.
  pw::Status SetDdrDqsConfig(const am_hal_mspi_dqs_t& dqs);

  const am_hal_mspi_dev_config_t& config() const { return config_; }
  const std::optional<Xip>& xip() const { return xip_; }
  const std::optional<am_hal_mspi_dqs_t>& dqs() const { return dqs_; }
  const std::optional<am_hal_mspi_rxcfg_t>& rx() const { return rx_; }

 protected:
  void set_config(const am_hal_mspi_dev_config_t& config) { config_ = config; }
  Mspi& mspi() { return mspi_; }

 private:
  Mspi& mspi_;
  am_hal_mspi_dev_config_t config_;
  std::optional<Xip> xip_;
  std::optional<am_hal_mspi_dqs_t> dqs_;
  std::optional<am_hal_mspi_rxcfg_t> rx_;
};

}  // namespace vek::hardware::ambiq::apollo5
