// Drives the side button's motion sensor through single-byte register reads and writes, and
// forwards its interrupt edges to a callback. The display handlers are the top level: each applies
// a stored sensitivity, switches the motion mode and sets a threshold, in that order. Each of
// those steps unlocks and locks the sensor for itself. Pending motion is read out and thrown away
// when the line is enabled and when motion is switched on, so old movement is not taken for new.
#define PW_LOG_MODULE_NAME "RSB"

#include "vek/device/palvine/rsb/rsb.h"

#include "pw_log/log.h"
#include "pw_status/try.h"

namespace vek::device::palvine::rsb {
namespace {

constexpr uint8_t kUnlock = 0x5A;
constexpr uint8_t kLock = 0x00;
constexpr uint8_t kMotionAvailable = 0x80;
constexpr uint8_t kSleepModeMotionOn = 0x80;
constexpr uint8_t kSleepModeMotionOff = 0x26;
constexpr uint8_t kSensorModeMotion = 0x82;
constexpr uint8_t kSuspendMotionThreshold = 120;

}  // namespace

// With one-byte register addresses and one-byte values, neither byte order given here changes what
// is sent.
Rsb::Rsb(pw::i2c::Initiator& initiator, pw::digital_io::DigitalInInterrupt& interrupt)
    : device_(initiator, kAddress, std::endian::big, std::endian::little,
              pw::i2c::RegisterAddressSize::k1Byte),
      interrupt_(interrupt) {}

pw::Status Rsb::Enable() {
  PW_LOG_INFO("Enabling RSB passthrough/offload via MCU");
  if (enabled_) {
    // The line is already armed, so its handler must not be set a second time.
    DrainMotion();
    return pw::OkStatus();
  }
  PW_TRY(interrupt_.Enable());
  PW_TRY(interrupt_.SetInterruptHandler(pw::digital_io::InterruptTrigger::kActivatingEdge,
                                        [this](pw::digital_io::State) {
                                          if (irq_callback_) irq_callback_(irq_context_);
                                        }));
  PW_TRY(interrupt_.EnableInterruptHandler());
  // Set before draining, because a failed drain is not an error here: the line stays on and Enable
  // returns OK.
  enabled_ = true;
  DrainMotion();
  return pw::OkStatus();
}

pw::Status Rsb::Disable() {
  PW_LOG_INFO("Disabling RSB passthrough/offload via MCU");
  if (!enabled_) return pw::OkStatus();
  PW_TRY(interrupt_.DisableInterruptHandler());
  PW_TRY(interrupt_.ClearInterruptHandler());
  enabled_ = false;
  return interrupt_.Disable();
}

// Discards waiting movement. A failed status read counts as no motion and so also ends the loop.
void Rsb::DrainMotion() {
  // Bounded: a sensor that always reports motion must not hold the caller.
  for (int i = 0; i < 256 && IsMotionDataAvailable(); ++i) ReadMotionData();
}

// The attempts follow each other without a pause, so a silent sensor can hold the caller for about
// 5 x 100 ms. The error callback runs once per failed call, not per attempt, and the caller gets
// UNAVAILABLE in place of the bus's own status.
pw::Result<uint8_t> Rsb::ReadRsbRegister(uint8_t reg) {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const pw::Result<uint8_t> value = device_.ReadRegister8(reg, kTimeout);
    if (value.ok()) return value;
  }
  ReportI2cError();
  return pw::Status::Unavailable();
}

// Tried once only, unlike a read, and the bus's own status is returned.
pw::Status Rsb::WriteRsbRegister(uint8_t reg, uint8_t value) {
  const pw::Status status = device_.WriteRegister8(reg, value, kTimeout);
  if (!status.ok()) ReportI2cError();
  return status;
}

bool Rsb::IsMotionDataAvailable() {
  const pw::Result<uint8_t> stat = ReadRsbRegister(kMotionStat);
  if (!stat.ok()) {
    PW_LOG_ERROR("Failed to read MotionStat reg, err: %d", static_cast<int>(stat.status().code()));
    return false;
  }
  return (*stat & kMotionAvailable) != 0;
}

// Joins the two halves, so low 0x34 and high 0x12 give 0x1234. A failed read returns 0, which a
// caller cannot tell from a real reading of 0.
uint16_t Rsb::ReadMotionData() {
  const pw::Result<uint8_t> low = ReadRsbRegister(kDxLow);
  if (!low.ok()) {
    PW_LOG_ERROR("Failed to read dX_l reg, err: %d", static_cast<int>(low.status().code()));
    return 0;
  }
  const pw::Result<uint8_t> high = ReadRsbRegister(kDxHigh);
  if (!high.ok()) {
    PW_LOG_ERROR("Failed to read dX_h reg, err: %d", static_cast<int>(high.status().code()));
    return 0;
  }
  return static_cast<uint16_t>((*high << 8) | *low);
}

void Rsb::Unlock() {
  const pw::Status status = WriteRsbRegister(kWriteProtect, kUnlock);
  if (!status.ok())
    PW_LOG_ERROR("Failed to disable write protect: %d", static_cast<int>(status.code()));
}

void Rsb::Lock() {
  const pw::Status status = WriteRsbRegister(kWriteProtect, kLock);
  if (!status.ok())
    PW_LOG_ERROR("Failed to enable write protect: %d", static_cast<int>(status.code()));
}

void Rsb::SetSensitivity(uint16_t value) {
  Unlock();
  pw::Status status = WriteRsbRegister(kXResLow, static_cast<uint8_t>(value & 0xFF));
  if (!status.ok())
    PW_LOG_ERROR("Failed to write XRes_Lo reg: %d", static_cast<int>(status.code()));
  // Moves bits 8-10 of the value into bits 4-6 of the register. The default 970 is 0x3CA, so 0xCA
  // goes to the low register and 0x30 to this one. Bits 11 and up are dropped, which limits the
  // usable range to 0-2047.
  status = WriteRsbRegister(kXResHigh, static_cast<uint8_t>((value >> 4) & 0x70));
  if (!status.ok())
    PW_LOG_ERROR("Failed to write XRes_Hi reg: %d", static_cast<int>(status.code()));
  Lock();
}

void Rsb::SetMotionThreshold(uint8_t value) {
  Unlock();
  const pw::Status status = WriteRsbRegister(kMotionThreshold, value);
  if (!status.ok())
    PW_LOG_ERROR("Failed to write Mot_Thresh reg: %d", static_cast<int>(status.code()));
  Lock();
}

void Rsb::EnableMotion() {
  Unlock();
  pw::Status status = WriteRsbRegister(kSensorModeSelect, kSensorModeMotion);
  if (!status.ok())
    PW_LOG_ERROR("Failed to set Sensor Mode Select: %d", static_cast<int>(status.code()));
  // Empties old movement after the sensor mode is selected and before the sleep mode is written.
  DrainMotion();
  status = WriteRsbRegister(kSleepMode, kSleepModeMotionOn);
  if (!status.ok())
    PW_LOG_ERROR("Failed to select sleep mode: %d", static_cast<int>(status.code()));
  Lock();
}

void Rsb::DisableMotion() {
  Unlock();
  pw::Status status = WriteRsbRegister(kSleep2Freq, 0);
  if (!status.ok())
    PW_LOG_ERROR("Failed to set Sleep2 mode Freq: %d", static_cast<int>(status.code()));
  status = WriteRsbRegister(kSleepMode, kSleepModeMotionOff);
  if (!status.ok())
    PW_LOG_ERROR("Failed to select sleep mode: %d", static_cast<int>(status.code()));
  Lock();
}

// Only stores the value; the sensor receives it at the next HandleDisplayResume.
void Rsb::SetRsbSensitivity(uint16_t value) {
  PW_LOG_INFO("Setting RSB Sensitivity to %u", static_cast<unsigned>(value));
  rsb_sensitivity_ = value;
}

// Likewise only stored, until the next HandleDisplaySuspend.
void Rsb::SetWakeSensitivity(uint16_t value) {
  PW_LOG_INFO("Setting Wake Sensitivity to %u", static_cast<unsigned>(value));
  wake_sensitivity_ = value;
}

void Rsb::HandleDisplayResume() {
  SetSensitivity(rsb_sensitivity_);
  EnableMotion();
  SetMotionThreshold(0);
}

// Counterpart of the resume path, with the wake sensitivity and a raised threshold. With the
// default 98 (0x62), SetSensitivity writes 0x62 and 0x00, and the threshold becomes 120 where
// resume sets 0.
void Rsb::HandleDisplaySuspend() {
  SetSensitivity(wake_sensitivity_);
  DisableMotion();
  SetMotionThreshold(kSuspendMotionThreshold);
}

}  // namespace vek::device::palvine::rsb
