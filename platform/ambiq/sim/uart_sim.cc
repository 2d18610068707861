// UARTs: configuration, bytes written (kept for tests and echoed to a file
// descriptor for the simulated watch's console), bytes arriving, and the
// non-blocking and DMA transfers that complete under the UART's interrupt.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "am_sim/sim.h"
#include "am_sim/uart.h"
#include "hostsim/interrupts.h"
#include "sim_internal.h"

namespace am_sim {
namespace internal {
namespace {

// A non-blocking transfer in one direction.
struct Pending {
  // Set from the start of the transfer until its last byte has moved; then completed takes over
  // until the interrupt service consumes it. A new transfer in this direction is refused while
  // either is set.
  bool active = false;
  bool dma = false;
  // A copy of the caller's descriptor. The data buffer and byte counter it points to still belong
  // to the caller and must stay valid until the transfer completes or is aborted.
  am_hal_uart_transfer_t transfer{};
  uint32_t done = 0;
  // Completed, its callback not yet called by the interrupt service.
  bool completed = false;
};

// One simulated module. Its members are read and changed under StateMutex, while sinks, callbacks
// and interrupts are run after the lock is released.
struct Uart {
  UartState state;
  // Holds the interrupt status and enable bits. Its pending and DMA flags are copies derived from
  // rx and tx, which Progress refreshes.
  UartInfo info;
  std::vector<uint8_t> output;
  // Arrived bytes that no read has taken yet. The queue may grow beyond the FIFO depth.
  std::deque<uint8_t> input;
  int echo_fd = -1;
  UartTransmitSink sink;
  std::vector<uint8_t> to_sink;  // transmitted, not yet passed to the sink
  bool cts = true;
  // Holds back non-blocking and DMA writes only; a blocking write goes out regardless.
  bool tx_stalled = false;
  Pending rx;
  Pending tx;
};

std::array<Uart, AM_REG_UART_NUM_MODULES>& Uarts() {
  static std::array<Uart, AM_REG_UART_NUM_MODULES> uarts;
  return uarts;
}

// The handle of module m points at this table's entry m.
uint32_t g_handles[AM_REG_UART_NUM_MODULES] = {0, 1, 2, 3};

// Compares addresses without dereferencing the handle, so a null or foreign pointer is harmless
// here and yields AM_REG_UART_NUM_MODULES, meaning no module.
uint32_t ModuleOf(void* handle) {
  for (uint32_t m = 0; m < AM_REG_UART_NUM_MODULES; ++m) {
    if (handle == &g_handles[m]) return m;
  }
  return AM_REG_UART_NUM_MODULES;
}

Uart* FromHandle(void* handle) {
  const uint32_t module = ModuleOf(handle);
  return module < AM_REG_UART_NUM_MODULES ? &Uarts()[module] : nullptr;
}

void Emit(Uart& uart, const uint8_t* data, uint32_t size) {
  uart.output.insert(uart.output.end(), data, data + size);
  // The sink is not called here because the caller holds StateMutex. Bytes are queued until
  // FlushToSink runs after the lock is released.
  if (uart.sink) uart.to_sink.insert(uart.to_sink.end(), data, data + size);
  if (uart.echo_fd < 0) return;
  size_t done = 0;
  while (done < size) {
    // write may accept only part of the data, so the loop goes on from where it stopped. On an
    // error or a zero result the rest of the echo is dropped, while output already holds every
    // byte.
    const ssize_t n = write(uart.echo_fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void Count(Pending& pending) {
  if (pending.transfer.pui32BytesTransferred != nullptr) {
    *pending.transfer.pui32BytesTransferred = pending.done;
  }
}

// Moves what can move now; sets completion status. Under StateMutex.
void Progress(Uart& uart) {
  // A write moves all at once or not at all. While stalled or unpowered it stays active with its
  // count unchanged.
  if (uart.tx.active && !uart.tx_stalled && uart.state.powered) {
    Pending& tx = uart.tx;
    Emit(uart, tx.transfer.pui8Data + tx.done, tx.transfer.ui32NumBytes - tx.done);
    tx.done = tx.transfer.ui32NumBytes;
    Count(tx);
    tx.active = false;
    tx.completed = true;
    uart.info.int_status |= tx.dma ? AM_HAL_UART_INT_DMACP : AM_HAL_UART_INT_TX;
  }
  if (uart.rx.active && uart.state.powered) {
    Pending& rx = uart.rx;
    // Takes what has arrived, up to what is still wanted. For a 10-byte read with 4 bytes queued,
    // done becomes 4 and the read stays active; if 8 more arrive, it takes 6 and leaves 2 in the
    // queue.
    const uint32_t n = static_cast<uint32_t>(
        std::min<size_t>(rx.transfer.ui32NumBytes - rx.done, uart.input.size()));
    std::copy_n(uart.input.begin(), n, rx.transfer.pui8Data + rx.done);
    uart.input.erase(uart.input.begin(), uart.input.begin() + n);
    rx.done += n;
    Count(rx);
    // A zero-length read meets this at once and completes without any input.
    if (rx.done == rx.transfer.ui32NumBytes) {
      rx.active = false;
      rx.completed = true;
      uart.info.int_status |= rx.dma ? AM_HAL_UART_INT_DMACP : AM_HAL_UART_INT_RX;
    }
  }
  // These copies follow rx and tx, so code that clears a transfer directly must call Progress
  // afterwards, as the aborts and deinitialize do.
  uart.info.rx_pending = uart.rx.active;
  uart.info.tx_pending = uart.tx.active;
  uart.info.rx_dma = uart.rx.active && uart.rx.dma;
}

bool LineUp(const Uart& uart) { return (uart.info.int_status & uart.info.int_enable) != 0; }

// Raises the module's interrupt when its line is up; call without the lock.
void RaiseIf(bool up, uint32_t module) {
  // The caller samples the line under the lock and passes the result in, so nothing shared is read
  // here.
  if (up) hostsim::RaiseIrq(AM_HAL_UART_IRQ_NUMBER(module));
}

// Passes what UART `module` transmitted to its sink; call without the lock.
// Bytes are taken in order under the lock, so concurrent callers never
// reorder them.
void FlushToSink(uint32_t module) {
  UartTransmitSink sink;
  std::vector<uint8_t> bytes;
  {
    std::lock_guard lock(StateMutex());
    Uart& uart = Uarts()[module];
    if (uart.to_sink.empty() || !uart.sink) return;
    // The copy stays callable outside the lock even if UartSetTransmitSink replaces the stored
    // sink in the meantime.
    sink = uart.sink;
    // The swap empties the queue in the same locked step, so two callers cannot both deliver the
    // same bytes.
    bytes.swap(uart.to_sink);
  }
  sink(bytes.data(), bytes.size());
}

uint32_t Flags(const Uart& uart) {
  uint32_t flags = 0;
  if (uart.cts) flags |= AM_HAL_UART_FR_CTS;
  if (uart.input.empty()) flags |= AM_HAL_UART_FR_RXFE;
  // Compares with >= because the queue can hold more than the hardware depth.
  if (uart.input.size() >= AM_HAL_UART_FIFO_DEPTH) flags |= AM_HAL_UART_FR_RXFF;
  // Only a non-blocking write that is still waiting, for example a stalled one, makes the
  // transmitter look full. Otherwise it reports empty, so the two flags are never set together.
  if (uart.tx.active) {
    flags |= AM_HAL_UART_FR_TXFF;
  } else {
    flags |= AM_HAL_UART_FR_TXFE;
  }
  return flags;
}

// Shared start for interrupt-driven and DMA transfers. It registers the transfer, moves what it
// can at once, and raises the interrupt after unlocking, so an unstalled write has already
// completed when this returns.
uint32_t StartNonBlocking(void* handle, const am_hal_uart_transfer_t* transfer, bool dma) {
  uint32_t module = 0;
  bool up = false;
  {
    std::lock_guard lock(StateMutex());
    Uart* uart = FromHandle(handle);
    if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
    if (transfer == nullptr || !uart->state.powered || !uart->state.config.has_value()) {
      return AM_HAL_STATUS_INVALID_OPERATION;
    }
    Pending* pending = nullptr;
    if (transfer->eType == AM_HAL_UART_NONBLOCKING_READ) {
      pending = &uart->rx;
    } else if (transfer->eType == AM_HAL_UART_NONBLOCKING_WRITE) {
      pending = &uart->tx;
    } else {
      // A blocking transfer type passed to the DMA entry point ends up here.
      return AM_HAL_STATUS_INVALID_ARG;
    }
    // A completed transfer still occupies its slot until the interrupt service takes it.
    // Overwriting it would lose its callback.
    if (pending->active || pending->completed) return AM_HAL_STATUS_IN_USE;
    *pending = Pending{true, dma, *transfer, 0, false};
    // Sets the caller's byte counter to 0 first, so it is valid even if nothing can move yet.
    Count(*pending);
    Progress(*uart);
    module = ModuleOf(handle);
    up = LineUp(*uart);
  }
  // The sink receives the bytes before the interrupt is raised, so a handler runs after its data
  // has been delivered.
  FlushToSink(module);
  RaiseIf(up, module);
  return AM_HAL_STATUS_SUCCESS;
}

// A blocking read or write; the simulator has no wire time to wait for.
uint32_t BlockingTransfer(void* pHandle, const am_hal_uart_transfer_t* psTransfer) {
  std::lock_guard lock(StateMutex());
  Uart* uart = FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psTransfer == nullptr || !uart->state.powered || !uart->state.config.has_value()) {
    return AM_HAL_STATUS_INVALID_OPERATION;
  }
  if (psTransfer->eType == AM_HAL_UART_BLOCKING_READ) {
    // What has arrived, up to the transfer's length; the simulator has no
    // wire time to wait for.
    const uint32_t n =
        static_cast<uint32_t>(std::min<size_t>(psTransfer->ui32NumBytes, uart->input.size()));
    std::copy_n(uart->input.begin(), n, psTransfer->pui8Data);
    // A short read still returns success, so the caller must look at the transferred count to
    // learn how much it got.
    uart->input.erase(uart->input.begin(), uart->input.begin() + n);
    if (psTransfer->pui32BytesTransferred != nullptr) *psTransfer->pui32BytesTransferred = n;
    return AM_HAL_STATUS_SUCCESS;
  }
  if (psTransfer->eType != AM_HAL_UART_BLOCKING_WRITE) return AM_HAL_STATUS_INVALID_ARG;
  // Bytes for the sink are only queued here, under the lock; am_hal_uart_transfer flushes them
  // afterwards.
  Emit(*uart, psTransfer->pui8Data, psTransfer->ui32NumBytes);
  if (psTransfer->pui32BytesTransferred != nullptr) {
    *psTransfer->pui32BytesTransferred = psTransfer->ui32NumBytes;
  }
  return AM_HAL_STATUS_SUCCESS;
}

}  // namespace

// Returns each module to its defaults but keeps the echo descriptor and the sink, so the host-side
// connections survive a reset.
void ResetUarts() {
  std::lock_guard lock(StateMutex());
  for (Uart& uart : Uarts()) {
    const int fd = uart.echo_fd;
    // The sink is moved out before the assignment below destroys the old contents. Bytes still
    // queued for it are discarded.
    UartTransmitSink sink = std::move(uart.sink);
    uart = Uart{};
    uart.echo_fd = fd;
    uart.sink = std::move(sink);
  }
}

}  // namespace internal

using internal::StateMutex;

// Returns a copy, so later traffic does not change it. An unknown module gives an empty vector.
std::vector<uint8_t> UartOutput(uint32_t module) {
  std::lock_guard lock(StateMutex());
  return module < AM_REG_UART_NUM_MODULES ? internal::Uarts()[module].output
                                          : std::vector<uint8_t>();
}

void ClearUartOutput(uint32_t module) {
  std::lock_guard lock(StateMutex());
  if (module < AM_REG_UART_NUM_MODULES) internal::Uarts()[module].output.clear();
}

// A negative descriptor turns the echo off. The previous descriptor is not closed.
void SetUartEcho(uint32_t module, int fd) {
  std::lock_guard lock(StateMutex());
  if (module < AM_REG_UART_NUM_MODULES) internal::Uarts()[module].echo_fd = fd;
}

// Bytes are queued even while the module is unpowered, and wait there until something reads them.
void UartReceive(uint32_t module, const std::vector<uint8_t>& bytes) {
  if (module >= AM_REG_UART_NUM_MODULES) return;
  bool up = false;
  {
    std::lock_guard lock(StateMutex());
    internal::Uart& uart = internal::Uarts()[module];
    uart.input.insert(uart.input.end(), bytes.begin(), bytes.end());
    internal::Progress(uart);
    // The line depends on all status bits, so an arrival raises the interrupt again if an earlier
    // enabled status was never cleared, even when it completed no read itself.
    up = internal::LineUp(uart);
  }
  internal::RaiseIf(up, module);
}

size_t UartPendingInput(uint32_t module) {
  std::lock_guard lock(StateMutex());
  return module < AM_REG_UART_NUM_MODULES ? internal::Uarts()[module].input.size() : 0;
}

UartState GetUartState(uint32_t module) {
  std::lock_guard lock(StateMutex());
  return module < AM_REG_UART_NUM_MODULES ? internal::Uarts()[module].state : UartState{};
}

// Changes only the CTS flag that drivers read; it does not hold back transmission. UartStallTx
// does that.
void UartSetCts(uint32_t module, bool clear_to_send) {
  std::lock_guard lock(StateMutex());
  if (module < AM_REG_UART_NUM_MODULES) internal::Uarts()[module].cts = clear_to_send;
}

void UartStallTx(uint32_t module, bool stalled) {
  if (module >= AM_REG_UART_NUM_MODULES) return;
  bool up = false;
  {
    std::lock_guard lock(StateMutex());
    internal::Uart& uart = internal::Uarts()[module];
    uart.tx_stalled = stalled;
    // Lifting the stall sends a waiting write in full within this call, given that the module is
    // powered.
    internal::Progress(uart);
    up = internal::LineUp(uart);
  }
  internal::FlushToSink(module);
  internal::RaiseIf(up, module);
}

void UartSetTransmitSink(uint32_t module, UartTransmitSink sink) {
  std::lock_guard lock(StateMutex());
  if (module >= AM_REG_UART_NUM_MODULES) return;
  internal::Uarts()[module].sink = std::move(sink);
  // Bytes queued under the old sink are dropped, so the new one sees only what is sent from now
  // on.
  internal::Uarts()[module].to_sink.clear();
}

UartInfo GetUartInfo(uint32_t module) {
  std::lock_guard lock(StateMutex());
  return module < AM_REG_UART_NUM_MODULES ? internal::Uarts()[module].info : UartInfo{};
}

}  // namespace am_sim

using am_sim::internal::FromHandle;
using am_sim::internal::LogCall;
using am_sim::internal::StateMutex;

extern "C" {

uint32_t am_hal_uart_initialize(uint32_t ui32Module, void** ppHandle) {
  if (ui32Module >= AM_REG_UART_NUM_MODULES || ppHandle == nullptr) {
    return AM_HAL_STATUS_OUT_OF_RANGE;
  }
  LogCall("am_hal_uart_initialize(%u)", ui32Module);
  std::lock_guard lock(StateMutex());
  // Initializing again also succeeds and leaves the rest of the module's state untouched.
  am_sim::internal::Uarts()[ui32Module].state.initialised = true;
  *ppHandle = &am_sim::internal::g_handles[ui32Module];
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_deinitialize(void* pHandle) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  LogCall("am_hal_uart_deinitialize(%u)", am_sim::internal::ModuleOf(pHandle));
  uart->state.initialised = false;
  uart->state.powered = false;
  // Transfers under way are dropped and their callbacks never run. The configuration, queued input
  // and recorded output remain.
  uart->rx = {};
  uart->tx = {};
  uart->info.int_enable = 0;
  uart->info.int_status = 0;
  am_sim::internal::Progress(*uart);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_power_control(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                                   bool bRetainState) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  if (!uart->state.initialised) return AM_HAL_STATUS_INVALID_OPERATION;
  LogCall("am_hal_uart_power_control(%u, %d, %s)", am_sim::internal::ModuleOf(pHandle),
          static_cast<int>(ePowerState), bRetainState ? "true" : "false");
  // Any state other than WAKE counts as unpowered.
  uart->state.powered = ePowerState == AM_HAL_SYSCTRL_WAKE;
  // With retention, the configuration and interrupt enables survive, so transfers work after
  // waking without another configure call.
  if (!uart->state.powered && !bRetainState) {
    // Without retention the configuration and interrupt enables are lost.
    uart->state.config.reset();
    uart->info.int_enable = 0;
  }
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_configure(void* pHandle, const am_hal_uart_config_t* psConfig) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  if (!uart->state.powered || psConfig == nullptr) return AM_HAL_STATUS_INVALID_OPERATION;
  LogCall("am_hal_uart_configure(%u, %u baud)", am_sim::internal::ModuleOf(pHandle),
          psConfig->ui32BaudRate);
  // Transfers are refused until a configuration is present, so the required order is initialize,
  // power up, configure, transfer.
  uart->state.config = *psConfig;
  ++uart->info.configures;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_transfer(void* pHandle, const am_hal_uart_transfer_t* psTransfer) {
  // A null transfer falls through to BlockingTransfer, which returns the error status for it.
  if (psTransfer != nullptr && (psTransfer->eType == AM_HAL_UART_NONBLOCKING_READ ||
                                psTransfer->eType == AM_HAL_UART_NONBLOCKING_WRITE)) {
    return am_sim::internal::StartNonBlocking(pHandle, psTransfer, false);
  }
  const uint32_t status = am_sim::internal::BlockingTransfer(pHandle, psTransfer);
  const uint32_t module = am_sim::internal::ModuleOf(pHandle);
  // For a bad handle ModuleOf returns the module count, which FlushToSink would use as an index
  // without checking.
  if (module < AM_REG_UART_NUM_MODULES) am_sim::internal::FlushToSink(module);
  return status;
}

// Both directions report completion through the DMACP bit instead of TX or RX.
uint32_t am_hal_uart_dma_transfer(void* pHandle, const am_hal_uart_transfer_t* psTransfer) {
  return am_sim::internal::StartNonBlocking(pHandle, psTransfer, true);
}

uint32_t am_hal_uart_tx_flush(void* pHandle) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  // There is no wire time to wait for, so a flush is only counted.
  ++uart->state.flushes;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_tx_abort(void* pHandle) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  ++uart->info.tx_aborts;
  // Drops a waiting write, or a completed one whose callback has not run yet, so that callback is
  // never called. Status bits already set stay set.
  uart->tx = {};
  am_sim::internal::Progress(*uart);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_rx_abort(void* pHandle) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  ++uart->info.rx_aborts;
  // Bytes already copied to the caller's buffer are not put back into the queue.
  uart->rx = {};
  am_sim::internal::Progress(*uart);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_fifo_read(void* pHandle, uint8_t* pui8Data, uint32_t ui32NumBytes,
                               uint32_t* pui32NumBytesRead) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  if (!uart->state.powered) return AM_HAL_STATUS_INVALID_OPERATION;
  // One call returns at most a FIFO's worth, so a longer backlog takes several calls.
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(
      {ui32NumBytes, uart->input.size(), static_cast<size_t>(AM_HAL_UART_FIFO_DEPTH)}));
  // With a null buffer the bytes are still removed from the queue, which discards them.
  if (pui8Data != nullptr) std::copy_n(uart->input.begin(), n, pui8Data);
  uart->input.erase(uart->input.begin(), uart->input.begin() + n);
  if (pui32NumBytesRead != nullptr) *pui32NumBytesRead = n;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_flags_get(void* pHandle, uint32_t* pui32Flags) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = FromHandle(pHandle);
  if (uart == nullptr || pui32Flags == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  *pui32Flags = am_sim::internal::Flags(*uart);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_interrupt_enable(void* pHandle, uint32_t ui32IntMask) {
  bool up = false;
  uint32_t module = 0;
  {
    std::lock_guard lock(StateMutex());
    am_sim::internal::Uart* uart = FromHandle(pHandle);
    if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
    uart->info.int_enable |= ui32IntMask;
    // A status bit set before its enable raises the interrupt now, so a completion that came early
    // is not missed.
    up = am_sim::internal::LineUp(*uart);
    module = am_sim::internal::ModuleOf(pHandle);
  }
  am_sim::internal::RaiseIf(up, module);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_interrupt_disable(void* pHandle, uint32_t ui32IntMask) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  // The status bits are kept, so enabling the interrupt again later raises it if they are still
  // set.
  uart->info.int_enable &= ~ui32IntMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_interrupt_clear(void* pHandle, uint32_t ui32IntMask) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  // The interrupt service does not clear status itself. A handler that skips this call leaves the
  // line up, and the next event raises the interrupt again.
  uart->info.int_status &= ~ui32IntMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_interrupt_status_get(void* pHandle, uint32_t* pui32Status, bool bEnabledOnly) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = FromHandle(pHandle);
  if (uart == nullptr || pui32Status == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  *pui32Status = uart->info.int_status & (bEnabledOnly ? uart->info.int_enable : ~0u);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_interrupt_enable_get(void* pHandle, uint32_t* pui32IntMask) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = FromHandle(pHandle);
  if (uart == nullptr || pui32IntMask == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  *pui32IntMask = uart->info.int_enable;
  return AM_HAL_STATUS_SUCCESS;
}

// Turns completed transfers into callbacks. The caller passes the status it read, and only
// directions named by those bits are handled.
uint32_t am_hal_uart_interrupt_service(void* pHandle, uint32_t ui32Status) {
  struct Call {
    am_hal_uart_callback_t callback;
    void* context;
  };
  // Zeroed entries have a null callback, which the loop below skips, so a direction with nothing
  // completed needs no special case.
  Call calls[2] = {};
  {
    std::lock_guard lock(StateMutex());
    am_sim::internal::Uart* uart = FromHandle(pHandle);
    if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
    const auto take = [&](am_sim::internal::Pending& pending, uint32_t bits, Call& call) {
      // DMA transfers in both directions share DMACP, so one call with that bit can finish a read
      // and a write together.
      const uint32_t done_bits = pending.dma ? AM_HAL_UART_INT_DMACP : bits;
      if (!pending.completed || (ui32Status & done_bits) == 0) return;
      // The slot is freed before the callback runs, so the callback may start the next transfer in
      // the same direction without getting IN_USE.
      pending.completed = false;
      call = {pending.transfer.pfnCallback, pending.transfer.pvContext};
    };
    take(uart->tx, AM_HAL_UART_INT_TX, calls[0]);
    take(uart->rx, AM_HAL_UART_INT_RX | AM_HAL_UART_INT_RX_TMOUT, calls[1]);
  }
  // Runs after the lock is released, because callbacks may call back into functions here that take
  // it. The write's callback comes before the read's.
  for (const Call& call : calls) {
    if (call.callback != nullptr) call.callback(AM_HAL_STATUS_SUCCESS, call.context);
  }
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_sim_uart_register_read(uint32_t ui32Module, uint32_t ui32Offset) {
  if (ui32Module >= AM_REG_UART_NUM_MODULES) return 0;
  std::lock_guard lock(StateMutex());
  const am_sim::internal::Uart& uart = am_sim::internal::Uarts()[ui32Module];
  // The count and address registers describe one transfer: an active DMA read if there is one,
  // otherwise the write.
  const am_sim::internal::Pending& dma = uart.rx.active && uart.rx.dma ? uart.rx : uart.tx;
  switch (ui32Offset) {
    case AM_REG_UART_FR:
      return am_sim::internal::Flags(uart);
    case AM_REG_UART_CR:
      return uart.state.config.has_value() ? static_cast<uint32_t>(uart.state.config->eFlowControl)
                                           : 0;
    case AM_REG_UART_IER:
      return uart.info.int_enable;
    case AM_REG_UART_MIS:
      return uart.info.int_status & uart.info.int_enable;
    case AM_REG_UART_DCR:
      // Bit 0 reports an active DMA read and bit 1 an active DMA write; both can be set.
      return (uart.rx.active && uart.rx.dma ? 1u : 0u) | (uart.tx.active && uart.tx.dma ? 2u : 0u);
    case AM_REG_UART_COUNT:
      // Counts the bytes still to move: a 10-byte DMA read that has received 4 reports 6.
      return dma.active && dma.dma ? dma.transfer.ui32NumBytes - dma.done : 0;
    case AM_REG_UART_TARGADDR:
      // Gives the start of the buffer, which does not advance with progress, cut to the register's
      // 32 bits on a 64-bit host.
      return dma.active && dma.dma
                 ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dma.transfer.pui8Data))
                 : 0;
    default:
      return 0;
  }
}

}  // extern "C"
