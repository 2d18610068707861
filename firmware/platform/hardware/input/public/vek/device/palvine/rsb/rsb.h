#pragma once

// The rotating side button: an optical motion sensor at 0x75 on the shared
// touch/side-button I2C bus, with a motion interrupt line. Register reads
// are tried up to five times; a failure that remains, and any failed write,
// is reported to the I2C error callback. Every setting change is framed by
// unlocking and locking the write protection; a failed step is logged and
// the next still runs.

#include <chrono>
#include <cstdint>

#include "pw_digital_io/digital_io.h"
#include "pw_function/function.h"
#include "pw_i2c/initiator.h"
#include "pw_i2c/register_device.h"
#include "pw_result/result.h"
#include "pw_status/status.h"

namespace vek::device::palvine::rsb {

class Rsb {
 public:
  static constexpr pw::i2c::Address kAddress = pw::i2c::Address::SevenBit<0x75>();
  static constexpr std::chrono::milliseconds kTimeout{100};
  static constexpr int kReadAttempts = 5;
  static constexpr uint16_t kDefaultRsbSensitivity = 970;
  static constexpr uint16_t kDefaultWakeSensitivity = 98;

  // Registers.
  static constexpr uint8_t kMotionStat = 0x02;
  static constexpr uint8_t kDxLow = 0x03;
  static constexpr uint8_t kDxHigh = 0x04;
  static constexpr uint8_t kSleepMode = 0x07;
  static constexpr uint8_t kWriteProtect = 0x09;
  static constexpr uint8_t kXResLow = 0x0A;
  static constexpr uint8_t kXResHigh = 0x0C;
  static constexpr uint8_t kSleep2Freq = 0x23;
  static constexpr uint8_t kMotionThreshold = 0x34;
  static constexpr uint8_t kSensorModeSelect = 0x7C;

  using IrqCallback = fit::function<void(void*)>;
  using I2cErrorCallback = fit::function<void()>;

  Rsb(pw::i2c::Initiator& initiator, pw::digital_io::DigitalInInterrupt& interrupt);
  virtual ~Rsb() = default;

  // Each may repeat: a second Enable only drains pending motion, a second
  // Disable does nothing.
  virtual pw::Status Enable();
  virtual pw::Status Disable();
  virtual void SetIrqCallback(IrqCallback&& callback, void* context) {
    irq_callback_ = std::move(callback);
    irq_context_ = context;
  }
  virtual void SetI2cErrorCallback(I2cErrorCallback&& callback) {
    i2c_error_callback_ = std::move(callback);
  }
  virtual pw::Result<uint8_t> ReadRsbRegister(uint8_t reg);
  virtual pw::Status WriteRsbRegister(uint8_t reg, uint8_t value);
  virtual bool IsMotionDataAvailable();
  virtual uint16_t ReadMotionData();
  virtual void SetSensitivity(uint16_t value);
  virtual void SetMotionThreshold(uint8_t value);
  virtual void SetRsbSensitivity(uint16_t value);
  virtual void SetWakeSensitivity(uint16_t value);
  virtual void HandleDisplaySuspend();
  virtual void HandleDisplayResume();
  virtual void DisableMotion();
  virtual void EnableMotion();

  uint16_t rsb_sensitivity() const { return rsb_sensitivity_; }
  uint16_t wake_sensitivity() const { return wake_sensitivity_; }

 private:
  void Unlock();
  void Lock();
  void DrainMotion();
  void ReportI2cError() {
    if (i2c_error_callback_) i2c_error_callback_();
  }

  pw::i2c::RegisterDevice device_;
  pw::digital_io::DigitalInInterrupt& interrupt_;
  // The line and its handler are on (Enable and Disable may repeat).
  bool enabled_ = false;
  IrqCallback irq_callback_;
  void* irq_context_ = nullptr;
  I2cErrorCallback i2c_error_callback_;
  uint16_t rsb_sensitivity_ = kDefaultRsbSensitivity;
  uint16_t wake_sensitivity_ = kDefaultWakeSensitivity;
};

}  // namespace vek::device::palvine::rsb
