#pragma once

// The simulated hardware under the IMU drivers' fixtures: a thread mark for
// work done by the chip models and their buses (so that a count of the
// firmware's allocations can leave it out), a board line raising a model's
// pin edges as its interrupt, and a chip model as a SPI initiator.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "hostsim/interrupts.h"
#include "pw_digital_io/digital_io.h"
#include "pw_spi/initiator.h"

namespace vek::sensors::imu::testing {

// Marks the work of the simulated hardware (the chip model and its bus) on
// this thread, so that a count of the firmware's allocations can leave it
// out. An interrupt the chip raises runs its handler as firmware again.
inline thread_local int tl_hardware_depth = 0;
inline bool InSimulatedHardware() { return tl_hardware_depth > 0; }
class HardwareScope {
 public:
  HardwareScope() { ++tl_hardware_depth; }
  ~HardwareScope() { --tl_hardware_depth; }
  HardwareScope(const HardwareScope&) = delete;
  HardwareScope& operator=(const HardwareScope&) = delete;
};
class FirmwareScope {
 public:
  FirmwareScope() : saved_(tl_hardware_depth) { tl_hardware_depth = 0; }
  ~FirmwareScope() { tl_hardware_depth = saved_; }
  FirmwareScope(const FirmwareScope&) = delete;
  FirmwareScope& operator=(const FirmwareScope&) = delete;

 private:
  int saved_;
};

// A board line: the model's pin edges raised as the line's interrupt.
class ModelLine : public pw::digital_io::DigitalInterrupt {
 public:
  void Fire(pw::digital_io::State state) {
    FirmwareScope firmware;
    hostsim::RunAsInterrupt([&] {
      if (interrupt_enabled_ && handler_ != nullptr) handler_(state);
    });
  }

 private:
  pw::Status DoEnable(bool enable) override {
    enabled_ = enable;
    return pw::OkStatus();
  }
  pw::Status DoSetInterruptHandler(pw::digital_io::InterruptTrigger,
                                   pw::digital_io::InterruptHandler&& handler) override {
    handler_ = std::move(handler);
    return pw::OkStatus();
  }
  pw::Status DoEnableInterruptHandler(bool enable) override {
    interrupt_enabled_ = enable;
    return pw::OkStatus();
  }
  bool enabled_ = false;
  bool interrupt_enabled_ = false;
  pw::digital_io::InterruptHandler handler_;
};

// A chip model as a SPI initiator (one chip-select session per transfer).
template <typename Model>
class ModelInitiator : public pw::spi::Initiator {
 public:
  explicit ModelInitiator(Model& model) : model_(model) {}

 private:
  pw::Status DoConfigure(const pw::spi::Config&) override { return pw::OkStatus(); }
  pw::Status DoWriteRead(pw::ConstByteSpan write, pw::ByteSpan read) override {
    HardwareScope hardware;
    const size_t size = std::max(write.size(), read.size());
    tx_.assign(size, 0);
    rx_.assign(size, 0);
    std::copy_n(reinterpret_cast<const uint8_t*>(write.data()), write.size(), tx_.begin());
    model_.Transfer(tx_.data(), rx_.data(), size, true);
    std::copy_n(rx_.begin(), read.size(), reinterpret_cast<uint8_t*>(read.data()));
    return pw::OkStatus();
  }
  Model& model_;
  std::vector<uint8_t> tx_;
  std::vector<uint8_t> rx_;
};

}  // namespace vek::sensors::imu::testing
