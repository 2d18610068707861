// UARTs: what the firmware wrote, kept for tests (and echoed to a file
// descriptor for the simulated watch's console).

#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "am_sim/sim.h"
#include "sim_internal.h"

namespace am_sim {
namespace internal {
namespace {

struct Uart {
  UartState state;
  std::vector<uint8_t> output;
  std::deque<uint8_t> input;
  int echo_fd = -1;
};

std::array<Uart, AM_REG_UART_NUM_MODULES>& Uarts() {
  static std::array<Uart, AM_REG_UART_NUM_MODULES> uarts;
  return uarts;
}

// The handle of module m points at this table's entry m.
uint32_t g_handles[AM_REG_UART_NUM_MODULES] = {0, 1, 2, 3};

Uart* FromHandle(void* handle) {
  for (uint32_t m = 0; m < AM_REG_UART_NUM_MODULES; ++m) {
    if (handle == &g_handles[m]) return &Uarts()[m];
  }
  return nullptr;
}

}  // namespace

void ResetUarts() {
  std::lock_guard lock(StateMutex());
  for (Uart& uart : Uarts()) {
    const int fd = uart.echo_fd;
    uart = Uart{};
    uart.echo_fd = fd;
  }
}

}  // namespace internal

using internal::StateMutex;

std::vector<uint8_t> UartOutput(uint32_t module) {
  std::lock_guard lock(StateMutex());
  return module < AM_REG_UART_NUM_MODULES ? internal::Uarts()[module].output
                                          : std::vector<uint8_t>();
}

void ClearUartOutput(uint32_t module) {
  std::lock_guard lock(StateMutex());
  if (module < AM_REG_UART_NUM_MODULES) internal::Uarts()[module].output.clear();
}

void SetUartEcho(uint32_t module, int fd) {
  std::lock_guard lock(StateMutex());
  if (module < AM_REG_UART_NUM_MODULES) internal::Uarts()[module].echo_fd = fd;
}

void UartReceive(uint32_t module, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(StateMutex());
  if (module < AM_REG_UART_NUM_MODULES) {
    internal::Uarts()[module].input.insert(internal::Uarts()[module].input.end(), bytes.begin(),
                                           bytes.end());
  }
}

size_t UartPendingInput(uint32_t module) {
  std::lock_guard lock(StateMutex());
  return module < AM_REG_UART_NUM_MODULES ? internal::Uarts()[module].input.size() : 0;
}

UartState GetUartState(uint32_t module) {
  std::lock_guard lock(StateMutex());
  return module < AM_REG_UART_NUM_MODULES ? internal::Uarts()[module].state : UartState{};
}

}  // namespace am_sim

using am_sim::internal::LogCall;
using am_sim::internal::StateMutex;

extern "C" {

uint32_t am_hal_uart_initialize(uint32_t ui32Module, void** ppHandle) {
  if (ui32Module >= AM_REG_UART_NUM_MODULES || ppHandle == nullptr) {
    return AM_HAL_STATUS_OUT_OF_RANGE;
  }
  LogCall("am_hal_uart_initialize(%u)", ui32Module);
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uarts()[ui32Module].state.initialised = true;
  *ppHandle = &am_sim::internal::g_handles[ui32Module];
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_deinitialize(void* pHandle) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = am_sim::internal::FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  uart->state.initialised = false;
  uart->state.powered = false;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_power_control(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                                   bool bRetainState) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = am_sim::internal::FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  if (!uart->state.initialised) return AM_HAL_STATUS_INVALID_OPERATION;
  uart->state.powered = ePowerState == AM_HAL_SYSCTRL_WAKE;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_configure(void* pHandle, const am_hal_uart_config_t* psConfig) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = am_sim::internal::FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  if (!uart->state.powered || psConfig == nullptr) return AM_HAL_STATUS_INVALID_OPERATION;
  uart->state.config = *psConfig;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_transfer(void* pHandle, const am_hal_uart_transfer_t* psTransfer) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = am_sim::internal::FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psTransfer == nullptr || !uart->state.powered || !uart->state.config.has_value()) {
    return AM_HAL_STATUS_INVALID_OPERATION;
  }
  if (psTransfer->eType == AM_HAL_UART_BLOCKING_READ) {
    // What has arrived, up to the transfer's length; the simulator has no
    // wire time to wait for.
    const uint32_t n = static_cast<uint32_t>(
        std::min<size_t>(psTransfer->ui32NumBytes, uart->input.size()));
    std::copy_n(uart->input.begin(), n, psTransfer->pui8Data);
    uart->input.erase(uart->input.begin(), uart->input.begin() + n);
    if (psTransfer->pui32BytesTransferred != nullptr) *psTransfer->pui32BytesTransferred = n;
    return AM_HAL_STATUS_SUCCESS;
  }
  if (psTransfer->eType != AM_HAL_UART_BLOCKING_WRITE) return AM_HAL_STATUS_INVALID_ARG;
  uart->output.insert(uart->output.end(), psTransfer->pui8Data,
                      psTransfer->pui8Data + psTransfer->ui32NumBytes);
  if (uart->echo_fd >= 0) {
    size_t done = 0;
    while (done < psTransfer->ui32NumBytes) {
      const ssize_t n =
          write(uart->echo_fd, psTransfer->pui8Data + done, psTransfer->ui32NumBytes - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  if (psTransfer->pui32BytesTransferred != nullptr) {
    *psTransfer->pui32BytesTransferred = psTransfer->ui32NumBytes;
  }
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_uart_tx_flush(void* pHandle) {
  std::lock_guard lock(StateMutex());
  am_sim::internal::Uart* uart = am_sim::internal::FromHandle(pHandle);
  if (uart == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  ++uart->state.flushes;
  return AM_HAL_STATUS_SUCCESS;
}

}  // extern "C"
