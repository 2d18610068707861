#pragma once

// A stand-in for the controller's UART (the firmware's UartBtSynaptics
// interface) and its three lines, wired to a Controller, for the offload's
// unit tests, fuzzers and benchmark. Host builds only. (The host image runs
// the board's own drivers on the HAL simulator's pads: mcu_uart_link.h.)
//
// - Reads complete as soon as enough bytes have arrived; completions run as
//   simulated interrupts (hostsim), outside the adapter's own lock.
// - Wake state kAsleep holds the MCU's RTS deasserted: the controller's
//   bytes wait on its side until kAwake.
// - StallWrites(true) holds the controller's RTS (the MCU's CTS) off: a
//   write stays pending until released or cancelled.
// - Lines: regulator enable and device wake are outputs the firmware
//   drives; host wake is an interrupt input the controller drives (both
//   edges, the handler gets the new state).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "bt_controller/controller.h"
#include "hardware/uart/uart_bt_synaptics.h"
#include "pw_digital_io/digital_io.h"

namespace bt_sim {

class OutputLine : public pw::digital_io::DigitalOut {
 public:
  using OnChange = std::function<void(bool active)>;
  explicit OutputLine(OnChange on_change = nullptr) : on_change_(std::move(on_change)) {}
  void set_on_change(OnChange on_change) { on_change_ = std::move(on_change); }
  bool active() const { return active_; }
  bool enabled() const { return enabled_; }
  // Fail every later SetState with `status` (OK restores).
  void FailWith(pw::Status status) { fail_ = status; }

 private:
  pw::Status DoEnable(bool enable) override;
  pw::Status DoSetState(pw::digital_io::State state) override;

  OnChange on_change_;
  bool enabled_ = false;
  bool active_ = false;
  pw::Status fail_;
};

class InterruptLine : public pw::digital_io::DigitalInInterrupt {
 public:
  // Drives the line; fires the handler on a matching edge when enabled.
  void Drive(bool active);
  bool active() const { return active_; }
  bool handler_enabled() const { return handler_enabled_; }

 private:
  pw::Status DoEnable(bool enable) override;
  pw::Result<pw::digital_io::State> DoGetState() override;
  pw::Status DoSetInterruptHandler(pw::digital_io::InterruptTrigger trigger,
                                   pw::digital_io::InterruptHandler&& handler) override;
  pw::Status DoEnableInterruptHandler(bool enable) override;

  bool enabled_ = false;
  bool active_ = false;
  bool handler_enabled_ = false;
  pw::digital_io::InterruptTrigger trigger_ = pw::digital_io::InterruptTrigger::kBothEdges;
  pw::digital_io::InterruptHandler handler_;
};

class SimBtUart final : public vek::hardware::uart::UartBtSynaptics {
 public:
  // Bytes the controller sends (wired as its output).
  void FromController(const Bytes& bytes);
  // Where the MCU's bytes go (the controller's Receive).
  void set_to_controller(std::function<void(const uint8_t*, size_t)> sink) {
    to_controller_ = std::move(sink);
  }

  void StallWrites(bool stalled);
  bool write_pending();
  bool read_pending();
  size_t writes() const { return writes_; }
  BtControllerWakeState wake_state() const { return wake_state_; }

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

  // Completes what can complete; call without the lock.
  void Deliver();
  void SendPendingWrite();

  std::recursive_mutex lock_;
  bool enabled_ = false;
  uint32_t baud_ = Controller::kDefaultBaud;
  BtControllerWakeState wake_state_ = BtControllerWakeState::kAwake;
  bool stalled_ = false;
  std::deque<uint8_t> wire_;  // sent by the controller, held by RTS
  std::deque<uint8_t> rx_;    // arrived at the MCU
  std::optional<std::pair<pw::ByteSpan, Callback>> read_;
  std::optional<std::pair<pw::ConstByteSpan, Callback>> write_;
  std::function<void(const uint8_t*, size_t)> to_controller_;
  size_t writes_ = 0;
};

// A controller on its UART and lines, as the board would wire it.
class SimBtBoard {
 public:
  SimBtBoard();
  Controller& controller() { return controller_; }
  SimBtUart& uart() { return uart_; }
  OutputLine& reg_on() { return reg_on_; }
  OutputLine& dev_wake() { return dev_wake_; }
  InterruptLine& host_wake() { return host_wake_; }

 private:
  SimBtUart uart_;
  OutputLine reg_on_;
  OutputLine dev_wake_;
  InterruptLine host_wake_;
  Controller controller_;
};

}  // namespace bt_sim
