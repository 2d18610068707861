#pragma once

// The TDK IMU's device: its register access, the chip layer, both
// interrupt pins ("intr_id_1", "intr_id_2") behind one two-pin interrupt
// and the FIFO reader. Bring-up checks the chip's identity (four tries, a
// millisecond apart) and resets it.

#include <cstdint>

#include "vek/sensors/device_mgr_base.h"
#include "vek/sensors/imu/interrupt.h"
#include "vek/sensors/imu/tdk/fifo.h"
#include "vek/sensors/io.h"

namespace vek::sensors::imu::tdk {

class Device : public DeviceBase {
 public:
  static constexpr int kChipIdTries = 4;
  static constexpr uint64_t kChipIdRetryNs = 1000000;
  // The dumpable registers: (page, first, count).
  static constexpr RegisterRange kReadableRegisterRanges_[] = {
      {0, 0x00, 20}, {0, 0x16, 3}, {0, 0x1B, 26}, {0, 0x56, 3},
      {0, 0x72, 1},  {0, 0x7C, 2}, {0, 0x7F, 1}};

  Device(IoBase& io, Hal& hal, InitCallbackContext&& context);
  void SetWorker(refcount::reffed_ptr<vud::VudWorker> worker) override;
  Interrupt& GetInterrupt() { return interrupt_; }
  bool IsPresent() const { return hal_.CheckChipId(); }
  Hal& hal() { return hal_; }
  Fifo& fifo() { return fifo_; }
  IoBase& io() { return io_; }

 protected:
  vud::VudErr InternalInit() override;
  vud::VudErr InternalDeinit() override;

 private:
  IoBase& io_;
  Hal& hal_;
  VudInterrupt pin1_{"intr_id_1"};
  VudInterrupt pin2_{"intr_id_2"};
  MultiPinInterruptImpl interrupt_{&pin1_, &pin2_};
  Fifo fifo_{hal_, interrupt_};
};

}  // namespace vek::sensors::imu::tdk
