// Moves I2C and SPI bytes through the Ambiq HAL and restarts a bus after time-outs. A half-duplex
// call wakes the module, copies data through the staging buffers and queues pieces with the HAL;
// the task then waits on completion_ until the module's vector, Dispatch, HandleInterrupt and
// HalCallback have delivered the status. Before the scheduler starts, the same call uses blocking
// HAL transfers. Full-duplex SPI blocks throughout and bypasses the queue. Enable has to come
// before any transfer.
#define PW_LOG_MODULE_NAME "IOM"

#include "hardware/ambiq/apollo5/iom.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "FreeRTOS.h"
#include "am_hal_gpio.h"
#include "am_hal_status.h"
#include "am_util_delay.h"
#include "cmsis_core.h"
#include "hardware/ambiq/apollo5/cache_lines.h"
#include "hardware/ambiq/apollo5/status.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "task.h"

#if defined(VEK_HOST)
#include "hostsim/interrupts.h"
#endif

namespace vek::hardware::ambiq::apollo5 {
namespace {

// Indexed by module number, null until that module's first Enable. Disable leaves the entry in
// place and shuts the NVIC line instead.
std::atomic<IomController*> g_controllers[AM_REG_IOM_NUM_MODULES];

IRQn_Type IrqOf(uint32_t module) { return static_cast<IRQn_Type>(AM_HAL_IOM_IRQ_NUMBER(module)); }

bool SchedulerRunning() { return xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED; }

void Dispatch(uint32_t module) {
  IomController* controller = g_controllers[module].load(std::memory_order_acquire);
  if (controller != nullptr) controller->HandleInterrupt();
}

constexpr uint32_t k400kHz = 400000;
constexpr uint32_t k1MHz = 1000000;

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5

extern "C" {
void am_iomaster0_isr(void) { vek::hardware::ambiq::apollo5::Dispatch(0); }
void am_iomaster1_isr(void) { vek::hardware::ambiq::apollo5::Dispatch(1); }
void am_iomaster2_isr(void) { vek::hardware::ambiq::apollo5::Dispatch(2); }
void am_iomaster3_isr(void) { vek::hardware::ambiq::apollo5::Dispatch(3); }
void am_iomaster4_isr(void) { vek::hardware::ambiq::apollo5::Dispatch(4); }
void am_iomaster5_isr(void) { vek::hardware::ambiq::apollo5::Dispatch(5); }
void am_iomaster6_isr(void) { vek::hardware::ambiq::apollo5::Dispatch(6); }
}

namespace vek::hardware::ambiq::apollo5 {

// The queue depth comes from the size in bytes, while the HAL config takes the length in 32-bit
// words. Both staging buffers must be word-aligned and non-empty: they reach the HAL as uint32_t
// pointers, and the copy loops advance by their size.
IomController::IomController(uint32_t module, pad::Group pads, uint32_t clock_hz,
                             am_hal_iom_mode_e mode, pw::span<uint32_t> command_queue,
                             pw::ByteSpan rx_staging, pw::ByteSpan tx_staging, const char* name)
    : PowerManagedDevice(name),
      module_(module),
      pads_(pads),
      queue_depth_(static_cast<uint32_t>(command_queue.size_bytes() / AM_HAL_IOM_CQ_ENTRY_BYTES)),
      largest_staged_piece_(static_cast<uint32_t>(
          std::min<size_t>({rx_staging.size(), tx_staging.size(), kLargestBlockingPiece}))),
      config_{mode, clock_hz, AM_HAL_IOM_SPI_MODE_0, command_queue.data(),
              static_cast<uint32_t>(command_queue.size())},
      rx_staging_(rx_staging),
      tx_staging_(tx_staging) {}

pw::Status IomController::Enable() {
  if (enabled()) return pw::OkStatus();
  PW_CHECK(am_hal_iom_initialize(module_, &handle_) == AM_HAL_STATUS_SUCCESS);
  PW_CHECK(am_hal_iom_power_ctrl(handle_, AM_HAL_SYSCTRL_WAKE, false) == AM_HAL_STATUS_SUCCESS);
  PW_CHECK(am_hal_iom_configure(handle_, &config_) == AM_HAL_STATUS_SUCCESS);
  PW_CHECK(am_hal_iom_enable(handle_) == AM_HAL_STATUS_SUCCESS);
  AdjustI2cTiming();
  pads_.Start();
  am_hal_iom_interrupt_clear(handle_, AM_HAL_IOM_INT_ALL);
  am_hal_iom_interrupt_enable(handle_, kInterruptMask);
  // Published before the NVIC line is enabled, so the first interrupt already finds its
  // controller.
  g_controllers[module_].store(this, std::memory_order_release);
#if defined(VEK_HOST)
  // On the simulated core each driver installs its vectors.
  static constexpr hostsim::IrqHandler kIsrs[AM_REG_IOM_NUM_MODULES] = {
      &am_iomaster0_isr, &am_iomaster1_isr, &am_iomaster2_isr, &am_iomaster3_isr,
      &am_iomaster4_isr, &am_iomaster5_isr, &am_iomaster6_isr};
  hostsim::SetIrqHandler(IrqOf(module_), kIsrs[module_]);
#endif
  // The handler releases a semaphore, so this priority has to stay in the range from which
  // FreeRTOS allows calls in interrupts.
  NVIC_SetPriority(IrqOf(module_), kInterruptPriority);
  NVIC_EnableIRQ(IrqOf(module_));
  sleeping_.store(0, std::memory_order_release);
  enabled_.store(1, std::memory_order_release);
  return pw::OkStatus();
}

// Runs after the HAL has configured the module and changes only some fields of the timing
// register. At 400 kHz bits 8-11 become 5, so the hold field in bits 16-23 becomes 5 + 2 = 7. At 1
// MHz bits 8-11 become 4, bits 12-15 become 8 and the hold field 6. At other rates the high count
// stays as found and only the hold field is recomputed.
void IomController::AdjustI2cTiming() {
  if (config_.eInterfaceMode != AM_HAL_IOM_I2C_MODE) return;
  volatile uint32_t& timing = AM_REG_IOM(module_, AM_REG_IOM_I2C_TIMING);
  uint32_t value = timing;
  if (config_.ui32ClockFreq == k400kHz) {
    value = (value & ~0xF00u) | (5u << 8);
  } else if (config_.ui32ClockFreq == k1MHz) {
    value = (value & ~0xFF00u) | (4u << 8) | (8u << 12);
  }
  // The data hold time follows the clock's high count.
  value = (value & ~0xFF0000u) | ((((value >> 8) & 0xFu) + 2u) << 16);
  timing = value;
}

// Wakes a sleeping module first so that the HAL calls below reach powered hardware. The interrupt
// is shut off before the handle is given up, since HandleInterrupt uses handle_ without a check.
void IomController::Disable() {
  if (!enabled()) return;
  Wake();
  am_hal_iom_interrupt_disable(handle_, AM_HAL_IOM_INT_ALL);
  am_hal_iom_interrupt_clear(handle_, AM_HAL_IOM_INT_ALL);
  NVIC_DisableIRQ(IrqOf(module_));
  NVIC_ClearPendingIRQ(IrqOf(module_));
  pads_.Stop();
  am_hal_iom_CQAbort(handle_);
  queued_count_ = 0;
  am_hal_iom_disable(handle_);
  am_hal_iom_power_ctrl(handle_, AM_HAL_SYSCTRL_DEEPSLEEP, false);
  am_hal_iom_uninitialize(handle_);
  handle_ = nullptr;
  enabled_.store(0, std::memory_order_release);
  sleeping_.store(1, std::memory_order_release);
}

// Does nothing when disabled or already asleep. Interrupt flags and a pending NVIC request are
// cleared before power goes, so that no handler runs for a module that is off.
void IomController::EnterSleep() {
  if (!enabled() || sleeping_.load(std::memory_order_acquire) != 0) return;
  am_hal_iom_interrupt_disable(handle_, AM_HAL_IOM_INT_ALL);
  am_hal_iom_interrupt_clear(handle_, AM_HAL_IOM_INT_ALL);
  NVIC_ClearPendingIRQ(IrqOf(module_));
  pads_.Sleep();
  am_hal_iom_power_ctrl(handle_, AM_HAL_SYSCTRL_DEEPSLEEP, true);
  sleeping_.store(1, std::memory_order_release);
}

// Transfers, ConfigureSpiMode and Disable call this, as the power manager's WakeUp does nothing
// here; an unused module stays off after a sleep. Power returns first, then the pads, then the
// interrupts that EnterSleep masked.
void IomController::Wake() {
  if (!enabled() || sleeping_.load(std::memory_order_acquire) == 0) return;
  am_hal_iom_power_ctrl(handle_, AM_HAL_SYSCTRL_WAKE, true);
  pads_.Wake();
  am_hal_iom_interrupt_enable(handle_, kInterruptMask);
  sleeping_.store(0, std::memory_order_release);
}

// Flags are cleared before the HAL services them: an event that arrives during the service sets
// its flag anew, where clearing afterwards would lose it.
void IomController::HandleInterrupt() {
  uint32_t status = 0;
  am_hal_iom_interrupt_status_get(handle_, true, &status);
  if (status == 0) return;
  am_hal_iom_interrupt_clear(handle_, status);
  am_hal_iom_interrupt_service(handle_, status);
}

void IomController::HalCallback(void* context, uint32_t status) {
  auto* bus = static_cast<IomController*>(context);
  PW_CHECK(bus != nullptr);
  bus->transfer_status_.store(status, std::memory_order_release);
  bus->completion_.release();
}

pw::Status IomController::I2cHalfDuplexNonBlockingTransfer(
    pw::ConstByteSpan tx, pw::ByteSpan rx, uint8_t address,
    pw::chrono::SystemClock::duration timeout) {
  PW_CHECK(config_.eInterfaceMode == AM_HAL_IOM_I2C_MODE);
  if (tx.size() >= kI2cTransferLimit || rx.size() >= kI2cTransferLimit) {
    return pw::Status::InvalidArgument();
  }
  return DoHalfDuplexNonBlockingTransfer(tx, rx, address, timeout);
}

pw::Status IomController::SpiHalfDuplexNonBlockingTransfer(pw::ConstByteSpan tx, pw::ByteSpan rx) {
  PW_CHECK(config_.eInterfaceMode == AM_HAL_IOM_SPI_MODE);
  return DoHalfDuplexNonBlockingTransfer(tx, rx, /*chip select=*/0, std::nullopt);
}

pw::Status IomController::DoHalfDuplexNonBlockingTransfer(
    pw::ConstByteSpan tx, pw::ByteSpan rx, uint8_t address,
    std::optional<pw::chrono::SystemClock::duration> timeout) {
  std::lock_guard active(active_lock());
  if (!enabled()) return pw::Status::FailedPrecondition();
  if (tx.empty() && rx.empty()) return pw::Status::InvalidArgument();
  Wake();
  // Semaphore waits need a started scheduler, so early start-up code gets blocking transfers. The
  // write sets the continue flag when a read follows, which joins the two.
  if (!SchedulerRunning()) {
    if (!tx.empty()) PW_TRY(BlockingTransfer(tx, pw::ByteSpan(), address, !rx.empty()));
    if (!rx.empty()) PW_TRY(BlockingTransfer(pw::ConstByteSpan(), rx, address, false));
    return pw::OkStatus();
  }
  // Left over from a transfer that timed out.
  if (queued_count_ != 0) {
    PW_CHECK(am_hal_iom_CQAbort(handle_) == AM_HAL_STATUS_SUCCESS);
    queued_count_ = 0;
  }
  auto* tx_staging = reinterpret_cast<uint32_t*>(tx_staging_.data());
  for (size_t at = 0; at < tx.size();) {
    // With a 256-byte staging buffer, 600 bytes go out as 256, 256 and 88. The first two are
    // waited for; if a read follows, the 88 are normally just queued, and the wait for the read
    // covers them.
    const size_t n = std::min(tx_staging_.size(), tx.size() - at);
    const bool last = at + n == tx.size();
    std::memcpy(tx_staging_.data(), tx.data() + at, n);
    SyncForDevice(tx_staging_.data(), n);
    // The staging buffer is reused: every piece but a last one followed by
    // a read is waited for.
    const Piece piece = {AM_HAL_IOM_TX, address, !last || rx.empty(), timeout, last && !rx.empty()};
    PW_TRY(DoTransferBufferNonBlocking(tx_staging, n, piece));
    at += n;
  }
  auto* rx_staging = reinterpret_cast<uint32_t*>(rx_staging_.data());
  for (size_t at = 0; at < rx.size();) {
    const size_t n = std::min(rx_staging_.size(), rx.size() - at);
    const bool more = at + n < rx.size();
    // Synced before the transfer and again after it; the second call has to precede the memcpy,
    // which could otherwise take stale cached bytes.
    SyncForCpu(rx_staging_.data(), n);
    const Piece piece = {AM_HAL_IOM_RX, address, true, timeout, more};
    PW_TRY(DoTransferBufferNonBlocking(rx_staging, n, piece));
    SyncForCpu(rx_staging_.data(), n);
    std::memcpy(rx.data() + at, rx_staging_.data(), n);
    at += n;
  }
  return pw::OkStatus();
}

// Exactly one of tx and rx must hold data. An aligned buffer is used in place, a misaligned one is
// copied piece by piece. The first failure ends the call, with earlier pieces already transferred.
pw::Status IomController::BlockingTransfer(pw::ConstByteSpan tx, pw::ByteSpan rx, uint8_t address,
                                           bool cont) {
  if (tx.empty() == rx.empty()) return pw::Status::InvalidArgument();
  const bool write = !tx.empty();
  std::byte* data = write ? const_cast<std::byte*>(tx.data()) : rx.data();
  const size_t size = write ? tx.size() : rx.size();
  // The controller moves whole words: a misaligned buffer goes through the
  // staging buffer.
  const bool aligned = (reinterpret_cast<uintptr_t>(data) & 3u) == 0;
  pw::ByteSpan staging = write ? tx_staging_ : rx_staging_;
  const size_t largest = aligned ? kLargestBlockingPiece : largest_staged_piece_;
  for (size_t at = 0; at < size;) {
    const size_t n = std::min(largest, size - at);
    std::byte* piece = aligned ? data + at : staging.data();
    if (write && !aligned) std::memcpy(piece, data + at, n);
    am_hal_iom_transfer_t transfer{};
    transfer.uPeerInfo.ui32I2CDevAddr = address;
    transfer.ui32NumBytes = static_cast<uint32_t>(n);
    transfer.eDirection = write ? AM_HAL_IOM_TX : AM_HAL_IOM_RX;
    transfer.pui32TxBuffer = write ? reinterpret_cast<uint32_t*>(piece) : nullptr;
    transfer.pui32RxBuffer = write ? nullptr : reinterpret_cast<uint32_t*>(piece);
    transfer.bContinue = cont;
    const uint32_t status = am_hal_iom_blocking_transfer(handle_, &transfer);
    if (status != AM_HAL_STATUS_SUCCESS) {
      PW_LOG_ERROR("IOM blocking transfer failed; transfer_status_ = %d", static_cast<int>(status));
      return pw::Status::Unavailable();
    }
    if (!write && !aligned) std::memcpy(data + at, piece, n);
    at += n;
  }
  return pw::OkStatus();
}

// Cuts the buffer into HAL-sized entries and queues them. Without piece.wait, OK may only mean
// that they were queued, and the buffer must stay untouched until a later wait succeeds.
pw::Status IomController::DoTransferBufferNonBlocking(uint32_t* buffer, size_t size,
                                                      const Piece& piece) {
  auto* bytes = reinterpret_cast<uint8_t*>(buffer);
  for (size_t at = 0; at < size;) {
    const size_t n = std::min<size_t>(kLargestBlockingPiece, size - at);
    const bool more = at + n < size;
    // Intermediate pieces are chained without a completion interrupt unless
    // the queue is about to fill.
    const bool wait = (piece.wait && !more) || queued_count_ + 1u >= queue_depth_;
    am_hal_iom_transfer_t transfer{};
    transfer.uPeerInfo.ui32I2CDevAddr = piece.address;
    transfer.ui32NumBytes = static_cast<uint32_t>(n);
    transfer.eDirection = piece.direction;
    transfer.pui32TxBuffer =
        piece.direction == AM_HAL_IOM_TX ? reinterpret_cast<uint32_t*>(bytes + at) : nullptr;
    transfer.pui32RxBuffer =
        piece.direction == AM_HAL_IOM_RX ? reinterpret_cast<uint32_t*>(bytes + at) : nullptr;
    transfer.bContinue = more || piece.cont;
    // Status and semaphore are reset before the entry is queued, as its interrupt can come at any
    // moment after that. A release left by an earlier transfer would otherwise end the wait below
    // at once.
    transfer_status_.store(1, std::memory_order_release);
    (void)completion_.try_acquire();
    // With a queue depth of 8, seven entries can be queued without a wait; the eighth finds the
    // count at 7, gets the callback and is waited for. The count rises before submission, so it
    // includes an entry the HAL refuses.
    ++queued_count_;
    const uint32_t result =
        am_hal_iom_nonblocking_transfer(handle_, &transfer, wait ? &HalCallback : nullptr, this);
    if (result != AM_HAL_STATUS_SUCCESS) {
      PW_LOG_ERROR("IOM nonblocking transfer failed with error: %d", static_cast<int>(result));
      return pw::Status::Unavailable();
    }
    at += n;
    if (!wait) continue;
    // The timeout starts afresh for each waited entry. When it runs out, the queue is aborted so
    // that entries still in it do not run on after the return.
    if (piece.timeout.has_value()) {
      if (!completion_.try_acquire_for(*piece.timeout)) {
        PW_CHECK(am_hal_iom_CQAbort(handle_) == AM_HAL_STATUS_SUCCESS);
        queued_count_ = 0;
        return pw::Status::DeadlineExceeded();
      }
    } else {
      completion_.acquire();
    }
    const uint32_t status = transfer_status_.load(std::memory_order_acquire);
    // Success of the waited entry means those queued before it are finished too, so the count
    // returns to zero. After an error it stays non-zero, which makes the next half-duplex transfer
    // abort the queue before adding to it.
    switch (status) {
      case AM_HAL_STATUS_SUCCESS:
        queued_count_ = 0;
        break;
      case AM_HAL_IOM_ERR_I2C_NAK:
        return pw::Status::NotFound();
      case AM_HAL_IOM_ERR_TIMEOUT:
        PW_LOG_ERROR("IOM nonblocking transfer failed; transfer_status_ = %d",
                     static_cast<int>(status));
        return pw::Status::DeadlineExceeded();
      default:
        PW_LOG_ERROR("IOM nonblocking transfer failed; transfer_status_ = %d",
                     static_cast<int>(status));
        return pw::Status::Unavailable();
    }
  }
  return pw::OkStatus();
}

// Moves as many bytes as the shorter span holds, passing the buffers to the HAL without staging. A
// time-out is returned so that AfterFullDuplex can count it; other HAL errors are fatal.
pw::Status IomController::SpiFullDuplexBlockingTransfer(pw::ConstByteSpan tx, pw::ByteSpan rx) {
  PW_CHECK(config_.eInterfaceMode == AM_HAL_IOM_SPI_MODE);
  std::lock_guard active(active_lock());
  if (!enabled()) return pw::Status::FailedPrecondition();
  if (tx.empty() || rx.empty()) return pw::Status::InvalidArgument();
  Wake();
  const size_t size = std::min(tx.size(), rx.size());
  for (size_t at = 0; at < size;) {
    const size_t n = std::min<size_t>(kLargestBlockingPiece, size - at);
    am_hal_iom_transfer_t transfer{};
    transfer.ui32NumBytes = static_cast<uint32_t>(n);
    transfer.eDirection = AM_HAL_IOM_FULLDUPLEX;
    transfer.pui32TxBuffer = reinterpret_cast<uint32_t*>(const_cast<std::byte*>(tx.data() + at));
    transfer.pui32RxBuffer = reinterpret_cast<uint32_t*>(rx.data() + at);
    transfer.bContinue = at + n < size;
    const uint32_t status = am_hal_iom_spi_blocking_fullduplex(handle_, &transfer);
    if (status == AM_HAL_STATUS_TIMEOUT) return pw::Status::DeadlineExceeded();
    if (status != AM_HAL_STATUS_SUCCESS) {
      PW_CRASH("IOM full duplex blocking transfer failed; transfer_status_ = %d",
               static_cast<int>(status));
    }
    at += n;
  }
  return pw::OkStatus();
}

pw::Status IomController::ConfigureSpiMode(const pw::spi::Config& config) {
  PW_CHECK(config_.eInterfaceMode == AM_HAL_IOM_SPI_MODE);
  if (!enabled()) return pw::Status::FailedPrecondition();
  Wake();
  const bool cpol = config.polarity == pw::spi::ClockPolarity::kActiveLow;
  const bool cpha = config.phase == pw::spi::ClockPhase::kFallingEdge;
  // Polarity sets bit 0 and phase bit 1 of the HAL's value: active-low alone gives 1, falling edge
  // alone 2, both 3.
  config_.eSpiMode = static_cast<am_hal_iom_spi_mode_e>((cpol ? 1 : 0) | (cpha ? 2 : 0));
  bool lsb_first = config.bit_order == pw::spi::BitOrder::kLsbFirst;
  // The module is stopped while its setup changes. Bit order needs a request of its own, as
  // config_ has no field for it.
  PW_CHECK(am_hal_iom_disable(handle_) == AM_HAL_STATUS_SUCCESS);
  PW_CHECK(am_hal_iom_configure(handle_, &config_) == AM_HAL_STATUS_SUCCESS);
  PW_CHECK(am_hal_iom_control(handle_, AM_HAL_IOM_REQ_SPI_LSB, &lsb_first) ==
           AM_HAL_STATUS_SUCCESS);
  PW_CHECK(am_hal_iom_enable(handle_) == AM_HAL_STATUS_SUCCESS);
  return pw::OkStatus();
}

// --- I2C ---------------------------------------------------------------------

I2cInitiator::I2cInitiator(IomController& controller, DigitalOut& scl_recovery,
                           DigitalIn& scl_debug_input)
    : module_(controller.module()),
      controller_(controller),
      pin_scl_recovery_(scl_recovery),
      pin_scl_debug_input_(scl_debug_input) {}

// The pulses need SCL as a GPIO, so they come before DoEnable, which routes the pads to the
// module.
pw::Status I2cInitiator::Enable() {
  std::lock_guard lock(mutex_);
  // Every enable starts from a released bus.
  PulseClock();
  return DoEnable();
}

void I2cInitiator::Disable() {
  std::lock_guard lock(mutex_);
  controller_.Disable();
}

pw::Status I2cInitiator::DoEnable() { return controller_.Enable(); }

// The mutex is held through the recovery, so no other transfer starts on a half-restored bus. The
// caller still gets DEADLINE_EXCEEDED, as nothing is retried.
pw::Status I2cInitiator::DoWriteReadFor(pw::i2c::Address address, pw::ConstByteSpan tx,
                                        pw::ByteSpan rx,
                                        pw::chrono::SystemClock::duration timeout) {
  std::lock_guard lock(mutex_);
  const pw::Status status =
      controller_.I2cHalfDuplexNonBlockingTransfer(tx, rx, address.GetSevenBit(), timeout);
  if (status.IsDeadlineExceeded()) RecoverBus();
  return status;
}

// Gives 23 pulses in the loop and the 24th after it; with 5 us for each half that is 24 x 10 = 240
// us of busy waiting. Errors along the way are ignored, but the final return to inactive is
// checked.
void I2cInitiator::PulseClock() {
  PW_CHECK_OK(pin_scl_recovery_.Enable());
  pin_scl_recovery_.SetStateInactive().IgnoreError();
  for (int i = 0; i < kRecoveryPulses - 1; ++i) {
    am_util_delay_us(kRecoveryHalfPeriodUs);
    pin_scl_recovery_.SetStateActive().IgnoreError();
    am_util_delay_us(kRecoveryHalfPeriodUs);
    pin_scl_recovery_.SetStateInactive().IgnoreError();
  }
  am_util_delay_us(kRecoveryHalfPeriodUs);
  pin_scl_recovery_.SetStateActive().IgnoreError();
  am_util_delay_us(kRecoveryHalfPeriodUs);
  PW_CHECK_OK(pin_scl_recovery_.SetStateInactive());
  PW_CHECK_OK(pin_scl_recovery_.Disable());
}

const char* I2cInitiator::SclLevel() {
  PW_CHECK_OK(pin_scl_debug_input_.Enable());
  const pw::Result<pw::digital_io::State> state = pin_scl_debug_input_.GetState();
  PW_CHECK_OK(pin_scl_debug_input_.Disable());
  return state.ok() && *state == pw::digital_io::State::kActive ? "low" : "high";
}

// The caller holds mutex_, so this uses DoEnable: Enable would lock the mutex a second time. The
// controller goes off first, which takes SCL away from the module for the level readings and the
// pulses.
void I2cInitiator::RecoverBus() {
  controller_.Disable();
  PW_LOG_WARN("IOM Module %d SCL pin is %s before clock pulse", static_cast<int>(module_),
              SclLevel());
  PulseClock();
  PW_LOG_WARN("IOM Module %d SCL pin is %s after clock pulse", static_cast<int>(module_),
              SclLevel());
  PW_CHECK_OK(DoEnable());
}

// --- SPI ---------------------------------------------------------------------

pw::Status SpiInitiator::DoConfigure(const pw::spi::Config& config) {
  // An unchanged configuration returns early, which spares the module a stop and restart.
  if (config_.has_value() && *config_ == config) return pw::OkStatus();
  if (config.bits_per_word() != 8) return pw::Status::InvalidArgument();
  controller_.ConfigureSpiMode(config).IgnoreError();
  config_ = config;
  return pw::OkStatus();
}

// Success resets the count, a time-out raises it, and other errors leave it alone. The first four
// time-outs in a row each restart the module; the fifth fails the check. The caller gets the
// original status even after a restart.
pw::Status SpiInitiator::AfterFullDuplex(pw::Status status) {
  if (status.ok()) {
    consecutive_timeouts_ = 0;
  } else if (status.IsDeadlineExceeded()) {
    ++consecutive_timeouts_;
    PW_CHECK_INT_LT(consecutive_timeouts_, kMaxConsecutiveTimeouts,
                    "IOM module timed out %d times in a row, crashing",
                    static_cast<int>(consecutive_timeouts_));
    controller_.Disable();
    controller_.Enable().IgnoreError();
  }
  return status;
}

// Writing 10 bytes and reading 4 clocks 4 in full duplex, then 6 write-only. Writing 4 and reading
// 10 clocks 4 and zeroes the last 6 received bytes, even if the transfer failed. With one span
// empty the call is plain half duplex, which refuses two empty ones.
pw::Status SpiInitiator::DoWriteRead(pw::ConstByteSpan tx, pw::ByteSpan rx) {
  if (tx.empty() || rx.empty()) return controller_.SpiHalfDuplexNonBlockingTransfer(tx, rx);
  if (tx.size() == rx.size()) {
    return AfterFullDuplex(controller_.SpiFullDuplexBlockingTransfer(tx, rx));
  }
  if (tx.size() > rx.size()) {
    PW_TRY(AfterFullDuplex(controller_.SpiFullDuplexBlockingTransfer(tx.first(rx.size()), rx)));
    return controller_.SpiHalfDuplexNonBlockingTransfer(tx.subspan(rx.size()), pw::ByteSpan());
  }
  const pw::Status status =
      AfterFullDuplex(controller_.SpiFullDuplexBlockingTransfer(tx, rx.first(tx.size())));
  // The bytes beyond the written ones are not clocked.
  std::fill(rx.begin() + static_cast<std::ptrdiff_t>(tx.size()), rx.end(), std::byte{0});
  return status;
}

// The level is written even if the pin setup failed. enabled_ ends up true only when both worked,
// so a later failed call turns it off again.
pw::Status SpiChipSelector::Enable() {
  const bool configured = am_hal_gpio_pinconfig(pin_, config_) == AM_HAL_STATUS_SUCCESS;
  const bool high = am_hal_gpio_state_write(pin_, AM_HAL_GPIO_OUTPUT_SET) == AM_HAL_STATUS_SUCCESS;
  enabled_ = configured && high;
  return enabled_ ? pw::OkStatus() : pw::Status::Internal();
}

pw::Status SpiChipSelector::SetActive(bool active) {
  if (!enabled_) return pw::Status::FailedPrecondition();
  return ToPwStatus(
      am_hal_gpio_state_write(pin_, active ? AM_HAL_GPIO_OUTPUT_CLEAR : AM_HAL_GPIO_OUTPUT_SET));
}

}  // namespace vek::hardware::ambiq::apollo5
