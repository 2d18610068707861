#pragma once

// A UART behind the firmware's completion interface (hardware/uart/uart.h):
// one read and one write in flight, their callbacks in the UART's
// interrupt. Either direction may go through DMA via a staging buffer; a
// read through DMA is copied into the caller's buffer when it completes.
//
// Misuse is fatal: an operation while disabled, a second read or write
// while one is in flight, a buffer larger than the DMA buffer, sleeping or
// reconfiguring with an operation in flight, and HAL refusals at enable or
// transfer start, and a DMA staging buffer in cached memory that is not on
// whole cache lines (dma_memory.h). Errors the HAL reports at completion are
// logged and given to the callback as INTERNAL.
//
// An operation in flight holds the device active, so the power manager
// never puts the UART to sleep under it; the next operation wakes it.

#include <atomic>
#include <cstdint>

#include "am_hal_uart.h"
#include "hardware/ambiq/apollo5/dma_memory.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/ambiq/apollo5/power_manager.h"
#include "hardware/uart/uart.h"
#include "pw_bytes/span.h"
#include "pw_sync/interrupt_spin_lock.h"

namespace vek::hardware::ambiq::apollo5 {

class UartNonBlocking final : public vek::hardware::uart::Uart, public PowerManagedDevice {
 public:
  static constexpr uint32_t kInterruptPriority = 0x40;
  static constexpr uint32_t kRxInterrupts = AM_HAL_UART_INT_RX | AM_HAL_UART_INT_RX_TMOUT;
  static constexpr uint32_t kTxInterrupts = AM_HAL_UART_INT_TX;
  static constexpr uint32_t kDmaInterrupts = AM_HAL_UART_INT_DMACP | AM_HAL_UART_INT_DMAERR;

  enum class Dma : uint8_t { kNone, kRx, kTx };

  struct Config {
    am_hal_uart_config_t hal;
    Dma dma;
    // The DMA staging buffer (DMA-reachable, 32-byte aligned) when dma is not kNone.
    pw::ByteSpan dma_buffer;
  };

  // `pads`: the module's pads, which it holds while it is on and awake
  // (a waking driver hands back only those marked for it).
  // `name` names the device for the power manager. `config` is only kept:
  // the driver reads it when it is enabled and at each transfer, so a driver
  // built during static initialisation may take a configuration that is
  // filled in later. Enable logs the DMA direction.
  UartNonBlocking(uint32_t module, pad::Group pads, const Config& config, const char* name);

  uint32_t module() const { return module_; }
  // The CTS line as the flag register shows it; whether the receive FIFO is
  // full. Both false while the UART is disabled.
  bool ClearToSend();
  bool RxFifoIsFull();

  void EnterSleep() override;
  void WakeUp() override {}

  // The UART's vector.
  void HandleInterrupt();

 private:
  pw::Status DoEnable() override;
  pw::Status DoDisable() override;
  bool DoIsEnabled() override { return enabled(); }
  pw::Status DoSetBaudRate(uint32_t baud_rate) override;
  uint32_t DoGetBaudRate() override;
  pw::Status DoRead(pw::ByteSpan buffer, Callback&& callback) override;
  void DoCancelRead() override;
  size_t DoConservativeReadAvailable() override;
  pw::Status DoWrite(pw::ConstByteSpan data, Callback&& callback) override;
  void DoCancelWrite() override;
  void DoDumpRegisterStatus() override;

  bool enabled() const { return enabled_.load(std::memory_order_acquire) != 0; }
  // The interrupts that end a read or a write: DMA completion for the
  // direction that goes through DMA.
  uint32_t rx_interrupts() const {
    return config_.dma == Dma::kRx ? kDmaInterrupts : kRxInterrupts;
  }
  uint32_t tx_interrupts() const {
    return config_.dma == Dma::kTx ? kDmaInterrupts : kTxInterrupts;
  }
  void Wake();
  uint32_t Flags();
  void Cancel(bool read);
  // The part of the DMA staging buffer a transfer of `size` bytes uses:
  // whole cache lines, within the buffer.
  DmaMemory DmaRegion(size_t size, DmaMemory::Direction direction) const;

  static void Vector(void* driver);
  static void RxDone(uint32_t status, void* context);
  static void TxDone(uint32_t status, void* context);

  const uint32_t module_;
  const pad::Group pads_;
  const Config& config_;
  uint32_t baud_rate_override_ = 0;
  bool baud_rate_override_valid_ = false;
  Callback rx_completion_callback_;
  Callback tx_completion_callback_;
  std::atomic<uint8_t> enabled_{0};
  std::atomic<uint8_t> sleeping_{1};
  void* handle_ = nullptr;
  pw::ByteSpan rx_buffer_;
  // The staging region of the DMA read in flight.
  DmaMemory rx_dma_region_{{}, DmaMemory::kFromDevice};
  uint32_t rx_count_ = 0;
  uint32_t tx_count_ = 0;
  pw::sync::InterruptSpinLock lock_;
};

}  // namespace vek::hardware::ambiq::apollo5
