#pragma once

// The Bluetooth offload's board on this board's controller UART (UART 2)
// and lines; on the host image the same pads of the simulated MCU.

#include <array>

#include "chre/bt/bt_board.h"
#include "pw_thread/sleep.h"
#include "xrb/board.h"

namespace chre {

// The controller's lines and UART of the board; the idle flags are the
// board's offload wake locks (held while the activity is not idle).
class PalvineBtBoard final : public BtBoard {
 public:
  vek::hardware::uart::UartBtSynaptics& uart() override { return xrb::Board::Instance().bt_uart(); }
  pw::Status setRegOn(bool active) override {
    auto& line = xrb::Board::Instance().bt_reg_on();
    return active ? line.SetStateActive() : line.SetStateInactive();
  }
  pw::Status setDevWake(bool active) override {
    auto& line = xrb::Board::Instance().bt_dev_wake();
    return active ? line.SetStateActive() : line.SetStateInactive();
  }
  pw::digital_io::DigitalInInterrupt& hostWake() override {
    return xrb::Board::Instance().bt_host_wake_interrupt();
  }
  pw::Status EnableBtInterface() override { return xrb::Board::Instance().EnableBtInterface(); }
  pw::Status DisableBtInterface() override {
    xrb::Board::Instance().DisableBtInterface();
    return pw::OkStatus();
  }
  void setIdle(IdleFlag flag, bool idle) override {
    const auto index = static_cast<size_t>(flag);
    if (mHeld[index] == !idle) return;
    mHeld[index] = !idle;
    auto& lock = xrb::Board::Instance().bt_offload_wake_lock(static_cast<int>(index));
    if (idle) {
      lock.unlock();
    } else {
      lock.lock();
    }
  }
  void sleepFor(pw::chrono::SystemClock::duration duration) override {
    pw::this_thread::sleep_for(duration);
  }

 private:
  std::array<bool, 3> mHeld{};
};

}  // namespace chre
