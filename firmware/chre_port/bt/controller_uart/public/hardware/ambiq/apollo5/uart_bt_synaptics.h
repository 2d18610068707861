#pragma once

// The Bluetooth controller's UART on the completion-driven UART
// (uart_non_blocking.h), and the controller's debug channel.
//
// Reads go to the receive UART, writes to the transmit UART (one object on
// this board; two are allowed). Enable and Disable take the debug collector
// along. Setting the wake state to kAsleep drives the RTS pad high as a
// plain GPIO output, so the controller stops sending whatever the UART's
// flow control does; kAwake gives the pad back its UART function. The wake
// state is atomic: tasks other than the one setting it read it at once.
//
// Misuse of the UARTs is fatal as in uart_non_blocking.h; so is a wake
// state outside the enum and a HAL refusal to reconfigure the RTS pad.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "am_hal_gpio.h"
#include "hardware/ambiq/apollo5/bt_synaptics_debug_collector.h"
#include "hardware/ambiq/apollo5/uart_non_blocking.h"
#include "hardware/uart/uart_bt_synaptics.h"
#include "pw_digital_io/digital_io.h"

namespace vek::hardware::ambiq::apollo5 {

class UartBtSynaptics final : public vek::hardware::uart::UartBtSynaptics {
 public:
  // The receive DMA staging buffer of the controller's UART: one HCI packet.
  static constexpr size_t kDmaBufferBytes = 2784;

  // The controller's UART: 115200 baud 8N1 with RTS and CTS, receiving
  // through DMA into `dma_buffer` (kDmaBufferBytes, DMA-reachable, on whole
  // cache lines).
  static UartNonBlocking::Config NonBlockingConfig(pw::ByteSpan dma_buffer);

  UartBtSynaptics(UartNonBlocking& rx_uart, UartNonBlocking& tx_uart, uint32_t rts_pin,
                  am_hal_gpio_pincfg_t rts_uart_config,
                  pw::digital_io::DigitalInInterrupt& debug_clock, uint32_t debug_data_pin,
                  am_hal_gpio_pincfg_t debug_data_config);
  UartBtSynaptics(const UartBtSynaptics&) = delete;
  UartBtSynaptics& operator=(const UartBtSynaptics&) = delete;

  BtSynapticsDebugCollector& debug_collector() { return debug_collector_; }

 private:
  pw::Status DoEnable() override;
  pw::Status DoDisable() override;
  bool DoIsEnabled() override;
  pw::Status DoSetBaudRate(uint32_t baud_rate) override;
  uint32_t DoGetBaudRate() override;
  pw::Status DoRead(pw::ByteSpan buffer, Callback&& callback) override;
  void DoCancelRead() override;
  size_t DoConservativeReadAvailable() override;
  pw::Status DoWrite(pw::ConstByteSpan data, Callback&& callback) override;
  void DoCancelWrite() override;
  void DoSetBtControllerWakeState(BtControllerWakeState state) override;
  void DoDumpRegisterStatus() override;
  bool DoGetRtsState() override;
  bool DoGetCtsState() override;

  bool separate_tx() const { return &tx_uart_ != &rx_uart_; }

  UartNonBlocking& rx_uart_;
  UartNonBlocking& tx_uart_;
  const uint32_t rts_pin_;
  const am_hal_gpio_pincfg_t rts_uart_config_;
  std::atomic<uint32_t> wake_state_{static_cast<uint32_t>(BtControllerWakeState::kAwake)};
  BtSynapticsDebugCollector debug_collector_;
};

}  // namespace vek::hardware::ambiq::apollo5
