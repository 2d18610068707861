// Runs reads and writes that return at once and report their end through a callback, with at most
// one of each in flight. DoRead and DoWrite take the active lock, wake the UART, store the
// callback and start a HAL transfer, either directly on the caller's buffer or by DMA through
// config_.dma_buffer. The interrupt leads through HandleInterrupt to RxDone or TxDone, which give
// the active lock back and call the callback; Cancel does the same for a transfer that is stopped
// early. A non-null callback slot marks a transfer in flight, and disabling, rate changes and
// sleep all check for it.
#define PW_LOG_MODULE_NAME "UART"

#include "hardware/ambiq/apollo5/uart_non_blocking.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "am_hal_status.h"
#include "cmsis_core.h"
#include "hardware/ambiq/apollo5/uart_vectors.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

IRQn_Type IrqOf(uint32_t module) { return static_cast<IRQn_Type>(AM_HAL_UART_IRQ_NUMBER(module)); }

// With a 32-byte line, 33 becomes (33 + 31) / 32 * 32 = 64, while 32 stays 32 and 0 stays 0.
constexpr size_t RoundUpToCacheLine(size_t size) {
  return (size + DmaMemory::kCacheLineSize - 1) / DmaMemory::kCacheLineSize *
         DmaMemory::kCacheLineSize;
}

constexpr uint32_t Bit(uint32_t word, int bit) { return (word >> bit) & 1u; }

// Logs `data` as hex in lines of 16 bytes.
void LogHex(pw::ConstByteSpan data) {
  constexpr size_t kPerLine = 16;
  for (size_t at = 0; at < data.size(); at += kPerLine) {
    // Three characters per byte plus the terminator, zeroed so that a short last line is still
    // terminated: 20 bytes give one line of 16 and one of 4.
    char line[kPerLine * 3 + 1] = {};
    size_t used = 0;
    for (size_t i = at; i < data.size() && i < at + kPerLine; ++i) {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto byte = static_cast<uint8_t>(data[i]);
      line[used++] = kHex[byte >> 4];
      line[used++] = kHex[byte & 0xF];
      line[used++] = ' ';
    }
    PW_LOG_ERROR("  %s", line);
  }
}

}  // namespace

UartNonBlocking::UartNonBlocking(uint32_t module, pad::Group pads, const Config& config,
                                 const char* name)
    : PowerManagedDevice(name), module_(module), pads_(pads), config_(config) {}

// Powers up and configures the UART, empties its receive FIFO, then connects the interrupt. A HAL
// failure on the way is fatal rather than returned; enabling twice is harmless.
pw::Status UartNonBlocking::DoEnable() {
  if (enabled()) return pw::OkStatus();
  if (config_.dma == Dma::kRx) PW_LOG_INFO("Using DMA for BT RX");
  if (config_.dma == Dma::kTx) PW_LOG_INFO("Using DMA for BT TX");
  const bool module_enabled_ = enabled();
  PW_CHECK(module_enabled_ != true);
  const uint32_t uart_module_no_ = module_;
  // A reference, so that the initialise call below stores the new handle in handle_ itself.
  void*& ambiq_state_handle_ = handle_;
  PW_CHECK_UINT_EQ(am_hal_uart_initialize(uart_module_no_, &ambiq_state_handle_),
                   AM_HAL_STATUS_SUCCESS);
  PW_CHECK_UINT_EQ(am_hal_uart_power_control(ambiq_state_handle_, AM_HAL_SYSCTRL_WAKE, false),
                   AM_HAL_STATUS_SUCCESS);
  const am_hal_uart_config_t uart_cfg = config_.hal;
  PW_CHECK_UINT_EQ(am_hal_uart_configure(ambiq_state_handle_, &uart_cfg), AM_HAL_STATUS_SUCCESS);
  // Each enable starts again from the configured rate; a rate set before the last disable is
  // forgotten.
  baud_rate_override_ = config_.hal.ui32BaudRate;
  baud_rate_override_valid_ = true;
  pads_.Start();
  am_hal_uart_tx_flush(handle_);
  // Bytes that arrived before the UART was ours are stale.
  uint8_t stale[AM_HAL_UART_FIFO_DEPTH];
  uint32_t drained = 0;
  am_hal_uart_fifo_read(handle_, stale, sizeof(stale), &drained);
  if (drained != 0) PW_LOG_WARN("RX FIFO was non empty during UART enable");
  StartUartInterrupt(handle_, module_, &Vector, this, kInterruptPriority);
  // The order matters to EnterSleep and others that test enabled() first: once they see it true,
  // sleeping_ already reads 0.
  sleeping_.store(0, std::memory_order_release);
  enabled_.store(1, std::memory_order_release);
  return pw::OkStatus();
}

pw::Status UartNonBlocking::DoDisable() {
  if (!enabled()) return pw::OkStatus();
  // Transfers must have completed or been cancelled first; disabling with a callback outstanding
  // is fatal.
  PW_CHECK(tx_completion_callback_ == nullptr);
  PW_CHECK(rx_completion_callback_ == nullptr);
  Wake();
  ShutDownUart(handle_, module_, pads_);
  enabled_.store(0, std::memory_order_release);
  sleeping_.store(1, std::memory_order_release);
  return pw::OkStatus();
}

uint32_t UartNonBlocking::DoGetBaudRate() {
  return baud_rate_override_valid_ ? baud_rate_override_ : config_.hal.ui32BaudRate;
}

// Reconfigures the running UART in place, without a power cycle. config_.hal keeps its original
// rate; only the override changes, and DoGetBaudRate reports that. Calling this while disabled or
// during a transfer is fatal.
pw::Status UartNonBlocking::DoSetBaudRate(uint32_t baud_rate) {
  const bool module_enabled_ = enabled();
  PW_CHECK(module_enabled_, "Not yet enabled");
  PW_CHECK(rx_completion_callback_ == nullptr, "Rx ongoing");
  PW_CHECK(tx_completion_callback_ == nullptr, "Tx ongoing");
  if (baud_rate == DoGetBaudRate()) return pw::OkStatus();
  baud_rate_override_ = baud_rate;
  baud_rate_override_valid_ = true;
  Wake();
  void* ambiq_state_handle_ = handle_;
  am_hal_uart_config_t new_config = config_.hal;
  new_config.ui32BaudRate = baud_rate;
  PW_CHECK_UINT_EQ(am_hal_uart_configure(ambiq_state_handle_, &new_config), AM_HAL_STATUS_SUCCESS);
  return pw::OkStatus();
}

// The part of the DMA buffer to synchronise for `size` bytes: whole cache lines, but never past
// the buffer's end. With 32-byte lines and a 100-byte buffer, 40 gives 64 and 97 gives 100 instead
// of 128.
DmaMemory UartNonBlocking::DmaRegion(size_t size, DmaMemory::Direction direction) const {
  const size_t region = std::min(RoundUpToCacheLine(size), config_.dma_buffer.size());
  return DmaMemory(config_.dma_buffer.first(region), direction);
}

// Does nothing when already awake. `true` restores the registers kept by EnterSleep, including a
// changed baud rate.
void UartNonBlocking::Wake() {
  std::lock_guard lock(lock_);
  if (sleeping_.load(std::memory_order_acquire) == 0) return;
  am_hal_uart_power_control(handle_, AM_HAL_SYSCTRL_WAKE, true);
  pads_.Wake();
  sleeping_.store(0, std::memory_order_release);
}

// Starts a read and returns. `rx_buffer` must stay valid until the callback runs, since the HAL or
// RxDone writes into it. A second read before then is fatal.
pw::Status UartNonBlocking::DoRead(pw::ByteSpan rx_buffer, Callback&& callback) {
  const bool module_enabled_ = enabled();
  PW_CHECK(module_enabled_);
  PW_CHECK(rx_completion_callback_ == nullptr);
  // Held beyond this function so that the device stays active during the transfer; RxDone or
  // Cancel releases it.
  active_lock().lock();
  Wake();
  void* ambiq_state_handle_ = handle_;
  am_hal_uart_transfer_t xfer = {AM_HAL_UART_NONBLOCKING_READ,
                                 reinterpret_cast<uint8_t*>(rx_buffer.data()),
                                 static_cast<uint32_t>(rx_buffer.size()),
                                 0,
                                 &rx_count_,
                                 &RxDone,
                                 this};
  const bool dma = config_.dma == Dma::kRx;
  if (dma) {
    const Config* rx_dma = &config_;
    PW_CHECK(rx_buffer.size() <= rx_dma->dma_buffer.size(), "RX buffer larger than DMA buffer");
    // Kept in a member because RxDone must synchronise the same region for the CPU before it
    // copies the data out.
    rx_dma_region_ = DmaRegion(rx_buffer.size(), DmaMemory::kFromDevice);
    rx_dma_region_.SyncForDevice();
    xfer.pui8Data = reinterpret_cast<uint8_t*>(config_.dma_buffer.data());
  }
  std::lock_guard lock(lock_);
  // Buffer and callback are stored before the transfer starts, because RxDone uses both and may
  // run as soon as it does.
  rx_buffer_ = rx_buffer;
  rx_completion_callback_ = std::move(callback);
  if (dma) {
    PW_CHECK_UINT_EQ(am_hal_uart_dma_transfer(ambiq_state_handle_, &xfer), AM_HAL_STATUS_SUCCESS);
    am_hal_uart_interrupt_enable(handle_, rx_interrupts());
  } else {
    am_hal_uart_interrupt_enable(handle_, rx_interrupts());
    PW_CHECK_UINT_EQ(am_hal_uart_transfer(ambiq_state_handle_, &xfer), AM_HAL_STATUS_SUCCESS);
  }
  return pw::OkStatus();
}

// Ends a read, with the driver object as context. The callback gets OK or INTERNAL, and a failed
// read also has its buffer logged.
void UartNonBlocking::RxDone(uint32_t status, void* context) {
  auto* self = static_cast<UartNonBlocking*>(context);
  self->active_lock().unlock();
  am_hal_uart_interrupt_disable(self->handle_, self->rx_interrupts());
  // The DMA wrote to config_.dma_buffer, not to the caller's buffer. The copy comes before the
  // status check, so the error dump shows what was received.
  if (self->config_.dma == Dma::kRx) {
    self->rx_dma_region_.SyncForCpu();
    std::memcpy(self->rx_buffer_.data(), self->config_.dma_buffer.data(), self->rx_buffer_.size());
  }
  // The slot is emptied before the call, so the callback may start the next read at once; DoRead
  // insists on an empty slot.
  Callback callback = std::move(self->rx_completion_callback_);
  self->rx_completion_callback_ = nullptr;
  if (status != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("UART read error: %u read contents:", static_cast<unsigned>(status));
    LogHex(self->rx_buffer_);
    if (callback != nullptr) callback(pw::Status::Internal());
    return;
  }
  if (callback != nullptr) callback(pw::OkStatus());
}

// Starts a write and returns. Without DMA the HAL reads `tx_buffer` directly, so it must stay
// valid until the callback. With DMA the bytes are copied first and the caller's buffer is free on
// return.
pw::Status UartNonBlocking::DoWrite(pw::ConstByteSpan tx_buffer, Callback&& callback) {
  const bool module_enabled_ = enabled();
  PW_CHECK(module_enabled_);
  PW_CHECK(tx_completion_callback_ == nullptr);
  active_lock().lock();
  Wake();
  void* ambiq_state_handle_ = handle_;
  am_hal_uart_transfer_t xfer = {
      AM_HAL_UART_NONBLOCKING_WRITE,
      reinterpret_cast<uint8_t*>(const_cast<std::byte*>(tx_buffer.data())),
      static_cast<uint32_t>(tx_buffer.size()),
      0,
      &tx_count_,
      &TxDone,
      this};
  const bool dma = config_.dma == Dma::kTx;
  if (dma) {
    const Config* tx_dma = &config_;
    PW_CHECK(tx_buffer.size() <= tx_dma->dma_buffer.size(), "TX buffer larger than DMA buffer");
    std::memcpy(config_.dma_buffer.data(), tx_buffer.data(), tx_buffer.size());
    // Makes the bytes just copied visible to the DMA before it starts. Nothing is read back
    // afterwards, so unlike the read's region this one need not be kept.
    DmaRegion(tx_buffer.size(), DmaMemory::kToDevice).SyncForDevice();
    xfer.pui8Data = reinterpret_cast<uint8_t*>(config_.dma_buffer.data());
  }
  std::lock_guard lock(lock_);
  tx_completion_callback_ = std::move(callback);
  am_hal_uart_interrupt_enable(handle_, tx_interrupts());
  if (dma) {
    PW_CHECK_UINT_EQ(am_hal_uart_dma_transfer(ambiq_state_handle_, &xfer), AM_HAL_STATUS_SUCCESS);
  } else {
    PW_CHECK_UINT_EQ(am_hal_uart_transfer(ambiq_state_handle_, &xfer), AM_HAL_STATUS_SUCCESS);
  }
  return pw::OkStatus();
}

void UartNonBlocking::TxDone(uint32_t status, void* context) {
  auto* self = static_cast<UartNonBlocking*>(context);
  self->active_lock().unlock();
  am_hal_uart_interrupt_disable(self->handle_, self->tx_interrupts());
  // Emptied first for the same reason as in RxDone: the callback may queue the next write.
  Callback callback = std::move(self->tx_completion_callback_);
  self->tx_completion_callback_ = nullptr;
  if (status != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("UART write error: %u", static_cast<unsigned>(status));
    if (callback != nullptr) callback(pw::Status::Internal());
    return;
  }
  if (callback != nullptr) callback(pw::OkStatus());
}

// Stops the transfer in one direction and reports CANCELLED to its callback. A cancelled DMA read
// leaves the caller's buffer untouched, as only RxDone copies into it.
void UartNonBlocking::Cancel(bool read) {
  if (!enabled()) return;
  Callback callback;
  {
    std::lock_guard lock(lock_);
    // The registers are touched only while the UART is awake.
    if (sleeping_.load(std::memory_order_acquire) == 0) {
      const uint32_t interrupts = read ? rx_interrupts() : tx_interrupts();
      am_hal_uart_interrupt_disable(handle_, interrupts);
      am_hal_uart_interrupt_clear(handle_, interrupts);
      if (read) {
        am_hal_uart_rx_abort(handle_);
      } else {
        am_hal_uart_tx_abort(handle_);
      }
    }
    Callback& slot = read ? rx_completion_callback_ : tx_completion_callback_;
    // An empty slot means that no transfer is outstanding, so there is no hold on the active lock
    // to release and nobody to tell.
    if (slot == nullptr) return;
    active_lock().unlock();
    callback = std::move(slot);
    slot = nullptr;
  }
  // Called after lock_ is released, because a callback that starts a new transfer takes lock_
  // again in DoRead or DoWrite.
  callback(pw::Status::Cancelled());
}

void UartNonBlocking::DoCancelRead() { Cancel(true); }
void UartNonBlocking::DoCancelWrite() { Cancel(false); }

// Reads the flag register with the device held active and awake. The 0 for a disabled UART makes
// ClearToSend and RxFifoIsFull return false.
uint32_t UartNonBlocking::Flags() {
  // A disabled UART has no registers to read; waking it would route its
  // pads to a UART that is off.
  if (!enabled()) return 0;
  std::lock_guard active(active_lock());
  Wake();
  uint32_t flags = 0;
  am_hal_uart_flags_get(handle_, &flags);
  return flags;
}

size_t UartNonBlocking::DoConservativeReadAvailable() {
  const bool module_enabled_ = enabled();
  // Needed because Flags() gives 0 for a disabled UART, which would read here as "FIFO not empty"
  // and report a byte.
  PW_CHECK(module_enabled_);
  // The flag tells only empty from not empty, so 1 stands for at least one byte.
  return (Flags() & AM_HAL_UART_FR_RXFE) == 0 ? 1 : 0;
}

bool UartNonBlocking::ClearToSend() { return (Flags() & AM_HAL_UART_FR_CTS) != 0; }
bool UartNonBlocking::RxFifoIsFull() { return (Flags() & AM_HAL_UART_FR_RXFF) != 0; }

void UartNonBlocking::DoDumpRegisterStatus() {
  // CR, FR and DCR are read once, so the decoded bits and the raw values logged below come from
  // the same reading.
  const uint32_t cr = AM_REG_UART_READ(module_, AM_REG_UART_CR);
  const uint32_t fr = AM_REG_UART_READ(module_, AM_REG_UART_FR);
  const uint32_t dcr = AM_REG_UART_READ(module_, AM_REG_UART_DCR);
  const uint32_t rsr = AM_REG_UART_READ(module_, AM_REG_UART_RSR);
  PW_LOG_INFO(
      "Uart Data:\n  RTS: %d\n  RTSEN: %d\n  CTS: %d\n  CTSEN: %d\n  RXFE: %d\n  RXFF: %d\n  "
      "TXFE: %d\n  TXFF: %d\n  RXDMAE: %d\n  TXDMAE: %d\n",
      static_cast<int>(Bit(cr, 11)), static_cast<int>(Bit(cr, 14)), static_cast<int>(Bit(fr, 0)),
      static_cast<int>(Bit(cr, 15)), static_cast<int>(Bit(fr, 4)), static_cast<int>(Bit(fr, 6)),
      static_cast<int>(Bit(fr, 7)), static_cast<int>(Bit(fr, 5)), static_cast<int>(Bit(dcr, 0)),
      static_cast<int>(Bit(dcr, 1)));
  PW_LOG_INFO("RSR:\n  FESTAT: %d\n  PESTAT: %d\n  BESTAT: %d\n  OESTAT: %d\n",
              static_cast<int>(Bit(rsr, 0)), static_cast<int>(Bit(rsr, 1)),
              static_cast<int>(Bit(rsr, 2)), static_cast<int>(Bit(rsr, 3)));
  PW_LOG_INFO("UART Registers:\n  IER: 0x%08X\n  MIS: 0x%08X\n  DCR: 0x%08X\n",
              static_cast<unsigned>(AM_REG_UART_READ(module_, AM_REG_UART_IER)),
              static_cast<unsigned>(AM_REG_UART_READ(module_, AM_REG_UART_MIS)),
              static_cast<unsigned>(dcr));
  PW_LOG_INFO("  COUNT: 0x%08X\n  TARGADDR: 0x%08X\n  FR: 0x%08X\n  CR: 0x%08X\n",
              static_cast<unsigned>(AM_REG_UART_READ(module_, AM_REG_UART_COUNT)),
              static_cast<unsigned>(AM_REG_UART_READ(module_, AM_REG_UART_TARGADDR)),
              static_cast<unsigned>(fr), static_cast<unsigned>(cr));
}

// Powers down with register state kept, for Wake to restore. An outstanding callback or an
// interrupt source still enabled is fatal: RxDone, TxDone and Cancel turn their sources off, so an
// idle UART has none left on.
void UartNonBlocking::EnterSleep() {
  if (!enabled() || sleeping_.load(std::memory_order_acquire) != 0) return;
  PW_CHECK(tx_completion_callback_ == nullptr, "UART Tx active while entering sleep");
  PW_CHECK(rx_completion_callback_ == nullptr, "UART Rx active while entering sleep");
  uint32_t enabled_interrupts = 0;
  PW_CHECK_UINT_EQ(am_hal_uart_interrupt_enable_get(handle_, &enabled_interrupts),
                   AM_HAL_STATUS_SUCCESS);
  PW_CHECK_UINT_EQ(enabled_interrupts, 0, "No UART interrupts must be enabled when entering sleep");
  am_hal_uart_interrupt_clear(handle_, AM_HAL_UART_INT_ALL);
  // Cleared before power-down, so that a leftover request does not run the vector on a UART that
  // is asleep.
  NVIC_ClearPendingIRQ(IrqOf(module_));
  pads_.Sleep();
  am_hal_uart_power_control(handle_, AM_HAL_SYSCTRL_DEEPSLEEP, true);
  sleeping_.store(1, std::memory_order_release);
}

void UartNonBlocking::Vector(void* driver) {
  static_cast<UartNonBlocking*>(driver)->HandleInterrupt();
}

// Only enabled sources are fetched. They are cleared before being serviced, so an event that
// arrives meanwhile is not lost. The service call is where the HAL reports a finished transfer to
// RxDone or TxDone.
void UartNonBlocking::HandleInterrupt() {
  uint32_t status = 0;
  am_hal_uart_interrupt_status_get(handle_, &status, true);
  am_hal_uart_interrupt_clear(handle_, status);
  am_hal_uart_interrupt_service(handle_, status);
}

}  // namespace vek::hardware::ambiq::apollo5
