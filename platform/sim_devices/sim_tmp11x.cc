/*
 * Simulates a TMP114 or TMP118 temperature sensor with sixteen 16-bit registers, sent high byte
 * first. A write to the configuration register with the trigger bit schedules one conversion, and
 * AdvanceTo completes it once the simulated time reaches its end. The two kinds differ in ID,
 * conversion time and how they report completion. Two shared instances serve the host image's bus.
 */
#include "sim_devices/sim_tmp11x.h"

#include <cmath>

#include "am_sim/iom.h"
#include "hostsim/clock.h"
#include "sim_devices/sim_i2c_chip.h"

namespace vek::device::palvine::host {

Tmp11xModel::Tmp11xModel(Kind kind, std::function<double(uint64_t)> celsius)
    : kind_(kind), celsius_(std::move(celsius)) {
  std::lock_guard lock(mutex_);
  ResetLocked();
}

// Also restores the kind's own conversion time, so SetConversionNs has to come after SetKind to
// last.
void Tmp11xModel::ResetLocked() {
  regs_.fill(0);
  regs_[0x0B] = kind_ == kTmp114 ? 0x1114 : 0x1180;
  conversion_ns_ = kind_ == kTmp114 ? 50'000'000 : 90'000'000;
  done_at_.reset();
}

void Tmp11xModel::FinishLocked() {
  const double c = celsius_ ? celsius_(now_ns_) : 25.0;
  // One count is 1/128 degree: 33.0 becomes 4224, and -10.0 becomes -1280, stored as 0xFB00 in
  // two's complement.
  regs_[0x00] = static_cast<uint16_t>(std::lround(c * 128.0));
  ++conversions_;
  // The TMP114 raises a ready bit in register 2 and drops its trigger bit; the TMP118 raises the
  // top bit of its configuration register.
  if (kind_ == kTmp114) {
    regs_[0x02] = static_cast<uint16_t>(regs_[0x02] | 1u);
    regs_[0x03] = static_cast<uint16_t>(regs_[0x03] & ~0x0010u);
  } else {
    regs_[0x01] = static_cast<uint16_t>(regs_[0x01] | 0x8000u);
  }
  done_at_.reset();
}

void Tmp11xModel::AdvanceTo(uint64_t time_ns) {
  std::lock_guard lock(mutex_);
  if (time_ns < now_ns_) return;
  if (done_at_.has_value() && *done_at_ <= time_ns) {
    // The clock stops at the due time first, so the temperature is taken at the conversion's end
    // even if the step goes far beyond it.
    now_ns_ = *done_at_;
    FinishLocked();
  }
  now_ns_ = time_ns;
}

bool Tmp11xModel::Write(const uint8_t* bytes, size_t size) {
  std::lock_guard lock(mutex_);
  if (!present_) return false;
  if (size == 0) return true;
  pointer_ = bytes[0] & 0x0F;
  // A write without a full 16-bit value only moves the pointer, as before a read.
  if (size < 3) return true;
  const uint16_t v = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
  // Writes to read-only registers are acknowledged but change nothing.
  if (pointer_ == 0x00 || pointer_ == 0x0B || (kind_ == kTmp114 && pointer_ == 0x02)) return true;
  if (pointer_ == ConfigReg()) {
    const uint16_t trigger = kind_ == kTmp114 ? 0x0010 : 0x8000;
    // The top bit is not stored, so on a TMP118 it reads 0 until the conversion finishes.
    // Triggering again during a conversion restarts its wait.
    regs_[pointer_] = static_cast<uint16_t>(v & ~0x8000u);
    if (v & trigger) {
      if (kind_ == kTmp114) regs_[pointer_] = static_cast<uint16_t>(regs_[pointer_] | 0x0010u);
      done_at_ = now_ns_ + conversion_ns_;
    }
    return true;
  }
  regs_[pointer_] = v;
  return true;
}

bool Tmp11xModel::Read(uint8_t* bytes, size_t size) {
  std::lock_guard lock(mutex_);
  if (!present_) return false;
  const uint16_t v = regs_[pointer_];
  if (size > 0) bytes[0] = static_cast<uint8_t>(v >> 8);
  if (size > 1) bytes[1] = static_cast<uint8_t>(v);
  for (size_t i = 2; i < size; ++i) bytes[i] = 0;
  // Reading the status clears the ready bit, so each conversion is reported once.
  if (kind_ == kTmp114 && pointer_ == 0x02) regs_[0x02] = static_cast<uint16_t>(regs_[0x02] & ~1u);
  return true;
}

void Tmp11xModel::SetKind(Kind kind) {
  std::lock_guard lock(mutex_);
  kind_ = kind;
  ResetLocked();
}

void Tmp11xModel::SetPresent(bool present) {
  std::lock_guard lock(mutex_);
  present_ = present;
}

void Tmp11xModel::SetConversionNs(uint64_t ns) {
  std::lock_guard lock(mutex_);
  conversion_ns_ = ns;
}

void Tmp11xModel::SetTemperature(std::function<double(uint64_t)> celsius) {
  std::lock_guard lock(mutex_);
  celsius_ = std::move(celsius);
}

uint16_t Tmp11xModel::Register(uint8_t address) const {
  std::lock_guard lock(mutex_);
  return regs_[address & 0x0F];
}

uint32_t Tmp11xModel::conversions() const {
  std::lock_guard lock(mutex_);
  return conversions_;
}

// --- the host image's chips --------------------------------------------------

Tmp11xModel& SimulatedTmp11x(int chip) {
  static Tmp11xModel bottom(Tmp11xModel::kTmp114, [](uint64_t) { return 33.0; });
  static Tmp11xModel top(Tmp11xModel::kTmp118, [](uint64_t) { return 30.0; });
  return chip == 0 ? bottom : top;
}

void AttachSimulatedTmp11x() {
  static PolledI2cChipOnIom<Tmp11xModel> chips[2] = {
      PolledI2cChipOnIom<Tmp11xModel>(SimulatedTmp11x(0)),
      PolledI2cChipOnIom<Tmp11xModel>(SimulatedTmp11x(1))};
  for (int i = 0; i < 2; ++i)
    am_sim::IomAttachI2cModel(kSimSkinTempIom, kSimSkinTempAddress[i], &chips[i]);
}

}  // namespace vek::device::palvine::host
