// Connects the Bluetooth controller's UART interface to the completion-driven UARTs: reads go to
// the receive object and writes to the transmit object, which may be one and the same. Enable and
// disable take the UARTs first and the debug collector last, and return the first error they meet.
// The wake state links the two RTS functions: the setter stores it and switches the pad, and the
// query answers from it while asleep and from the receive FIFO otherwise.
#define PW_LOG_MODULE_NAME "BTUART"

#include "hardware/ambiq/apollo5/uart_bt_synaptics.h"

#include <utility>

#include "am_hal_status.h"
#include "hardware/ambiq/apollo5/uart_blocking.h"
#include "pw_assert/check.h"
#include "pw_status/try.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

// The fields are selectors, not counts: stop_bits 0 means one stop bit, and flow_control 3 turns
// on both RTS and CTS.
constexpr UartConfig kBtUartConfig = {115200, /*parity=*/0, /*data_bits=*/8, /*stop_bits=*/0,
                                      /*flow_control=*/3};

}  // namespace

UartNonBlocking::Config UartBtSynaptics::NonBlockingConfig(pw::ByteSpan dma_buffer) {
  am_hal_uart_config_t hal = ToHalConfig(kBtUartConfig);
  hal.eTXFifoLevel = AM_HAL_UART_FIFO_LEVEL_4;
  hal.eRXFifoLevel = AM_HAL_UART_FIFO_LEVEL_16;
  // The span only refers to the buffer, so the memory must outlive the UART built from this
  // configuration.
  return {hal, UartNonBlocking::Dma::kRx, dma_buffer};
}

UartBtSynaptics::UartBtSynaptics(UartNonBlocking& rx_uart, UartNonBlocking& tx_uart,
                                 uint32_t rts_pin, am_hal_gpio_pincfg_t rts_uart_config,
                                 pw::digital_io::DigitalInInterrupt& debug_clock,
                                 uint32_t debug_data_pin, am_hal_gpio_pincfg_t debug_data_config)
    : rx_uart_(rx_uart),
      tx_uart_(tx_uart),
      rts_pin_(rts_pin),
      rts_uart_config_(rts_uart_config),
      debug_collector_(debug_clock, debug_data_pin, debug_data_config) {}

pw::Status UartBtSynaptics::DoEnable() {
  PW_TRY(rx_uart_.Enable());
  // With one shared object the line above has already enabled it, and this check avoids a second
  // Enable.
  if (!tx_uart_.IsEnabled()) PW_TRY(tx_uart_.Enable());
  return debug_collector_.Enable();
}

pw::Status UartBtSynaptics::DoDisable() {
  PW_TRY(rx_uart_.Disable());
  // A shared object is already off here, so it is not disabled twice.
  if (tx_uart_.IsEnabled()) PW_TRY(tx_uart_.Disable());
  return debug_collector_.Disable();
}

bool UartBtSynaptics::DoIsEnabled() { return rx_uart_.IsEnabled() && tx_uart_.IsEnabled(); }

pw::Status UartBtSynaptics::DoSetBaudRate(uint32_t baud_rate) {
  PW_TRY(rx_uart_.SetBaudRate(baud_rate));
  if (separate_tx()) PW_TRY(tx_uart_.SetBaudRate(baud_rate));
  return pw::OkStatus();
}

// DoSetBaudRate gives both UARTs the same rate, so the receive side can answer for both.
uint32_t UartBtSynaptics::DoGetBaudRate() { return rx_uart_.GetBaudRate(); }

pw::Status UartBtSynaptics::DoRead(pw::ByteSpan buffer, Callback&& callback) {
  return rx_uart_.Read(buffer, std::move(callback));
}

void UartBtSynaptics::DoCancelRead() { rx_uart_.CancelRead(); }

size_t UartBtSynaptics::DoConservativeReadAvailable() {
  return rx_uart_.ConservativeReadAvailable();
}

pw::Status UartBtSynaptics::DoWrite(pw::ConstByteSpan data, Callback&& callback) {
  return tx_uart_.Write(data, std::move(callback));
}

void UartBtSynaptics::DoCancelWrite() { tx_uart_.CancelWrite(); }

void UartBtSynaptics::DoSetBtControllerWakeState(BtControllerWakeState state) {
  // Stored before the pad changes and paired with the acquire load in DoGetRtsState, so another
  // task may see the new state slightly before the pad follows.
  wake_state_.store(static_cast<uint32_t>(state), std::memory_order_release);
  switch (state) {
    case BtControllerWakeState::kAsleep:
      // Deasserted before the UART lets go of the pad, so the line never
      // dips low in between.
      PW_CHECK_UINT_EQ(am_hal_gpio_state_write(rts_pin_, AM_HAL_GPIO_OUTPUT_SET),
                       AM_HAL_STATUS_SUCCESS);
      PW_CHECK_UINT_EQ(am_hal_gpio_pinconfig(rts_pin_, am_hal_gpio_pincfg_output),
                       AM_HAL_STATUS_SUCCESS);
      return;
    case BtControllerWakeState::kAwake:
      PW_CHECK_UINT_EQ(am_hal_gpio_pinconfig(rts_pin_, rts_uart_config_), AM_HAL_STATUS_SUCCESS);
      return;
  }
  // Both cases return, so only a value outside the enum gets here.
  PW_CRASH("unreachable SetBtControllerWakeState case");
}

void UartBtSynaptics::DoDumpRegisterStatus() {
  rx_uart_.DumpRegisterStatus();
  if (separate_tx()) tx_uart_.DumpRegisterStatus();
}

bool UartBtSynaptics::DoGetRtsState() {
  if (wake_state_.load(std::memory_order_acquire) ==
      static_cast<uint32_t>(BtControllerWakeState::kAsleep)) {
    // True means deasserted, which is a high pad.
    return true;
  }
  // The UART deasserts RTS while its receive FIFO is full.
  return rx_uart_.RxFifoIsFull();
}

// Inverted to match DoGetRtsState, where true also means deasserted.
bool UartBtSynaptics::DoGetCtsState() { return !tx_uart_.ClearToSend(); }

}  // namespace vek::hardware::ambiq::apollo5
