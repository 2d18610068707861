#pragma once

// The TDK driver's layers on the ICM45686 chip model, for its tests: the
// register access as the SPI bus gives it (chip-select sessions of the
// model, with failures that can be injected), the device's two-pin
// interrupt raised by the model's lines at the chip's time, and the
// driver's sleeps recorded.

#include <cstdint>
#include <vector>

#include "sim_devices/sim_icm45686.h"
#include "vek/sensors/imu/imu_types.h"
#include "vek/sensors/imu/interrupt.h"
#include "vek/sensors/io.h"
#include "vud/vud_time.h"

namespace vek::sensors::imu::testing {

using TdkModel = device::palvine::host::Icm45686Model;

class TdkModelIo : public IoBase {
 public:
  explicit TdkModelIo(TdkModel& model) : model_(model) {}
  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override {
    if (fail_ > 0) {
      --fail_;
      return vud::kErrFailure;
    }
    std::vector<uint8_t> tx(length + 1, 0), rx(length + 1, 0);
    tx[0] = static_cast<uint8_t>((address & 0xFF) | 0x80);
    model_.Transfer(tx.data(), rx.data(), tx.size(), true);
    for (uint32_t i = 0; i < length; ++i) data[i] = rx[i + 1];
    return vud::kErrNone;
  }
  vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override {
    if (fail_ > 0) {
      --fail_;
      return vud::kErrFailure;
    }
    std::vector<uint8_t> tx(length + 1, 0);
    tx[0] = static_cast<uint8_t>(address & 0x7F);
    for (uint32_t i = 0; i < length; ++i) tx[i + 1] = data[i];
    model_.Transfer(tx.data(), nullptr, tx.size(), true);
    return vud::kErrNone;
  }
  vud::VudErr Init(vud::VudRegistryNode*) override { return vud::kErrNone; }
  vud::VudErr Deinit() override { return vud::kErrNone; }
  // The next `n` accesses fail.
  void Fail(int n) { fail_ = n; }

 private:
  TdkModel& model_;
  int fail_ = 0;
};

// Flag 0 is the chip's INT2 (FIFO), flag 1 its INT1 (motion), as the
// board wires them; an assertion runs the flag's handler at once with the
// framework's time as the capture time. Glitch raises a flag without the
// chip (an edge on a noisy line).
class TdkModelInterrupt : public Interrupt {
 public:
  explicit TdkModelInterrupt(TdkModel& model) {
    model.SetLine([this](int pin, bool asserted, uint64_t time_ns) {
      if (!asserted) return;
      const uint8_t flag = pin == 2 ? kFlagFifo : kFlagMotion;
      (void)time_ns;
      if (enabled_[flag]) Dispatch(flag, vud::VudGetCurrentTimeNs());
    });
  }
  void Glitch(uint8_t flag) {
    if (enabled_[flag]) Dispatch(flag, vud::VudGetCurrentTimeNs());
  }
  bool enabled(uint8_t flag) const { return enabled_[flag]; }

 protected:
  vud::VudErr DoEnable(uint8_t flag) override {
    enabled_[flag] = true;
    return vud::kErrNone;
  }
  vud::VudErr DoDisable(uint8_t flag) override {
    enabled_[flag] = false;
    return vud::kErrNone;
  }

 private:
  bool enabled_[kFlagCount] = {};
};

class RecordedSleeps {
 public:
  RecordedSleeps() { SetImuSleepHook(&hook_); }
  ~RecordedSleeps() { SetImuSleepHook(nullptr); }
  std::vector<uint64_t> ns;

 private:
  SleepHook hook_ = [this](uint64_t n) { ns.push_back(n); };
};

}  // namespace vek::sensors::imu::testing
