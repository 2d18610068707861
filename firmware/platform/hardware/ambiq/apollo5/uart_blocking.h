#pragma once

// A UART behind Pigweed's blocking interface: a read waits until its buffer
// is full, a write until every byte is sent, each with an optional time-out
// on the kernel's clock (DEADLINE_EXCEEDED with the bytes moved so far).
// Before the scheduler runs, transfers are polled.
//
// Readers and writers are serialised apart (one read and one write can run
// at once). Every operation holds the device active and wakes it; the power
// manager puts it to sleep between operations. Flow-control changes,
// output flushes and clearing pending bytes report UNIMPLEMENTED; the
// available-byte count is always 0.

#include <atomic>
#include <cstdint>

#include "am_hal_uart.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/ambiq/apollo5/power_manager.h"
#include "pw_sync/binary_semaphore.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "pw_sync/mutex.h"
#include "pw_uart/uart.h"

namespace vek::hardware::ambiq::apollo5 {

struct UartConfig {
  uint32_t baud_rate;
  uint8_t parity;        // 0 none, 1 even, 2 odd
  uint8_t data_bits;     // 5, 6, 7 or 8
  uint8_t stop_bits;     // 0 one, 1 two
  uint8_t flow_control;  // 0 none, 1 CTS only, 2 RTS only, 3 CTS and RTS
};

// 115200 baud, 8 data bits, no parity, one stop bit, no flow control.
inline constexpr UartConfig kUartDefaultConfig = {115200, 0, 8, 0, 0};

// The HAL's configuration for `config` (transmit FIFO level code 2, receive
// level code 0).
am_hal_uart_config_t ToHalConfig(const UartConfig& config);

class UartBlocking final : public pw::uart::Uart, public PowerManagedDevice {
 public:
  static constexpr uint32_t kInterruptPriority = 0x40;
  static constexpr uint32_t kTxInterrupts = AM_HAL_UART_INT_TX;
  static constexpr uint32_t kRxInterrupts = AM_HAL_UART_INT_RX | AM_HAL_UART_INT_RX_TMOUT;

  // `pads`: the module's pads, which it holds while it is on and awake.
  UartBlocking(uint32_t module, pad::Group pads, const UartConfig& config);

  uint32_t module() const { return module_; }
  bool enabled() const { return enabled_.load(std::memory_order_acquire) != 0; }
  uint32_t baud_rate() const { return baud_rate_; }

  // Power manager: interrupts off, transmit lines held high, power down with
  // state kept. The next operation wakes the UART.
  void EnterSleep() override;
  void WakeUp() override {}

  // The UART's vector.
  void HandleInterrupt();

 private:
  pw::Status DoEnable(bool enable) override;
  pw::Status DoSetBaudRate(uint32_t baud_rate) override;
  size_t DoConservativeReadAvailable() override { return 0; }
  pw::Status DoClearPendingReceiveBytes() override { return pw::Status::Unimplemented(); }
  pw::StatusWithSize DoTryReadFor(
      pw::ByteSpan rx_buffer, std::optional<pw::chrono::SystemClock::duration> timeout) override;
  pw::StatusWithSize DoTryWriteFor(
      pw::ConstByteSpan tx_buffer,
      std::optional<pw::chrono::SystemClock::duration> timeout) override;
  pw::Status DoFlushOutput() override { return pw::Status::Unimplemented(); }

  pw::Status Switch(bool enable, const UartConfig& config);
  pw::Status FlushTransmitter();
  void Wake();
  // A non-blocking transfer of `data` in direction `type`, waited for.
  pw::StatusWithSize Transfer(am_hal_uart_transfer_type_e type, uint8_t* data, size_t size,
                              std::optional<pw::chrono::SystemClock::duration> timeout);

  static void Vector(void* driver);
  static void TxDone(uint32_t status, void* context);
  static void RxDone(uint32_t status, void* context);

  const uint32_t module_;
  const pad::Group pads_;
  uint32_t baud_rate_;
  UartConfig config_;
  std::atomic<uint8_t> enabled_{0};
  std::atomic<uint8_t> sleeping_{1};
  void* handle_ = nullptr;
  pw::sync::Mutex read_mutex_;
  pw::sync::Mutex write_mutex_;
  pw::sync::BinarySemaphore read_done_;
  pw::sync::BinarySemaphore write_done_;
  // Masks interrupts around wake-up and transfer starts.
  pw::sync::InterruptSpinLock lock_;
  // Bytes moved by the transfer in flight, written by the HAL.
  volatile uint32_t rx_count_ = 0;
  volatile uint32_t tx_count_ = 0;
};

}  // namespace vek::hardware::ambiq::apollo5
