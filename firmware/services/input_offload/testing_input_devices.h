#pragma once

// Doubles of the side-button and touch drivers and the bus switch, on the
// drivers' own interfaces, for the input services' tests and fuzz targets:
// they record what the services ask and let a test script motion, reports
// and interrupts.

#include <cstdint>
#include <deque>

#include "pw_digital_io/digital_io.h"
#include "pw_i2c/initiator.h"
#include "vek/device/palvine/rsb/rsb.h"
#include "vek/device/palvine/touch/rm6d031_touch.h"
#include "vek/mf_services/input_offload/rsb_touch_arbitration_service.h"

namespace vek::mf_services::input_testing {

class NoBus final : public pw::i2c::Initiator {
 private:
  pw::Status DoWriteReadFor(pw::i2c::Address, pw::ConstByteSpan, pw::ByteSpan,
                            pw::chrono::SystemClock::duration) override {
    return pw::Status::Unavailable();
  }
};

class NoLine final : public pw::digital_io::DigitalInInterrupt {
 private:
  pw::Status DoEnable(bool) override { return pw::OkStatus(); }
};

class FakeBus final : public input_offload::BusController {
 public:
  pw::Status Enable() override {
    ++enables;
    return pw::OkStatus();
  }
  void Disable() override { ++disables; }
  int enables = 0;
  int disables = 0;
};

class FakeRsbDriver final : public device::palvine::rsb::Rsb {
 public:
  FakeRsbDriver() : Rsb(bus_, line_) {}
  pw::Status Enable() override {
    ++enables;
    return pw::OkStatus();
  }
  pw::Status Disable() override {
    ++disables;
    return pw::OkStatus();
  }
  bool IsMotionDataAvailable() override { return !motion.empty(); }
  uint16_t ReadMotionData() override {
    const int16_t value = motion.front();
    motion.pop_front();
    return static_cast<uint16_t>(value);
  }
  void SetRsbSensitivity(uint16_t value) override { rsb_sensitivity = value; }
  void SetWakeSensitivity(uint16_t value) override { wake_sensitivity = value; }
  void HandleDisplaySuspend() override { ++suspends; }
  void HandleDisplayResume() override { ++resumes; }

  std::deque<int16_t> motion;
  int enables = 0;
  int disables = 0;
  int suspends = 0;
  int resumes = 0;
  uint16_t rsb_sensitivity = 0;
  uint16_t wake_sensitivity = 0;

 private:
  NoBus bus_;
  NoLine line_;
};

class FakeTouchDevice final : public device::palvine::touch::RM6D031Touch {
 public:
  FakeTouchDevice() : RM6D031Touch(bus_, line_) {}
  pw::Status Enable() override {
    ++enables;
    return enable_status;
  }
  pw::Status Disable() override {
    ++disables;
    return pw::OkStatus();
  }
  void SetIrqCallback(IrqCallback&& callback, void* context) override {
    irq_ = std::move(callback);
    context_ = context;
  }
  pw::Result<device::palvine::touch::TouchData> ReadTouchData() override {
    if (reports.empty()) return pw::Status::Unavailable();
    const device::palvine::touch::TouchData data = reports.front();
    reports.pop_front();
    return data;
  }
  // The controller's interrupt line.
  void Interrupt() {
    if (irq_) irq_(context_);
  }

  std::deque<device::palvine::touch::TouchData> reports;
  pw::Status enable_status = pw::OkStatus();
  int enables = 0;
  int disables = 0;

 private:
  NoBus bus_;
  NoLine line_;
  IrqCallback irq_;
  void* context_ = nullptr;
};

}  // namespace vek::mf_services::input_testing
