#pragma once

// The offload's board on the simulated controller (host builds): the
// controller's UART and lines from a simulated board (bt_sim::SimBtBoard,
// or the board's own drivers on the HAL simulator's pads), the interface
// switch enabling the lines, idle flags
// kept for tests to read, and power-sequencing sleeps of the caller's
// choice (none by default: the simulated controller answers at once).

#include <array>
#include <atomic>
#include <functional>

#include "chre/bt/bt_board.h"
#include "chre/bt/sim/sim_uart.h"

namespace chre {

template <typename SimBoard>
class SimBtBoardPorts final : public BtBoard {
 public:
  explicit SimBtBoardPorts(SimBoard& sim) : mSim(sim) {}

  vek::hardware::uart::UartBtSynaptics& uart() override { return mSim.uart(); }
  pw::Status setRegOn(bool active) override {
    return active ? mSim.reg_on().SetStateActive() : mSim.reg_on().SetStateInactive();
  }
  pw::Status setDevWake(bool active) override {
    return active ? mSim.dev_wake().SetStateActive() : mSim.dev_wake().SetStateInactive();
  }
  pw::digital_io::DigitalInInterrupt& hostWake() override { return mSim.host_wake(); }
  pw::Status EnableBtInterface() override {
    PW_TRY(mSim.reg_on().Enable());
    PW_TRY(mSim.dev_wake().Enable());
    return mSim.host_wake().Enable();
  }
  pw::Status DisableBtInterface() override {
    mSim.reg_on().Disable().IgnoreError();
    mSim.dev_wake().Disable().IgnoreError();
    return pw::OkStatus();
  }
  void setIdle(IdleFlag flag, bool idle) override { mIdle[static_cast<size_t>(flag)].store(idle); }
  void sleepFor(pw::chrono::SystemClock::duration duration) override {
    if (mSleep) mSleep(duration);
  }

  bool idle(IdleFlag flag) const { return mIdle[static_cast<size_t>(flag)].load(); }
  void setSleep(std::function<void(pw::chrono::SystemClock::duration)> sleep) {
    mSleep = std::move(sleep);
  }

 private:
  SimBoard& mSim;
  std::array<std::atomic<bool>, 3> mIdle{};
  std::function<void(pw::chrono::SystemClock::duration)> mSleep;
};

}  // namespace chre
