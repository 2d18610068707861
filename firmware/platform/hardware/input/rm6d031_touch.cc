// Drives the touch controller in two halves: one arms its interrupt line, the other fetches and
// decodes reports over I2C. An edge on the line only runs the stored callback and reads nothing
// from the bus, so a report is fetched when ReadTouchData is called. That call reads a whole
// report, checks it, acknowledges it and hands it to Decode. last_sequence_ carries over from one
// accepted report to the next, which is how repeats are noticed.
#define PW_LOG_MODULE_NAME "TOUCH"

#include "vek/device/palvine/touch/rm6d031_touch.h"

#include <array>
#include <cstring>

#include "pw_log/log.h"
#include "pw_status/try.h"

namespace vek::device::palvine::touch {
namespace {

constexpr uint8_t kMaxGesture = 8;
constexpr uint8_t kFirstSingleFingerGesture = 2;  // tap and the swipes
constexpr uint8_t kLastSingleFingerGesture = 6;

const char* TimeoutKind(uint8_t status) {
  switch (status & 0x03) {
    case 1:
      return "Down/Move Timeout";
    case 2:
      return "TP Up Timeout";
    case 3:
      return "Wakeup Timeout";
    default:
      return "No Timeout";
  }
}

const char* TouchMode(uint8_t status) {
  switch ((status >> 2) & 0x03) {
    case 0:
      return "Touch Mode Active";
    case 1:
      return "Touch Mode Idle";
    case 2:
      return "Touch Mode Gesture";
    default:
      return "Touch Mode Others (Unknown)";
  }
}

// Joins two bytes, low byte first: 0x7C followed by 0x01 gives 0x017C, which is 380.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

RM6D031Touch::RM6D031Touch(pw::i2c::Initiator& initiator,
                           pw::digital_io::DigitalInInterrupt& interrupt)
    : device_(initiator, kAddress, std::endian::big, std::endian::little,
              pw::i2c::RegisterAddressSize::k1Byte),
      interrupt_(interrupt) {}

pw::Status RM6D031Touch::Enable() {
  PW_LOG_INFO("Touch Communication Host Enable");
  if (enabled_) return pw::OkStatus();
  PW_TRY(interrupt_.Enable());
  // The handler captures this, so the object must outlive it; Disable clears it. An edge that
  // arrives with no callback set does nothing.
  PW_TRY(interrupt_.SetInterruptHandler(pw::digital_io::InterruptTrigger::kDeactivatingEdge,
                                        [this](pw::digital_io::State) {
                                          if (irq_callback_) irq_callback_(irq_context_);
                                        }));
  PW_TRY(interrupt_.EnableInterruptHandler());
  enabled_ = true;
  return pw::OkStatus();
}

pw::Status RM6D031Touch::Disable() {
  PW_LOG_INFO("Touch Communication Host Disable");
  if (!enabled_) return pw::OkStatus();
  PW_TRY(interrupt_.DisableInterruptHandler());
  PW_TRY(interrupt_.ClearInterruptHandler());
  // Reached only once the handler is off and cleared; if either step fails, the flag stays true
  // and a repeated Disable tries again.
  enabled_ = false;
  return interrupt_.Disable();
}

pw::Status RM6D031Touch::ReadData(uint8_t reg, pw::ByteSpan buffer) {
  return device_.ReadRegisters(reg, buffer, kTimeout);
}

pw::Status RM6D031Touch::WriteData(uint8_t reg, pw::ConstByteSpan bytes) {
  if (bytes.size() > kMaxWriteBytes) return pw::Status::ResourceExhausted();
  return device_.WriteRegisters(reg, bytes, kTimeout);
}

// Writes two zero bytes to the page register before reading the version, and gives up if that
// write fails. The four version bytes are logged but not compared with anything, so OK means only
// that both transfers worked.
pw::Status RM6D031Touch::CheckFwInfo() {
  const std::byte page[2] = {};
  pw::Status status = WriteData(kPageRegister, page);
  if (!status.ok()) {
    PW_LOG_ERROR("Set page failed, error: %s", status.str());
    return status;
  }
  std::array<std::byte, 4> info{};
  status = ReadData(kFwInfoRegister, info);
  if (!status.ok()) {
    PW_LOG_ERROR("Query FW info failed, error: %s", status.str());
    return status;
  }
  PW_LOG_INFO("Touch FW Version : %02X%02X%02X%02X", static_cast<unsigned>(info[0]),
              static_cast<unsigned>(info[1]), static_cast<unsigned>(info[2]),
              static_cast<unsigned>(info[3]));
  return pw::OkStatus();
}

// Splits the status byte into bit fields: bits 0-1 timeout, bits 2-3 mode, bits 6-7 firmware
// state. For example 0x87 logs a wakeup timeout, idle mode and state 2, initial.
void RM6D031Touch::LogStatus(uint8_t status) {
  PW_LOG_INFO("%s", TimeoutKind(status));
  PW_LOG_INFO("%s", TouchMode(status));
  const uint8_t state = status >> 6;
  if (state == 1) {
    PW_LOG_INFO("Raydium: FW State Normal");
  } else if (state == 2) {
    PW_LOG_INFO("Raydium: FW State Initial");
  } else {
    PW_LOG_INFO("Raydium: FW State Unknown (0x%02x)", static_cast<unsigned>(state));
  }
}

pw::Result<TouchData> RM6D031Touch::ReadTouchData() {
  std::array<uint8_t, kReportBytes> report{};
  const pw::Status status = ReadData(kReportRegister, pw::as_writable_bytes(pw::span(report)));
  if (!status.ok()) {
    PW_LOG_ERROR("Read pointdata failed, error: %s", status.str());
    return status;
  }
  const uint8_t sequence = report[0];
  const uint8_t fingers = report[1];
  const uint8_t gesture = report[2];
  // The checks run before the acknowledgement, and a refused report leaves last_sequence_ as it
  // was. Because count and gesture come first, a report with three fingers returns INTERNAL even
  // if its sequence number is a repeat.
  if (fingers > kMaxFingers) {
    PW_LOG_ERROR("Invalid finger count detected: %u (Max: %u)", static_cast<unsigned>(fingers),
                 static_cast<unsigned>(kMaxFingers));
    return pw::Status::Internal();
  }
  if (gesture > kMaxGesture) {
    PW_LOG_ERROR("Invalid gesture detected: %u", static_cast<unsigned>(gesture));
    return pw::Status::InvalidArgument();
  }
  // last_sequence_ starts at 0, which is refused anyway, so the first report may carry any number
  // from 1 to 255. After 5 is accepted, another 5 gives DATA_LOSS while 6 gets through.
  if (sequence == 0 || sequence == last_sequence_) {
    PW_LOG_WARN("Duplicate or reset sequence number received: %u", static_cast<unsigned>(sequence));
    LogStatus(report[3]);
    return pw::Status::DataLoss();
  }
  const std::byte ack[1] = {};
  const pw::Status acked = WriteData(kReportRegister, ack);
  // A failed acknowledgement does not discard the report: its number is still stored and its data
  // returned.
  if (!acked.ok()) PW_LOG_ERROR("Ack failed, error: %s", acked.str());
  last_sequence_ = sequence;
  return Decode(report);
}

TouchData RM6D031Touch::Decode(pw::span<const uint8_t, kReportBytes> report) {
  TouchData data{};
  const uint8_t gesture = report[2];
  uint8_t fingers = report[1];
  // For gestures 2 to 6 the reported count is overridden, whether it was 0 or 2. A swipe sent with
  // two finger records therefore yields finger 0 only, and finger 1's fields keep the zeros from
  // the initialization above.
  if (gesture >= kFirstSingleFingerGesture && gesture <= kLastSingleFingerGesture) fingers = 1;
  // ReadTouchData has already refused larger counts; this keeps the loop inside the arrays for
  // direct callers of this public function.
  if (fingers > kMaxFingers) fingers = kMaxFingers;
  TouchPoints& p = data.points;
  p.gesture = gesture;
  p.finger_count = fingers;
  uint8_t byte10[kMaxFingers] = {};
  for (size_t i = 0; i < fingers; ++i) {
    // Finger 0's record starts at byte 4 and finger 1's at 4 + 11 = 15, so finger 1's event is
    // report byte 24.
    const uint8_t* f = &report[kFingerOffset + kFingerBytes * i];
    p.event[i] = f[9];
    p.byte0[i] = f[0];
    p.word1[i] = Le16(f + 1);
    p.word3[i] = Le16(f + 3);
    p.word5[i] = Le16(f + 5);
    p.byte7[i] = f[7];
    p.byte8[i] = f[8];
    byte10[i] = f[10];
  }
  p.byte10 = static_cast<uint16_t>(byte10[0] | (byte10[1] << 8));
  data.extra_length = kExtraBytes;
  // Copies report bytes 40 to 167, whatever the finger count or gesture.
  std::memcpy(data.extra, &report[kExtraOffset], kExtraBytes);
  return data;
}

}  // namespace vek::device::palvine::touch
