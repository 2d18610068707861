#pragma once

// The SPI responder transport of the link to the application processor: a
// pair of IOS instances in full duplex, one taking the initiator's bytes and
// one sending ours, clocked by the application processor. One transfer moves
// one frame each way. The MAC reaches it through `transport()`.
//
// A transfer completes when three things have happened, in any order: the
// receive DMA finished, the transmit DMA finished and the MAC called
// InitiateTransfer. The result handler then runs once, on whichever context
// came last.

#include <atomic>
#include <cstdint>

#include "am_hal_ios.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/ambiq/apollo5/power_manager.h"
#include "krm/platform.h"
#include "pw_sync/interrupt_spin_lock.h"

namespace vek::hardware::ambiq::apollo5 {

class KorrimaSpiTransportFullDuplex : public PowerManagedDevice {
 public:
  static constexpr uint32_t kIosInterruptPriority = 0x40;
  static constexpr uint32_t kRxInterruptMask = AM_HAL_IOS_INT_DCMP;
  static constexpr uint32_t kTxInterruptMask = AM_HAL_IOS_INT_FDTX | AM_HAL_IOS_INT_FDERR;

  // The receiving and the transmitting IOS instance, and the link's SPI
  // pads (routed while it is on and awake).
  KorrimaSpiTransportFullDuplex(uint32_t rx_instance, uint32_t tx_instance, pad::Group pads);

  void Enable();
  krm_Transport& transport() { return transport_; }

  void EnterSleep() override;
  void WakeUp() override;

  // The interrupt entry points of the two instances.
  void HandleIosInterrupt0();
  void HandleIosInterrupt1();

  static const krm_TransportFunctions kTransportFunctions;

 private:
  static void SetResultHandler(void* handle, krm_Transport_ResultHandler handler, void* context);
  static void PrepareTransfer(void* handle, uint8_t* tx, uint8_t* rx, uint32_t size);
  static void InitiateTransfer(void* handle);
  static void AbortTransfer(void* handle);
  static void RxDone(void* context, uint32_t status);
  static void TxDone(void* context, uint32_t status);

  void HalfDone();
  void Complete();
  void ResetInstances();

  uint32_t instances_[2];
  const pad::Group pads_;
  void* handles_[2] = {nullptr, nullptr};
  std::atomic<uint8_t> enabled_{0};
  std::atomic<uint8_t> sleeping_{0};
  std::atomic<uint8_t> transfer_in_progress_{0};
  std::atomic<uint8_t> rx_ok_{0};
  std::atomic<uint8_t> tx_ok_{0};
  std::atomic<uint8_t> first_half_done_{0};
  std::atomic<uint8_t> completion_armed_{0};
  krm_Transport_ResultHandler result_handler_ = nullptr;
  void* result_context_ = nullptr;
  krm_Transport transport_{&kTransportFunctions, this};
  uint8_t* tx_ = nullptr;
  uint8_t* rx_ = nullptr;
  uint32_t size_ = 0;
  pw::sync::InterruptSpinLock abort_lock_;

  static am_hal_ios_config_t ios_spi_config_;
};

}  // namespace vek::hardware::ambiq::apollo5
