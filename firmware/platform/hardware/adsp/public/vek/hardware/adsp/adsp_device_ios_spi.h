#pragma once

// The DSP link's device layer on IOS 0 with DMA: our ready line out, the
// DSP's ready line in (interrupt on both edges), one 264-byte DMA in one
// direction per transfer. A power-managed device "adsp": the power manager
// puts IOS 0 to sleep while the link is idle; the next PrepareTransfer wakes
// it.

#include <atomic>
#include <cstdint>

#include "am_hal_ios.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/ambiq/apollo5/power_manager.h"
#include "hardware/cpu/core_wake_lock.h"
#include "vek/hardware/adsp/transport.h"

namespace vek::hardware::adsp {

class AdspDeviceIosSpi final : public AdspDevice, public ambiq::apollo5::PowerManagedDevice {
 public:
  static constexpr uint32_t kIosModule = 0;
  static constexpr uint32_t kIosInterruptPriority = 0x40;
  static constexpr uint32_t kTransferBytes = kPacketBytes;

  // `pads`: the link's SPI pads, routed while it is on and awake; the one on
  // `miso_pin` is driven only while the MCU sends.
  AdspDeviceIosSpi(ambiq::apollo5::DigitalOut& mcu_ready,
                   ambiq::apollo5::DigitalInInterrupt& adsp_ready, ambiq::apollo5::pad::Group pads,
                   uint32_t miso_pin);

  void PrepareTransfer(const packet* tx, packet* rx) override;
  void StartTransfer() override {}
  void AbortTransfer() override;
  void TransferDone(pw::Status status) override;
  void NotifyReady() override;
  void NotifyComplete() override;
  void HandleReady() override;
  void HandleComplete() override;
  bool IsPeerReady() override;
  void WakelockAcquire() override;
  void WakelockRelease() override;
  void Enable(AdspDeviceOps* ops) override;
  void EnterSleep() override;  // AdspDevice and PowerManagedDevice
  void WakeUp() override;
  void ExitSleep() {}

  // The IOS 0 interrupt (interrupt context).
  void HandleIosInterrupt();

 private:
  static void DmaComplete(void* context, uint32_t status);

  ambiq::apollo5::DigitalOut& mcu_ready_;
  ambiq::apollo5::DigitalInInterrupt& adsp_ready_;
  const ambiq::apollo5::pad::Group pads_;
  const ambiq::apollo5::pad::Routed* const miso_;
  AdspDeviceOps* ops_ = nullptr;
  std::atomic<bool> transfer_error_{false};
  void* ios_ = nullptr;
  const packet* tx_ = nullptr;
  packet* rx_ = nullptr;
  uint32_t transfer_length_ = 0;
  volatile uint32_t received_bytes_ = 0;
  volatile uint32_t transmitted_bytes_ = 0;
  std::atomic<uint8_t> enabled_{0};
  std::atomic<uint8_t> sleeping_{1};
  cpu::CoreWakeLock wake_lock_{"adsp"};
};

}  // namespace vek::hardware::adsp
