// Moves bytes through a UART while the calling task waits. Reads and writes take their direction's
// mutex, hold the device active and wake it, then either poll through the HAL or go to Transfer,
// which starts an interrupt-driven transfer and blocks on a semaphore. The vector leads to
// HandleInterrupt, whose HAL service call ends a finished transfer through TxDone or RxDone, and
// these release the semaphore. Switch turns the UART on and off; enabled_ and sleeping_ tell the
// other methods which state the hardware is in.
#define PW_LOG_MODULE_NAME "UART"

#include "hardware/ambiq/apollo5/uart_blocking.h"

#include <mutex>

#include "FreeRTOS.h"
#include "am_hal_status.h"
#include "cmsis_core.h"
#include "hardware/ambiq/apollo5/status.h"
#include "hardware/ambiq/apollo5/uart_vectors.h"
#include "pw_assert/check.h"
#include "pw_status/try.h"
#include "task.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

IRQn_Type IrqOf(uint32_t module) { return static_cast<IRQn_Type>(AM_HAL_UART_IRQ_NUMBER(module)); }

// A suspended scheduler counts as running; only the time before its first start selects the polled
// path.
bool SchedulerRunning() { return xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED; }

// A whole-millisecond HAL time-out for the polled path (none: wait forever).
uint32_t TimeoutMs(std::optional<pw::chrono::SystemClock::duration> timeout) {
  if (!timeout.has_value()) return 0xFFFFFFFF;
  // Rounded up so that a short wait does not turn into none: 300 us gives 1, not 0. Zero and
  // negative durations give 0.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
  return ms <= 0 ? 0 : static_cast<uint32_t>(ms);
}

}  // namespace

// Codes outside the listed values fall back instead of failing: data_bits 9 gives 8 bits, parity 3
// gives none, stop_bits 2 gives one stop bit.
am_hal_uart_config_t ToHalConfig(const UartConfig& config) {
  am_hal_uart_config_t hal{};
  hal.ui32BaudRate = config.baud_rate;
  switch (config.data_bits) {
    case 5:
      hal.eDataBits = AM_HAL_UART_DATA_BITS_5;
      break;
    case 6:
      hal.eDataBits = AM_HAL_UART_DATA_BITS_6;
      break;
    case 7:
      hal.eDataBits = AM_HAL_UART_DATA_BITS_7;
      break;
    default:
      hal.eDataBits = AM_HAL_UART_DATA_BITS_8;
  }
  switch (config.parity) {
    case 1:
      hal.eParity = AM_HAL_UART_PARITY_EVEN;
      break;
    case 2:
      hal.eParity = AM_HAL_UART_PARITY_ODD;
      break;
    default:
      hal.eParity = AM_HAL_UART_PARITY_NONE;
  }
  hal.eStopBits = config.stop_bits == 1 ? AM_HAL_UART_TWO_STOP_BITS : AM_HAL_UART_ONE_STOP_BIT;
  switch (config.flow_control) {
    case 1:
      hal.eFlowControl = AM_HAL_UART_FLOW_CTRL_CTS_ONLY;
      break;
    case 2:
      hal.eFlowControl = AM_HAL_UART_FLOW_CTRL_RTS_ONLY;
      break;
    case 3:
      hal.eFlowControl = AM_HAL_UART_FLOW_CTRL_RTS_CTS;
      break;
    default:
      hal.eFlowControl = AM_HAL_UART_FLOW_CTRL_NONE;
  }
  hal.eTXFifoLevel = AM_HAL_UART_FIFO_LEVEL_16;
  hal.eRXFifoLevel = AM_HAL_UART_FIFO_LEVEL_4;
  return hal;
}

UartBlocking::UartBlocking(uint32_t module, pad::Group pads, const UartConfig& config)
    : PowerManagedDevice("uart"),
      module_(module),
      pads_(pads),
      baud_rate_(config.baud_rate),
      config_(config) {}

pw::Status UartBlocking::DoEnable(bool enable) { return Switch(enable, config_); }

// Asking for the state the UART is already in succeeds and ignores `config`, so new settings take
// effect only through an off-and-on cycle, as in DoSetBaudRate.
pw::Status UartBlocking::Switch(bool enable, const UartConfig& config) {
  if (enable == enabled()) return pw::OkStatus();
  if (enable) {
    PW_TRY(ToPwStatus(am_hal_uart_initialize(module_, &handle_)));
    PW_TRY(ToPwStatus(am_hal_uart_power_control(handle_, AM_HAL_SYSCTRL_WAKE, false)));
    const am_hal_uart_config_t hal = ToHalConfig(config);
    PW_TRY(ToPwStatus(am_hal_uart_configure(handle_, &hal)));
    // Stored only after the HAL has accepted the settings: a failed step above returns with
    // config_, baud_rate_ and enabled_ unchanged.
    config_ = config;
    baud_rate_ = config.baud_rate;
    pads_.Start();
    StartUartInterrupt(handle_, module_, &Vector, this, kInterruptPriority);
    // sleeping_ is cleared before enabled_ is set, so code that sees enabled() true also sees the
    // UART awake.
    sleeping_.store(0, std::memory_order_release);
    enabled_.store(1, std::memory_order_release);
    return pw::OkStatus();
  }
  // The UART may be asleep here, and both the flush and the shutdown work on its registers. The
  // flush lets bytes already in the FIFO leave; its failure does not stop the shutdown.
  Wake();
  FlushTransmitter().IgnoreError();
  ShutDownUart(handle_, module_, pads_);
  enabled_.store(0, std::memory_order_release);
  sleeping_.store(1, std::memory_order_release);
  return pw::OkStatus();
}

pw::Status UartBlocking::DoSetBaudRate(uint32_t baud_rate) {
  if (!enabled()) return pw::Status::FailedPrecondition();
  if (baud_rate == baud_rate_) return pw::OkStatus();
  // Both directions must be idle while the UART is rebuilt.
  std::lock_guard read_lock(read_mutex_);
  std::lock_guard write_lock(write_mutex_);
  // config_ keeps the old rate until Switch succeeds with this copy. If switching back on fails,
  // the UART stays off and the error is returned.
  UartConfig config = config_;
  config.baud_rate = baud_rate;
  PW_TRY(Switch(false, config_));
  return Switch(true, config);
}

// Returns once the transmit FIFO reports empty (TXFE). The loop has no time limit; only a failed
// flag read ends it early.
pw::Status UartBlocking::FlushTransmitter() {
  if (!enabled()) return pw::Status::FailedPrecondition();
  uint32_t flags = 0;
  do {
    am_hal_uart_tx_flush(handle_);
    if (am_hal_uart_flags_get(handle_, &flags) != AM_HAL_STATUS_SUCCESS) {
      return pw::Status::Internal();
    }
  } while ((flags & AM_HAL_UART_FR_TXFE) == 0);
  return pw::OkStatus();
}

// Brings the UART back from EnterSleep and does nothing when it is awake. The test and the
// power-up share lock_, since a read and a write may call this at the same time.
void UartBlocking::Wake() {
  std::lock_guard lock(lock_);
  if (sleeping_.load(std::memory_order_acquire) == 0) return;
  // `true` restores the register state kept by the power-down in EnterSleep, so no new configure
  // call is needed.
  am_hal_uart_power_control(handle_, AM_HAL_SYSCTRL_WAKE, true);
  pads_.Start();
  sleeping_.store(0, std::memory_order_release);
}

void UartBlocking::EnterSleep() {
  if (!enabled() || sleeping_.load(std::memory_order_acquire) != 0) return;
  am_hal_uart_interrupt_disable(handle_, AM_HAL_UART_INT_ALL);
  am_hal_uart_interrupt_clear(handle_, AM_HAL_UART_INT_ALL);
  // A request still pending in the NVIC would otherwise run the vector after the UART has lost
  // power.
  NVIC_ClearPendingIRQ(IrqOf(module_));
  pads_.Sleep();
  am_hal_uart_power_control(handle_, AM_HAL_SYSCTRL_DEEPSLEEP, true);
  sleeping_.store(1, std::memory_order_release);
}

pw::StatusWithSize UartBlocking::DoTryWriteFor(
    pw::ConstByteSpan tx_buffer, std::optional<pw::chrono::SystemClock::duration> timeout) {
  // The mutex comes before the enabled() check, so a write that waited out a baud-rate change sees
  // the UART switched back on, not the moment it was off.
  std::lock_guard write_lock(write_mutex_);
  std::lock_guard active(active_lock());
  if (!enabled()) return pw::StatusWithSize::FailedPrecondition();
  Wake();
  // The HAL's transfer structure has one non-const pointer for both directions, hence the cast.
  auto* data = reinterpret_cast<uint8_t*>(const_cast<std::byte*>(tx_buffer.data()));
  // Before the scheduler starts no task can block on a semaphore, so the HAL polls; the flush then
  // waits for the transmitter.
  if (!SchedulerRunning()) {
    uint32_t sent = 0;
    const am_hal_uart_transfer_t transfer = {AM_HAL_UART_BLOCKING_WRITE,
                                             data,
                                             static_cast<uint32_t>(tx_buffer.size()),
                                             TimeoutMs(timeout),
                                             &sent,
                                             nullptr,
                                             nullptr};
    if (am_hal_uart_transfer(handle_, &transfer) != AM_HAL_STATUS_SUCCESS ||
        am_hal_uart_tx_flush(handle_) != AM_HAL_STATUS_SUCCESS) {
      return pw::StatusWithSize::Internal(sent);
    }
    return pw::StatusWithSize(sent);
  }
  return Transfer(AM_HAL_UART_NONBLOCKING_WRITE, data, tx_buffer.size(), timeout);
}

pw::StatusWithSize UartBlocking::DoTryReadFor(
    pw::ByteSpan rx_buffer, std::optional<pw::chrono::SystemClock::duration> timeout) {
  std::lock_guard read_lock(read_mutex_);
  std::lock_guard active(active_lock());
  if (!enabled()) return pw::StatusWithSize::FailedPrecondition();
  Wake();
  auto* data = reinterpret_cast<uint8_t*>(rx_buffer.data());
  if (!SchedulerRunning()) {
    uint32_t received = 0;
    const am_hal_uart_transfer_t transfer = {AM_HAL_UART_BLOCKING_READ,
                                             data,
                                             static_cast<uint32_t>(rx_buffer.size()),
                                             TimeoutMs(timeout),
                                             &received,
                                             nullptr,
                                             nullptr};
    if (am_hal_uart_transfer(handle_, &transfer) != AM_HAL_STATUS_SUCCESS) {
      return pw::StatusWithSize::Internal(received);
    }
    // The HAL call can succeed with fewer bytes than asked for: 10 of 16 returns DEADLINE_EXCEEDED
    // with size 10.
    if (received < rx_buffer.size()) return pw::StatusWithSize::DeadlineExceeded(received);
    return pw::StatusWithSize(received);
  }
  return Transfer(AM_HAL_UART_NONBLOCKING_READ, data, rx_buffer.size(), timeout);
}

// Runs one interrupt-driven transfer. The caller holds the mutex of this direction, so the
// semaphore and byte count picked here belong to this transfer alone. A size of 0 succeeds without
// touching the HAL.
pw::StatusWithSize UartBlocking::Transfer(
    am_hal_uart_transfer_type_e type, uint8_t* data, size_t size,
    std::optional<pw::chrono::SystemClock::duration> timeout) {
  const bool read = type == AM_HAL_UART_NONBLOCKING_READ;
  pw::sync::BinarySemaphore& done = read ? read_done_ : write_done_;
  volatile uint32_t& count = read ? rx_count_ : tx_count_;
  const uint32_t interrupts = read ? kRxInterrupts : kTxInterrupts;
  if (size == 0) return pw::StatusWithSize(0);
  // Taken before the wake-up, so that the time spent on it counts towards the time-out.
  const auto start = pw::chrono::SystemClock::now();
  Wake();
  // A release left over from a transfer that ended after its time-out.
  (void)done.try_acquire();
  count = 0;
  const am_hal_uart_transfer_t transfer = {type,
                                           data,
                                           static_cast<uint32_t>(size),
                                           0,
                                           const_cast<uint32_t*>(&count),
                                           read ? &RxDone : &TxDone,
                                           this};
  {
    // Interrupts are masked from enabling the sources until the HAL knows the transfer, so the
    // vector cannot run in between.
    std::lock_guard lock(lock_);
    am_hal_uart_interrupt_enable(handle_, interrupts);
    if (am_hal_uart_transfer(handle_, &transfer) != AM_HAL_STATUS_SUCCESS) {
      am_hal_uart_interrupt_disable(handle_, interrupts);
      return pw::StatusWithSize::Internal();
    }
  }
  // Without a time-out this waits until the completion callback releases the semaphore; the comma
  // expression then yields true.
  const bool completed =
      timeout.has_value() ? done.try_acquire_until(start + *timeout) : (done.acquire(), true);
  if (completed) return pw::StatusWithSize(size);
  {
    // The abort must come before returning, because the HAL still holds pointers to the caller's
    // buffer and to the count.
    std::lock_guard lock(lock_);
    am_hal_uart_interrupt_disable(handle_, interrupts);
    if (read) {
      am_hal_uart_rx_abort(handle_);
    } else {
      am_hal_uart_tx_abort(handle_);
    }
  }
  const size_t moved = count;
  // It ended between the time-out and the abort.
  if (moved == size) return pw::StatusWithSize(size);
  return pw::StatusWithSize::DeadlineExceeded(moved);
}

// Called with the UartBlocking object as context when a write ends. It turns the transmit sources
// off until the next Transfer and wakes the waiting task. A status other than success is fatal.
void UartBlocking::TxDone(uint32_t status, void* context) {
  PW_CHECK_UINT_EQ(status, AM_HAL_STATUS_SUCCESS);
  auto* self = static_cast<UartBlocking*>(context);
  am_hal_uart_interrupt_disable(self->handle_, kTxInterrupts);
  self->write_done_.release();
}

void UartBlocking::RxDone(uint32_t status, void* context) {
  PW_CHECK_UINT_EQ(status, AM_HAL_STATUS_SUCCESS);
  auto* self = static_cast<UartBlocking*>(context);
  am_hal_uart_interrupt_disable(self->handle_, kRxInterrupts);
  self->read_done_.release();
}

void UartBlocking::Vector(void* driver) { static_cast<UartBlocking*>(driver)->HandleInterrupt(); }

// Takes only the sources that are enabled, and clears them before the service call so that an
// event arriving during it raises a new interrupt.
void UartBlocking::HandleInterrupt() {
  uint32_t status = 0;
  am_hal_uart_interrupt_status_get(handle_, &status, true);
  am_hal_uart_interrupt_clear(handle_, status);
  am_hal_uart_interrupt_service(handle_, status);
}

}  // namespace vek::hardware::ambiq::apollo5
