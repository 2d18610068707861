/*
 * Connects the MCU's simulated UART and GPIO pads to a ControllerPort. Attach hooks the transmit
 * sink and the pad watches, so bytes and line changes on the MCU's side call into the port, and
 * Detach unhooks them. The other way, FromController collects bytes in held_ and Deliver passes
 * them to the UART while the MCU does not hold RTS. lock_ guards the state they share and is
 * released around calls into the port and UartReceive.
 */
#include "bt_controller/mcu_uart_link.h"

#include "am_hal_gpio.h"
#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "am_sim/uart.h"

namespace bt_sim {
namespace {

// The MCU holds RTS deasserted by taking the pad from its UART as a GPIO
// output driven high.
bool HeldBy(uint32_t config, bool latch) {
  const uint32_t function = (config & AM_HAL_GPIO_CFG_FNSEL_Msk) >> AM_HAL_GPIO_CFG_FNSEL_Pos;
  const uint32_t output = (config & AM_HAL_GPIO_CFG_OUTCFG_Msk) >> AM_HAL_GPIO_CFG_OUTCFG_Pos;
  return function == AM_HAL_PIN_FN_GPIO && output == AM_HAL_GPIO_PIN_OUTCFG_PUSHPULL && latch;
}

}  // namespace

void McuUartLink::Attach(ControllerPort& port) {
  {
    std::lock_guard lock(lock_);
    port_ = &port;
    // Read once here, so a pad already held at the attach counts before a watch runs.
    rts_held_ = HeldBy(am_sim::GpioConfig(pads_.rts), am_sim::GpioOutputLatch(pads_.rts));
  }
  am_sim::UartSetTransmitSink(pads_.uart, [this](const uint8_t* bytes, size_t size) {
    ControllerPort* port;
    {
      std::lock_guard lock(lock_);
      port = port_;
    }
    if (port != nullptr) port->FromMcu(bytes, size);
  });
  am_sim::GpioWatchConfig(pads_.rts, [this](uint32_t config) { OnRtsConfig(config); });
  // The hold depends on the latch as well as the config, so a level change evaluates it again.
  am_sim::GpioWatch(pads_.rts, [this](bool) { OnRtsConfig(am_sim::GpioConfig(pads_.rts)); });
  am_sim::GpioWatch(pads_.reg_on, [this](bool) { OnLine(); });
  am_sim::GpioWatch(pads_.dev_wake, [this](bool) { OnLine(); });
  // Gives the port the present levels of both lines without waiting for a change.
  OnLine();
}

void McuUartLink::Detach() {
  am_sim::UartSetTransmitSink(pads_.uart, nullptr);
  am_sim::GpioWatchConfig(pads_.rts, nullptr);
  am_sim::GpioWatch(pads_.rts, nullptr);
  am_sim::GpioWatch(pads_.reg_on, nullptr);
  am_sim::GpioWatch(pads_.dev_wake, nullptr);
  std::lock_guard lock(lock_);
  port_ = nullptr;
  // Bytes still waiting are dropped, so a later Attach does not deliver them.
  held_.clear();
}

void McuUartLink::FromController(const Bytes& bytes) {
  {
    std::lock_guard lock(lock_);
    held_.insert(held_.end(), bytes.begin(), bytes.end());
  }
  Deliver();
}

void McuUartLink::Deliver() {
  std::unique_lock lock(lock_);
  // One thread delivers at a time, so bytes reach the UART in the order
  // the controller sent them; the others leave theirs in held_.
  if (delivering_) return;
  delivering_ = true;
  while (!rts_held_ && !held_.empty()) {
    Bytes bytes;
    // Takes the whole batch, so FromController can append while the lock is released. A hold that
    // starts meanwhile stops the next batch, not this one.
    bytes.swap(held_);
    lock.unlock();
    am_sim::UartReceive(pads_.uart, bytes);
    lock.lock();
  }
  delivering_ = false;
}

void McuUartLink::DriveHostWake(bool active) { am_sim::GpioDrive(pads_.host_wake, active); }

void McuUartLink::SetControllerRts(bool ready) {
  am_sim::UartSetCts(pads_.uart, ready);
  am_sim::UartStallTx(pads_.uart, !ready);
}

bool McuUartLink::rts_held() {
  std::lock_guard lock(lock_);
  return rts_held_;
}

// Leaves out a batch that Deliver has already taken.
size_t McuUartLink::held_bytes() {
  std::lock_guard lock(lock_);
  return held_.size();
}

void McuUartLink::OnRtsConfig(uint32_t config) {
  {
    std::lock_guard lock(lock_);
    rts_held_ = HeldBy(config, am_sim::GpioOutputLatch(pads_.rts));
  }
  Deliver();
}

void McuUartLink::OnLine() {
  ControllerPort* port;
  {
    std::lock_guard lock(lock_);
    port = port_;
  }
  if (port != nullptr) {
    port->McuLines(am_sim::GpioPadLevel(pads_.reg_on), am_sim::GpioPadLevel(pads_.dev_wake));
  }
}

}  // namespace bt_sim
