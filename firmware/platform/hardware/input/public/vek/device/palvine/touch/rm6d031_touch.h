#pragma once

// The touch controller at 0x39 on the shared touch/side-button I2C bus, with
// its interrupt line. Each report is 216 bytes read from register 0 and
// acknowledged by writing one zero byte to register 0; a report that repeats
// the last sequence number (or carries 0, a controller reset) is not
// acknowledged.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_digital_io/digital_io.h"
#include "pw_function/function.h"
#include "pw_i2c/initiator.h"
#include "pw_i2c/register_device.h"
#include "pw_result/result.h"
#include "pw_status/status.h"

namespace vek::device::palvine::touch {

inline constexpr size_t kReportBytes = 216;
inline constexpr size_t kMaxFingers = 2;
inline constexpr size_t kFingerOffset = 4;
inline constexpr size_t kFingerBytes = 11;
inline constexpr size_t kExtraOffset = 40;
inline constexpr size_t kExtraBytes = 128;

// The points the touch service filters: per finger (finger 0 first) the
// finger event (byte 9: 1 down, 2 up), then the record's other bytes as the
// controller sends them.
struct TouchPoints {
  uint8_t gesture;
  uint8_t finger_count;
  uint8_t event[kMaxFingers];
  uint8_t byte0[kMaxFingers];
  uint16_t word1[kMaxFingers];  // bytes 1-2
  uint16_t word3[kMaxFingers];  // bytes 3-4
  uint16_t word5[kMaxFingers];  // bytes 5-6
  uint8_t byte7[kMaxFingers];
  uint8_t byte8[kMaxFingers];
  uint16_t byte10;  // finger 0's byte 10 low, finger 1's high
};
static_assert(sizeof(TouchPoints) == 24);

struct TouchData {
  TouchPoints points;
  uint16_t extra_length;
  uint8_t extra[kExtraBytes];
};

class RM6D031Touch {
 public:
  static constexpr pw::i2c::Address kAddress = pw::i2c::Address::SevenBit<0x39>();
  static constexpr std::chrono::milliseconds kTimeout{100};
  static constexpr uint8_t kReportRegister = 0x00;
  static constexpr uint8_t kFwInfoRegister = 0x06;
  static constexpr uint8_t kPageRegister = 0x0A;
  static constexpr size_t kMaxWriteBytes = 2;

  using IrqCallback = fit::function<void(void*)>;

  RM6D031Touch(pw::i2c::Initiator& initiator, pw::digital_io::DigitalInInterrupt& interrupt);
  virtual ~RM6D031Touch() = default;

  // Not used by this controller.
  virtual int Reserved0() { return 0; }
  virtual int Reserved1() { return 0; }
  virtual int Reserved2() { return 0; }
  virtual pw::Status Enable();
  virtual pw::Status Disable();
  virtual void SetIrqCallback(IrqCallback&& callback, void* context) {
    irq_callback_ = std::move(callback);
    irq_context_ = context;
  }
  virtual pw::Status CheckFwInfo();
  virtual pw::Result<TouchData> ReadTouchData();

  pw::Status ReadData(uint8_t reg, pw::ByteSpan buffer);
  // At most two data bytes (more: RESOURCE_EXHAUSTED, nothing sent).
  pw::Status WriteData(uint8_t reg, pw::ConstByteSpan bytes);

  // Builds the touch data of a report that passed the checks.
  static TouchData Decode(pw::span<const uint8_t, kReportBytes> report);

 private:
  void LogStatus(uint8_t status);

  pw::i2c::RegisterDevice device_;
  pw::digital_io::DigitalInInterrupt& interrupt_;
  // The line and its handler are on (Enable and Disable may repeat).
  bool enabled_ = false;
  IrqCallback irq_callback_;
  void* irq_context_ = nullptr;
  uint8_t last_sequence_ = 0;
};

}  // namespace vek::device::palvine::touch
