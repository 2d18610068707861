/*
 * Routes each UART interrupt to the driver installed for that module and holds the steps that
 * start and stop a UART's interrupt. Each ISR hands its module number to Dispatch, which takes a
 * handler and a driver pointer from a static table written by SetUartVector. StartUartInterrupt
 * fills the table entry before it enables the interrupt.
 */
#include "hardware/ambiq/apollo5/uart_vectors.h"

#include <atomic>

#include "am_hal_uart.h"
#include "cmsis_core.h"

#if defined(VEK_HOST)
#include "hostsim/interrupts.h"
#endif

namespace vek::hardware::ambiq::apollo5 {
namespace {

struct Vector {
  std::atomic<UartInterruptHandler> handler{nullptr};
  std::atomic<void*> driver{nullptr};
};

Vector g_vectors[AM_REG_UART_NUM_MODULES];

void Dispatch(uint32_t module) {
  // The acquire pairs with the release store in SetUartVector, which writes the driver first, so a
  // newly seen handler never meets an older driver pointer.
  const UartInterruptHandler handler = g_vectors[module].handler.load(std::memory_order_acquire);
  if (handler != nullptr) handler(g_vectors[module].driver.load(std::memory_order_acquire));
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5

extern "C" {
void am_uart_isr(void) { vek::hardware::ambiq::apollo5::Dispatch(0); }
void am_uart1_isr(void) { vek::hardware::ambiq::apollo5::Dispatch(1); }
void am_uart2_isr(void) { vek::hardware::ambiq::apollo5::Dispatch(2); }
void am_uart3_isr(void) { vek::hardware::ambiq::apollo5::Dispatch(3); }
}

namespace vek::hardware::ambiq::apollo5 {

void SetUartVector(uint32_t module, UartInterruptHandler handler, void* driver) {
  if (module >= AM_REG_UART_NUM_MODULES) return;
  g_vectors[module].driver.store(driver, std::memory_order_release);
  g_vectors[module].handler.store(handler, std::memory_order_release);
#if defined(VEK_HOST)
  // On the simulated core each driver installs its vectors.
  static constexpr hostsim::IrqHandler kIsrs[AM_REG_UART_NUM_MODULES] = {
      &am_uart_isr, &am_uart1_isr, &am_uart2_isr, &am_uart3_isr};
  hostsim::SetIrqHandler(AM_HAL_UART_IRQ_NUMBER(module),
                         handler != nullptr ? kIsrs[module] : nullptr);
#endif
}

void StartUartInterrupt(void* handle, uint32_t module, UartInterruptHandler handler, void* driver,
                        uint32_t priority) {
  const auto irq = static_cast<IRQn_Type>(AM_HAL_UART_IRQ_NUMBER(module));
  // Events left from before would otherwise fire as soon as the interrupt is enabled.
  am_hal_uart_interrupt_clear(handle, AM_HAL_UART_INT_ALL);
  SetUartVector(module, handler, driver);
  NVIC_SetPriority(irq, priority);
  NVIC_EnableIRQ(irq);
}

void ShutDownUart(void* handle, uint32_t module, pad::Group pads) {
  const auto irq = static_cast<IRQn_Type>(AM_HAL_UART_IRQ_NUMBER(module));
  am_hal_uart_interrupt_disable(handle, AM_HAL_UART_INT_ALL);
  am_hal_uart_interrupt_clear(handle, AM_HAL_UART_INT_ALL);
  NVIC_DisableIRQ(irq);
  // The NVIC latches requests by itself, so one raised before the UART was masked has to be
  // cleared here too.
  NVIC_ClearPendingIRQ(irq);
  pads.Stop();
  am_hal_uart_power_control(handle, AM_HAL_SYSCTRL_DEEPSLEEP, false);
  am_hal_uart_deinitialize(handle);
}

}  // namespace vek::hardware::ambiq::apollo5
